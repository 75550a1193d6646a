#include "core/move_count.h"

#include "core/position.h"

namespace {

constexpr int PromotionKinds = 4;

// A king move is legal when no enemy piece attacks its destination once the
// king has left its square (so that a slider's ray through it is seen).
int king_moves(const Position& pos, Color us, Square ksq) {
  const Bitboard occupied = pos.pieces() ^ ksq;
  int n = 0;
  for (Bitboard b = attacks_bb<King>(ksq) & ~pos.pieces(us); b;) {
    const Square to = pop_lsb(&b);
    n += !(pos.attackers_of(to, occupied) & pos.pieces(~us));
  }
  return n;
}

// Pawn moves but en passant onto the squares of `target`.
template <Color Us>
int pawn_moves(Bitboard pawns, Bitboard empty, Bitboard enemies, Bitboard target) {
  constexpr Bitboard Rank7 = Us == White ? Rank7BB : Rank2BB;
  constexpr Bitboard Rank3 = Us == White ? Rank3BB : Rank6BB;
  constexpr Direction Push = pawn_push(Us);
  constexpr Direction CaptureRight = Us == White ? UpRight : DownLeft;
  constexpr Direction CaptureLeft = Us == White ? UpLeft : DownRight;

  const Bitboard on7 = pawns & Rank7, notOn7 = pawns & ~Rank7;
  const Bitboard single = shift<Push>(notOn7) & empty;
  const Bitboard twoSteps = shift<Push>(single & Rank3) & empty;
  // Each direction apart: two pawns taking on one square are two moves.
  int n = popcount(single & target) + popcount(twoSteps & target) +
          popcount(shift<CaptureRight>(notOn7) & enemies & target) +
          popcount(shift<CaptureLeft>(notOn7) & enemies & target);
  if (on7) {
    n += PromotionKinds * (popcount(shift<Push>(on7) & empty & target) +
                           popcount(shift<CaptureRight>(on7) & enemies & target) +
                           popcount(shift<CaptureLeft>(on7) & enemies & target));
  }
  return n;
}

template <Color Us>
int count_for(const Position& pos) {
  constexpr Color Them = ~Us;
  constexpr Direction Push = pawn_push(Us);
  const Square ksq = pos.king_square(Us);
  const Bitboard checkers = pos.checkers();

  int n = king_moves(pos, Us, ksq);
  if (more_than_one(checkers)) return n;

  const Bitboard occupied = pos.pieces();
  const Bitboard empty = ~occupied;
  const Bitboard enemies = pos.pieces(Them);
  const Bitboard pinned = pos.blockers_for_king(Us) & pos.pieces(Us);
  // Out of check any square not our own; in check the checker or a square
  // between it and the king. A pinned piece also keeps to its pin line,
  // which never meets those squares but on the line itself.
  const Bitboard target = checkers ? between_bb(lsb(checkers), ksq) | checkers : ~pos.pieces(Us);

  n += pawn_moves<Us>(pos.pieces(Us, Pawn) & ~pinned, empty, enemies, target);
  for (Bitboard b = pos.pieces(Us, Pawn) & pinned; b;) {
    const Square s = pop_lsb(&b);
    n += pawn_moves<Us>(square_bb(s), empty, enemies, target & line_bb(ksq, s));
  }

  for (Bitboard b = pos.pieces(Us, Knight) & ~pinned; b;) n += popcount(attacks_bb<Knight>(pop_lsb(&b)) & target);
  for (Bitboard b = pos.pieces(Us, Bishop, Queen); b;) {
    const Square s = pop_lsb(&b);
    const Bitboard line = pinned & s ? line_bb(ksq, s) : AllSquares;
    n += popcount(attacks_bb<Bishop>(s, occupied) & target & line);
  }
  for (Bitboard b = pos.pieces(Us, Rook, Queen); b;) {
    const Square s = pop_lsb(&b);
    const Bitboard line = pinned & s ? line_bb(ksq, s) : AllSquares;
    n += popcount(attacks_bb<Rook>(s, occupied) & target & line);
  }

  // En passant and castling are rare: the full legality test settles them,
  // over the same candidates the generator offers.
  const Square ep = pos.ep_square();
  if (ep != NoSquare && !(checkers && (target & (ep + Push))))
    for (Bitboard b = pos.pieces(Us, Pawn) & pawn_attacks_bb(Them, ep); b;)
      n += pos.legal(make<EnPassant>(pop_lsb(&b), ep));

  if (!checkers)
    for (CastleFlag cr : {Us & KingSide, Us & QueenSide})
      if (pos.can_castle(cr) && !pos.castling_impeded(cr))
        n += pos.legal(make<Castling>(ksq, pos.castling_rook_square(cr)));
  return n;
}

}  // namespace

int legal_move_count(const Position& pos) {
  return pos.side_to_move() == White ? count_for<White>(pos) : count_for<Black>(pos);
}
