#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "core/position.h"

// The pins and check squares of a new state; here, beside the moves that
// recompute them, so that making a move inlines them.
Bitboard Position::find_blockers(Square ksq, Color sliderOwner, Bitboard& pinnersOut) const {
  Bitboard blockers = 0;
  pinnersOut = 0;
  const Bitboard snipers = ((attacks_bb<Rook>(ksq) & pieces(Queen, Rook)) |
                            (attacks_bb<Bishop>(ksq) & pieces(Queen, Bishop))) &
                           pieces(sliderOwner);
  const Bitboard occupancy = pieces() ^ snipers;
  const Color kingColor = color_of(piece_on(ksq));

  for (Bitboard b = snipers; b;) {
    const Square sniper = pop_lsb(&b);
    const Bitboard between = between_bb(ksq, sniper) & occupancy;
    if (between && !more_than_one(between)) {
      blockers |= between;
      if (between & pieces(kingColor)) pinnersOut |= sniper;
    }
  }
  return blockers;
}

void Position::set_check_info(StateInfo* si) const {
  si->kingBlockers[White] = find_blockers(king_square(White), Black, si->pinningSliders[Black]);
  si->kingBlockers[Black] = find_blockers(king_square(Black), White, si->pinningSliders[White]);
  set_check_squares(si);
}

void Position::set_check_squares(StateInfo* si) const {
  const Square ksq = king_square(~toMove);
  si->checkingSquares[Pawn] = pawn_attacks_bb(~toMove, ksq);
  si->checkingSquares[Knight] = attacks_bb<Knight>(ksq);
  si->checkingSquares[Bishop] = attacks_bb<Bishop>(ksq, pieces());
  si->checkingSquares[Rook] = attacks_bb<Rook>(ksq, pieces());
  si->checkingSquares[Queen] = si->checkingSquares[Bishop] | si->checkingSquares[Rook];
  si->checkingSquares[King] = 0;
}

// Moves the king and the rook for castling (Do) or back. `to` arrives as the
// rook's square and leaves as the king's destination.
template <bool Do>
void Position::do_castling(Color us, Square from, Square& to, Square& rfrom, Square& rto) {
  const bool kingSide = to > from;
  rfrom = to;
  rto = relative_square(us, kingSide ? SqF1 : SqD1);
  to = relative_square(us, kingSide ? SqG1 : SqC1);
  const Piece king = make_piece(us, King), rook = make_piece(us, Rook);

  if (Do && Eval::useNNUE) {
    DirtyPiece& dp = state->changedPieces;
    dp.count = 2;
    dp.piece[0] = king, dp.from[0] = from, dp.to[0] = to;
    dp.piece[1] = rook, dp.from[1] = rfrom, dp.to[1] = rto;
  }

  // Lift both before placing either: in Chess960 a destination may be the other's origin.
  lift_piece<Do>(Do ? from : to);
  lift_piece<Do>(Do ? rfrom : rto);
  boardSquares[Do ? from : to] = boardSquares[Do ? rfrom : rto] = NoPiece;
  place_piece<Do>(king, Do ? to : from);
  place_piece<Do>(rook, Do ? rto : rfrom);
}

// Flattened: every board edit and the check information are inlined, as a
// move is made at every node.
[[gnu::flatten]] void Position::do_move(Move m, StateInfo& newSt, bool givesCheck) {
  // Only the owning thread counts its nodes, so a plain load and store do:
  // a read-modify-write would lock the bus and wait for every pending store.
  if (ownerThread) {
    std::atomic<uint64_t>& nodes = ownerThread->nodes;
    nodes.store(nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  Key k = state->positionHash ^ Zobrist::side;

  std::memcpy(static_cast<void*>(&newSt), state, offsetof(StateInfo, positionHash));
  newSt.priorPsqScore = psqScore;
  newSt.prior = state;
  state = &newSt;
  StateInfo* const st = state;

  ++gamePlies;
  // The clocks are counted in registers and stored once: read back from the
  // copy just stored, they would straddle stores the processor cannot forward.
  int halfmoveClock = st->prior->halfmoveClock + 1;
  const int pliesSinceNull = st->prior->pliesSinceNull + 1;
  st->netAccumulator.computed[White] = st->netAccumulator.computed[Black] = Eval::NNUE::AccumulatorEmpty;
  DirtyPiece& dp = st->changedPieces;
  dp.count = 1;

  const Color us = toMove, them = ~us;
  const Square from = from_sq(m);
  Square to = to_sq(m);
  const Piece pc = piece_on(from);
  Piece captured = kind_of(m) == EnPassant ? make_piece(them, Pawn) : piece_on(to);

  if (kind_of(m) == Castling) {
    Square rfrom, rto;
    do_castling<true>(us, from, to, rfrom, rto);
    k ^= Zobrist::psq[captured][rfrom] ^ Zobrist::psq[captured][rto];
    captured = NoPiece;
  } else if (captured) {
    Square capsq = to;
    if (kind_of(m) == EnPassant) capsq -= pawn_push(us);

    if (type_of(captured) == Pawn)
      st->pawnHash ^= Zobrist::psq[captured][capsq];
    else
      st->pieceMaterial[them] -= PieceValue[MG][captured];

    if (Eval::useNNUE) {
      dp.count = 2;
      dp.piece[1] = captured, dp.from[1] = capsq, dp.to[1] = NoSquare;
    }

    lift_piece(capsq);
    if (kind_of(m) == EnPassant) boardSquares[capsq] = NoPiece;

    k ^= Zobrist::psq[captured][capsq];
    st->materialHash ^= Zobrist::psq[captured][pieceCounts[captured]];
    if (ownerThread) prefetch(ownerThread->material_slot(st->materialHash));
    halfmoveClock = 0;
  }

  k ^= Zobrist::psq[pc][from] ^ Zobrist::psq[pc][to];

  if (st->enPassantSquare != NoSquare) {
    k ^= Zobrist::enpassant[file_of(st->enPassantSquare)];
    st->enPassantSquare = NoSquare;
  }

  if (st->castleRights && (castleRightsBySquare[from] | castleRightsBySquare[to])) {
    k ^= Zobrist::castling[st->castleRights];
    st->castleRights &= ~(castleRightsBySquare[from] | castleRightsBySquare[to]);
    k ^= Zobrist::castling[st->castleRights];
  }

  if (kind_of(m) != Castling) {
    if (Eval::useNNUE) dp.piece[0] = pc, dp.from[0] = from, dp.to[0] = to;
    shift_piece(from, to);
  }

  if (type_of(pc) == Pawn) {
    const Square passed = to - pawn_push(us);
    if ((int(from) ^ int(to)) == 16 && (pawn_attacks_bb(us, passed) & pieces(them, Pawn))) {
      st->enPassantSquare = passed;
      k ^= Zobrist::enpassant[file_of(passed)];
    } else if (kind_of(m) == Promotion) {
      const Piece promo = make_piece(us, promotion_type(m));
      lift_piece(to);
      place_piece(promo, to);

      if (Eval::useNNUE) {
        dp.to[0] = NoSquare;
        dp.piece[dp.count] = promo, dp.from[dp.count] = NoSquare, dp.to[dp.count] = to;
        ++dp.count;
      }

      k ^= Zobrist::psq[pc][to] ^ Zobrist::psq[promo][to];
      st->pawnHash ^= Zobrist::psq[pc][to];
      st->materialHash ^= Zobrist::psq[promo][pieceCounts[promo] - 1] ^ Zobrist::psq[pc][pieceCounts[pc]];
      st->pieceMaterial[us] += PieceValue[MG][promo];
    }
    st->pawnHash ^= Zobrist::psq[pc][from] ^ Zobrist::psq[pc][to];
    halfmoveClock = 0;
  }
  // The child's pawn record is fetched while the move is finished.
  if (ownerThread && st->pawnHash != st->prior->pawnHash) {
    prefetch(ownerThread->pawn_slot(st->pawnHash));
    prefetch(ownerThread->pawn_slot_end(st->pawnHash));
  }

  st->halfmoveClock = halfmoveClock;
  st->pliesSinceNull = pliesSinceNull;
  st->captured = captured;
  st->positionHash = k;
  st->checkers = givesCheck ? attackers_of(king_square(them)) & pieces(us) : 0;

  toMove = them;
  set_check_info(st);

  // Look back for the same position, two plies at a time, as far as the last
  // irreversible move or null move.
  st->repetitionDistance = 0;
  const int reach = std::min(halfmoveClock, pliesSinceNull);
  if (reach >= 4) {
    const StateInfo* s = st->prior->prior;
    for (int i = 4; i <= reach; i += 2) {
      s = s->prior->prior;
      if (s->positionHash == st->positionHash) {
        st->repetitionDistance = s->repetitionDistance ? -i : i;
        break;
      }
    }
  }
}

void Position::undo_move(Move m) {
  toMove = ~toMove;
  const Color us = toMove;
  const Square from = from_sq(m);
  Square to = to_sq(m);

  if (kind_of(m) == Promotion) {
    lift_piece<false>(to);
    place_piece<false>(make_piece(us, Pawn), to);
  }

  if (kind_of(m) == Castling) {
    Square rfrom, rto;
    do_castling<false>(us, from, to, rfrom, rto);
  } else {
    shift_piece<false>(to, from);
    if (state->captured) {
      Square capsq = to;
      if (kind_of(m) == EnPassant) capsq -= pawn_push(us);
      place_piece<false>(state->captured, capsq);
    }
  }

  psqScore = state->priorPsqScore;
  state = state->prior;
  --gamePlies;
}

void Position::make_null_move(StateInfo& newSt) {
  std::memcpy(static_cast<void*>(&newSt), state, offsetof(StateInfo, netAccumulator));
  newSt.prior = state;
  state = &newSt;

  state->changedPieces.count = 0;
  state->changedPieces.piece[0] = NoPiece;
  state->netAccumulator.computed[White] = state->netAccumulator.computed[Black] =
      Eval::NNUE::AccumulatorEmpty;

  if (state->enPassantSquare != NoSquare) {
    state->positionHash ^= Zobrist::enpassant[file_of(state->enPassantSquare)];
    state->enPassantSquare = NoSquare;
  }
  state->positionHash ^= Zobrist::side;

  ++state->halfmoveClock;
  state->pliesSinceNull = 0;

  // The pieces stand where they stood: the pins were copied with the state.
  toMove = ~toMove;
  set_check_squares(state);
  state->repetitionDistance = 0;
}

void Position::unmake_null_move() {
  state = state->prior;
  toMove = ~toMove;
}

// Without branches on the move where a table lookup does as well: the
// captured piece of an empty square and the rights of a set none were lost
// from have zero keys, and a combined set of rights is the XOR of its parts.
Key Position::child_key(Move m) const {
  const Square from = from_sq(m), to = to_sq(m);
  const Piece pc = piece_on(from), captured = piece_on(to);
  Key k = state->positionHash ^ Zobrist::side ^ Zobrist::psq[pc][from] ^ Zobrist::psq[pc][to] ^
          Zobrist::psq[captured][to];
  if (state->enPassantSquare != NoSquare) k ^= Zobrist::enpassant[file_of(state->enPassantSquare)];
  return k ^ Zobrist::castling[state->castleRights & (castleRightsBySquare[from] | castleRightsBySquare[to])];
}

Key Position::child_hash_key(Move m) const {
  const Piece pc = piece_on(from_sq(m)), captured = piece_on(to_sq(m));
  const bool resetsClock = (type_of(pc) == Pawn) | ((captured != NoPiece) & (kind_of(m) != Castling));
  return with_clock(child_key(m), resetsClock ? 0 : state->halfmoveClock + 1);
}

Key Position::null_child_hash_key() const {
  Key k = state->positionHash ^ Zobrist::side;
  if (state->enPassantSquare != NoSquare) k ^= Zobrist::enpassant[file_of(state->enPassantSquare)];
  return with_clock(k, state->halfmoveClock + 1);
}
