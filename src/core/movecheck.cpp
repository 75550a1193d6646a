#include <algorithm>

#include "core/movegen.h"
#include "core/position.h"

bool Position::pseudo_legal(Move m) const {
  const Color us = toMove;
  const Square from = from_sq(m), to = to_sq(m);
  const Piece pc = moved_piece(m);

  // Special moves are rare here: compare against the full list.
  if (kind_of(m) != Ordinary)
    return checkers() ? MoveList<CheckEvasions>(*this).contains(m)
                      : MoveList<AllNonEvasions>(*this).contains(m);

  if ((m >> 12) & 3) return false;  // promotion bits on an ordinary move
  if (pc == NoPiece || color_of(pc) != us) return false;
  if (pieces(us) & to) return false;

  if (type_of(pc) == Pawn) {
    if ((Rank1BB | Rank8BB) & to) return false;
    const Direction push = pawn_push(us);
    const bool capture = pawn_attacks_bb(us, from) & pieces(~us) & to;
    const bool single = from + push == to && empty(to);
    const bool twoSteps = int(from) + 2 * int(push) == int(to) && relative_rank(us, from) == Rank2 &&
                          empty(to) && empty(to - push);
    if (!capture && !single && !twoSteps) return false;
  } else if (!(attacks_bb(type_of(pc), from, pieces()) & to))
    return false;

  if (checkers()) {
    if (type_of(pc) != King) {
      if (more_than_one(checkers())) return false;
      if (!((between_bb(king_square(us), lsb(checkers())) | checkers()) & to)) return false;
    } else if (attackers_of(to, pieces() ^ from) & pieces(~us))
      return false;
  }
  return true;
}

bool Position::special_move_legal(Move m) const {
  const Color us = toMove;
  const Square from = from_sq(m), to = to_sq(m);
  const Square ksq = king_square(us);

  if (kind_of(m) == Castling) {
    // Every square the king crosses, its destination included, must be safe.
    const Square kto = relative_square(us, to > from ? SqG1 : SqC1);
    const Direction step = kto > from ? Left : Right;
    for (Square s = kto; s != from; s += step)
      if (attackers_of(s) & pieces(~us)) return false;
    // A Chess960 rook may be the piece shielding the king on the back rank.
    return !isChess960 || !(blockers_for_king(us) & to);
  }

  // Both pawns leave their squares, so look at the king on the board as it will
  // be. A position set from text need not have come from a real double step,
  // and then the pins recorded before the step are not enough.
  if (kind_of(m) == EnPassant) {
    const Square capsq = to - pawn_push(us);
    const Bitboard occupied = (pieces() ^ from ^ capsq) | to;
    return !(attackers_of(ksq, occupied) & pieces(~us) & ~square_bb(capsq));
  }

  return !(attackers_of(to) & pieces(~us));  // a king move
}

bool Position::special_move_gives_check(Move m) const {
  const Square from = from_sq(m), to = to_sq(m);
  const Square ksq = king_square(~toMove);

  switch (kind_of(m)) {
    case Ordinary:
      return false;
    case Promotion:
      return attacks_bb(promotion_type(m), to, pieces() ^ from) & ksq;
    case EnPassant:
      if (state->prior->checkers) return true;
      return rank_of(from) == rank_of(ksq) && (state->prior->kingBlockers[~toMove] & from);
    case Castling: {
      const Square rto = relative_square(toMove, to > from ? SqF1 : SqD1);
      return (attacks_bb<Rook>(rto) & ksq) && (attacks_bb<Rook>(rto, pieces() ^ from ^ to) & ksq);
    }
  }
  return false;
}

bool Position::see_exchange(Move m, int swap) const {
  const Square from = from_sq(m), to = to_sq(m);
  Bitboard occupied = pieces() & ~(square_bb(from) | to);
  Color stm = color_of(piece_on(from));
  Bitboard attackers = attackers_of(to, occupied);
  int res = 1;

  while (true) {
    stm = ~stm;
    attackers &= occupied;

    Bitboard stmAttackers = attackers & pieces(stm);
    if (!stmAttackers) break;

    // Pinned pieces stay out while their pinner is still on the board.
    if (pinners(~stm) & occupied) {
      stmAttackers &= ~blockers_for_king(stm);
      if (!stmAttackers) break;
    }

    res ^= 1;

    Bitboard bb;
    if ((bb = stmAttackers & pieces(Pawn))) {
      if ((swap = PawnValueMg - swap) < res) break;
      occupied ^= lsb(bb);
      attackers |= attacks_bb<Bishop>(to, occupied) & pieces(Bishop, Queen);
    } else if ((bb = stmAttackers & pieces(Knight))) {
      if ((swap = KnightValueMg - swap) < res) break;
      occupied ^= lsb(bb);
    } else if ((bb = stmAttackers & pieces(Bishop))) {
      if ((swap = BishopValueMg - swap) < res) break;
      occupied ^= lsb(bb);
      attackers |= attacks_bb<Bishop>(to, occupied) & pieces(Bishop, Queen);
    } else if ((bb = stmAttackers & pieces(Rook))) {
      if ((swap = RookValueMg - swap) < res) break;
      occupied ^= lsb(bb);
      attackers |= attacks_bb<Rook>(to, occupied) & pieces(Rook, Queen);
    } else if ((bb = stmAttackers & pieces(Queen))) {
      if ((swap = QueenValueMg - swap) < res) break;
      occupied ^= lsb(bb);
      attackers |= (attacks_bb<Bishop>(to, occupied) & pieces(Bishop, Queen)) |
                   (attacks_bb<Rook>(to, occupied) & pieces(Rook, Queen));
    } else
      // The king may only capture last.
      return (attackers & ~pieces(stm)) ? res ^ 1 : res;
  }
  return bool(res);
}

bool Position::fifty_move_draw() const { return !checkers() || MoveList<LegalMoves>(*this).size(); }

bool Position::has_repeated() const {
  const StateInfo* s = state;
  for (int reach = std::min(state->halfmoveClock, state->pliesSinceNull); reach >= 4; --reach) {
    if (s->repetitionDistance) return true;
    s = s->prior;
  }
  return false;
}

bool Position::find_game_cycle(int ply) const {
  const int reach = std::min(state->halfmoveClock, state->pliesSinceNull);

  const Key originalKey = state->positionHash;
  const StateInfo* s = state->prior;

  for (int i = 3; i <= reach; i += 2) {
    s = s->prior->prior;
    const Key moveKey = originalKey ^ s->positionHash;

    int j = cuckoo_h1(moveKey);
    if (cuckoo[j] != moveKey) {
      j = cuckoo_h2(moveKey);
      if (cuckoo[j] != moveKey) continue;
    }

    const Move move = cuckooMove[j];
    const Square s1 = from_sq(move), s2 = to_sq(move);
    if (between_bb(s1, s2) & pieces()) continue;

    if (i < ply) return true;

    // The cycle reaches the root or beyond: only a repeated position counts there.
    if (color_of(piece_on(empty(s1) ? s2 : s1)) != toMove) continue;
    if (s->repetitionDistance) return true;
  }
  return false;
}
