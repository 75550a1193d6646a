/*
 * Writes moves one after another into an array the caller owns and returns the new end; nothing
 * here checks for room. generate picks the side to move and the set of landing squares, which
 * passes down through generate_all to the pawn and piece generators. Evasions and quiet checks
 * first write their special moves, then hand on to generate_all. The moves may still leave the
 * king attacked; only LegalMoves filters those out.
 */
#include "core/movegen.h"

#include "core/position.h"

namespace {

// The promotions of one pawn move onto `to`; a knight promotion that checks is
// grouped with the captures, one that does not with the quiet moves.
template <GenType T, Direction D>
ExtMove* make_promotions(ExtMove* moveList, Square to, Square enemyKing) {
  constexpr bool all = T == AllNonEvasions || T == CheckEvasions;
  const bool knightChecks = attacks_bb<Knight>(to) & enemyKing;
  const Square from = to - D;

  if (T == CaptureMoves || all) {
    (moveList++)->move = make<Promotion>(from, to, Queen);
    if (knightChecks) (moveList++)->move = make<Promotion>(from, to, Knight);
  }
  if (T == QuietMoves || all) {
    (moveList++)->move = make<Promotion>(from, to, Rook);
    (moveList++)->move = make<Promotion>(from, to, Bishop);
    if (!knightChecks) (moveList++)->move = make<Promotion>(from, to, Knight);
  }
  return moveList;
}

template <Color Us, GenType T>
ExtMove* generate_pawn_moves(const Position& pos, ExtMove* moveList, Bitboard target) {
  constexpr Color Them = ~Us;
  constexpr Bitboard Rank7 = Us == White ? Rank7BB : Rank2BB;
  constexpr Bitboard Rank3 = Us == White ? Rank3BB : Rank6BB;
  constexpr Direction Push = pawn_push(Us);
  constexpr Direction CaptureRight = Us == White ? UpRight : DownLeft;
  constexpr Direction CaptureLeft = Us == White ? UpLeft : DownRight;

  const Square enemyKing = pos.king_square(Them);
  const Bitboard emptySquares = ~pos.pieces();
  // By the time evasions reach the pawns there is one checker, and taking any other piece would
  // not end the check.
  const Bitboard enemies = T == CheckEvasions ? pos.checkers() : pos.pieces(Them);
  const Bitboard pawnsOn7 = pos.pieces(Us, Pawn) & Rank7;
  const Bitboard pawnsNotOn7 = pos.pieces(Us, Pawn) & ~Rank7;

  if (T != CaptureMoves) {
    Bitboard single = shift<Push>(pawnsNotOn7) & emptySquares;
    // Built from the single pushes, so the square passed over is known to be empty: e2 gives e3,
    // then e4. This has to come before the target mask, since the second step may block a check
    // when the first does not.
    Bitboard twoSteps = shift<Push>(single & Rank3) & emptySquares;

    if (T == CheckEvasions) {
      single &= target;
      twoSteps &= target;
    }

    if (T == QuietChecks) {
      // Pushes onto a checking square, and pushes that uncover a slider's check
      // (a pawn on the king's file cannot uncover one by pushing).
      const Bitboard uncovering = pawnsNotOn7 & pos.blockers_for_king(Them) & ~file_bb(enemyKing);
      const Bitboard uncoverSingle = shift<Push>(uncovering) & emptySquares;
      // The squares a pawn of the enemy's colour would attack from the king's square are those
      // from which our pawn attacks the king.
      single = (single & pawn_attacks_bb(Them, enemyKing)) | uncoverSingle;
      twoSteps = (twoSteps & pawn_attacks_bb(Them, enemyKing)) |
                 (shift<Push>(uncoverSingle & Rank3) & emptySquares);
    }

    while (single) {
      const Square to = pop_lsb(&single);
      (moveList++)->move = make_move(to - Push, to);
    }
    while (twoSteps) {
      const Square to = pop_lsb(&twoSteps);
      (moveList++)->move = make_move(to - Push - Push, to);
    }
  }

  // Queen promotions by a plain push come with the captures, and capturing rook or bishop
  // promotions with the quiet moves, so both passes enter here.
  if (T != QuietChecks && pawnsOn7) {
    Bitboard right = shift<CaptureRight>(pawnsOn7) & enemies;
    Bitboard left = shift<CaptureLeft>(pawnsOn7) & enemies;
    Bitboard ahead = shift<Push>(pawnsOn7) & emptySquares;
    if (T == CheckEvasions) ahead &= target;

    while (right) moveList = make_promotions<T, CaptureRight>(moveList, pop_lsb(&right), enemyKing);
    while (left) moveList = make_promotions<T, CaptureLeft>(moveList, pop_lsb(&left), enemyKing);
    while (ahead) moveList = make_promotions<T, Push>(moveList, pop_lsb(&ahead), enemyKing);
  }

  if (T == CaptureMoves || T == CheckEvasions || T == AllNonEvasions) {
    Bitboard right = shift<CaptureRight>(pawnsNotOn7) & enemies;
    Bitboard left = shift<CaptureLeft>(pawnsNotOn7) & enemies;

    while (right) {
      const Square to = pop_lsb(&right);
      (moveList++)->move = make_move(to - CaptureRight, to);
    }
    while (left) {
      const Square to = pop_lsb(&left);
      (moveList++)->move = make_move(to - CaptureLeft, to);
    }

    // ep + Push is the square the enemy pawn started from: after d7-d5, ep is d6 and the sum is
    // d7. With d7 in target the checking line runs through it; if the pawn on d5 is itself the
    // checker, target does not hold d7 and the capture stays.
    const Square ep = pos.ep_square();
    // Capturing en passant cannot answer a check the double step uncovered.
    if (ep != NoSquare && !(T == CheckEvasions && (target & (ep + Push)))) {
      Bitboard capturers = pawnsNotOn7 & pawn_attacks_bb(Them, ep);
      while (capturers) (moveList++)->move = make<EnPassant>(pop_lsb(&capturers), ep);
    }
  }
  return moveList;
}

template <PieceType Pt, bool Checks>
ExtMove* generate_piece_moves(const Position& pos, ExtMove* moveList, Bitboard target) {
  const Color us = pos.side_to_move();
  Bitboard pieces = pos.pieces(us, Pt);
  if (Checks) pieces &= ~pos.blockers_for_king(~us);  // their moves come with the uncovering ones

  while (pieces) {
    const Square from = pop_lsb(&pieces);
    Bitboard b = attacks_bb<Pt>(from, pos.pieces()) & target;
    if (Checks) b &= pos.check_squares(Pt);
    while (b) (moveList++)->move = make_move(from, pop_lsb(&b));
  }
  return moveList;
}

template <Color Us, GenType T>
ExtMove* generate_all(const Position& pos, ExtMove* moveList, Bitboard target) {
  constexpr bool Checks = T == QuietChecks;
  moveList = generate_pawn_moves<Us, T>(pos, moveList, target);
  moveList = generate_piece_moves<Knight, Checks>(pos, moveList, target);
  moveList = generate_piece_moves<Bishop, Checks>(pos, moveList, target);
  moveList = generate_piece_moves<Rook, Checks>(pos, moveList, target);
  moveList = generate_piece_moves<Queen, Checks>(pos, moveList, target);

  // Evasions already have their king moves from generate_evasions, and a king can only uncover a
  // check, which generate_quiet_checks handles.
  if (T == CaptureMoves || T == QuietMoves || T == AllNonEvasions) {
    const Square ksq = pos.king_square(Us);
    Bitboard b = attacks_bb<King>(ksq) & target;
    while (b) (moveList++)->move = make_move(ksq, pop_lsb(&b));

    // The move's target is the rook's own square, the form do_castling expects; special_move_legal
    // tests the squares the king crosses.
    if (T != CaptureMoves)
      for (CastleFlag cr : {Us & KingSide, Us & QueenSide})
        if (pos.can_castle(cr) && !pos.castling_impeded(cr))
          (moveList++)->move = make<Castling>(ksq, pos.castling_rook_square(cr));
  }
  return moveList;
}

template <Color Us>
ExtMove* generate_evasions(const Position& pos, ExtMove* moveList) {
  const Square ksq = pos.king_square(Us);

  // The king may not step back along a checking slider's line.
  Bitboard sliderLines = 0;
  // Attack sets stop at the king, so with a rook on e8 and the king on e4 the square e3 would look
  // free. Knights and pawns have no line to extend.
  for (Bitboard sliders = pos.checkers() & ~pos.pieces(Knight, Pawn); sliders;) {
    const Square checker = pop_lsb(&sliders);
    // The checker's own square stays open to a capture; a second checker on the
    // far side of the king still covers it.
    sliderLines |= line_bb(checker, ksq) ^ checker;
  }

  // Steps onto squares that other enemy pieces attack are still written and need the legality
  // test.
  Bitboard b = attacks_bb<King>(ksq) & ~pos.pieces(Us) & ~sliderLines;
  while (b) (moveList++)->move = make_move(ksq, pop_lsb(&b));

  // One block or capture cannot answer two checkers, so the king moves are the whole list.
  if (more_than_one(pos.checkers())) return moveList;

  const Square checker = lsb(pos.checkers());
  const Bitboard target = between_bb(checker, ksq) | checker;
  return generate_all<Us, CheckEvasions>(pos, moveList, target);
}

template <Color Us>
ExtMove* generate_quiet_checks(const Position& pos, ExtMove* moveList) {
  const Square enemyKing = pos.king_square(~Us);
  const Bitboard emptySquares = ~pos.pieces();

  // Moves of pieces that shield the enemy king from one of our sliders.
  for (Bitboard uncovering = pos.blockers_for_king(~Us) & pos.pieces(Us) & ~pos.pieces(Pawn);
       uncovering;) {
    const Square from = pop_lsb(&uncovering);
    const PieceType pt = type_of(pos.piece_on(from));
    // Any of these moves but the king's leaves the line: a slider of ours that could travel along
    // it would already be giving check.
    Bitboard b = attacks_bb(pt, from, pos.pieces()) & emptySquares;
    // Our king can step along the line it shields and uncover nothing, so squares in line with the
    // enemy king are dropped.
    if (pt == King) b &= ~attacks_bb<Queen>(enemyKing);
    while (b) (moveList++)->move = make_move(from, pop_lsb(&b));
  }
  return generate_all<Us, QuietChecks>(pos, moveList, emptySquares);
}

}  // namespace

template <GenType T>
ExtMove* generate(const Position& pos, ExtMove* moveList) {
  const Color us = pos.side_to_move();

  if constexpr (T == CheckEvasions) {
    assert(pos.checkers());
    return us == White ? generate_evasions<White>(pos, moveList) : generate_evasions<Black>(pos, moveList);
  } else if constexpr (T == QuietChecks) {
    assert(!pos.checkers());
    return us == White ? generate_quiet_checks<White>(pos, moveList)
                       : generate_quiet_checks<Black>(pos, moveList);
  } else if constexpr (T == LegalMoves) {
    const Bitboard pinned = pos.blockers_for_king(us) & pos.pieces(us);
    const Square ksq = pos.king_square(us);
    ExtMove* cur = moveList;
    moveList = pos.checkers() ? generate<CheckEvasions>(pos, moveList) : generate<AllNonEvasions>(pos, moveList);
    // An illegal move is overwritten by the last one and cur stays put, so the entry moved in is
    // tested too; the order of the list is not kept. Moves of pinned pieces, of the king (castling
    // included) and en passant are the ones that can still expose the king here.
    while (cur != moveList)
      if (((pinned & from_sq(*cur)) || from_sq(*cur) == ksq || kind_of(*cur) == EnPassant) &&
          !pos.legal(*cur))
        cur->move = (--moveList)->move;
      else
        ++cur;
    return moveList;
  } else {
    assert(!pos.checkers());
    const Bitboard target = T == CaptureMoves ? pos.pieces(~us)
                            : T == QuietMoves ? ~pos.pieces()
                                              : ~pos.pieces(us);
    return us == White ? generate_all<White, T>(pos, moveList, target)
                       : generate_all<Black, T>(pos, moveList, target);
  }
}

// The template body is visible only in this source, so others link against these instantiations; a
// new GenType needs its own line.
template ExtMove* generate<CaptureMoves>(const Position&, ExtMove*);
template ExtMove* generate<QuietMoves>(const Position&, ExtMove*);
template ExtMove* generate<QuietChecks>(const Position&, ExtMove*);
template ExtMove* generate<CheckEvasions>(const Position&, ExtMove*);
template ExtMove* generate<AllNonEvasions>(const Position&, ExtMove*);
template ExtMove* generate<LegalMoves>(const Position&, ExtMove*);
