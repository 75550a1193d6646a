/*
 * Resets a thread's move-ordering statistics and adjusts them once a node has its best move.
 * update_all_stats passes a quiet best move to update_quiet_stats, and both reach the follow-up
 * tables through update_continuation_histories. The position must stand as it did before the
 * node's moves were made, since pieces are looked up on their squares. The histories belong to the
 * thread that owns the position, while killers and followup pointers sit on the search stack.
 */
#include "search/history.h"

#include <algorithm>

#include "core/position.h"
#include "search/search.h"
#include "search/thread.h"

void clear_histories(ReplyTable& replies, FromToHistory& fromTo, NearRootHistory& nearRoot,
                     CaptureMoveHistory& captures, FollowupTables& followups) {
  for (auto& row : replies) row.fill(NoMove);
  for (auto& row : fromTo) row.fill({0});
  for (auto& row : nearRoot) row.fill({0});
  for (auto& byPiece : captures)
    for (auto& bySquare : byPiece) bySquare.fill({0});

  for (auto& byCheck : followups)
    for (auto& byCapture : byCheck) {
      // Zeroing has to come first, because it also covers the tables set to -1 below.
      for (auto& byPiece : byCapture)
        for (FollowupHistory& table : byPiece)
          for (auto& row : table) row.fill({0});
      // The table chosen after a null move or before the root: follow-ups to
      // "no move" start slightly negative.
      for (auto& row : byCapture[NoPiece][SqA1]) row.fill({-1});
    }
}

void update_continuation_histories(Search::Stack* ss, Piece pc, Square to, int bonus) {
  for (int k : {1, 2, 4, 6}) {
    if (ss->inCheck && k > 2) break;
    // When called with ss - 1 this reads up to seven entries back, so the stack needs that many
    // below the root.
    if (is_ok((ss - k)->playedMove)) (*(ss - k)->followup)[pc][to].add_bonus(bonus);
  }
}

void update_quiet_stats(const Position& pos, Search::Stack* ss, Move move, int bonus, Depth depth) {
  // The test keeps a repeated cutoff move from filling both killer slots.
  if (ss->killers[0] != move) {
    ss->killers[1] = ss->killers[0];
    ss->killers[0] = move;
  }

  Thread* thisThread = owner_thread(pos);
  const Color us = pos.side_to_move();
  const Piece pc = pos.moved_piece(move);
  thisThread->fromToHistory[us][from_to(move)].add_bonus(bonus);
  update_continuation_histories(ss, pc, to_sq(move), bonus);

  // A good move is rarely good played backwards.
  if (type_of(pc) != Pawn)
    thisThread->fromToHistory[us][to_sq(move) * SquareCount + from_sq(move)].add_bonus(-bonus);

  const Move previous = (ss - 1)->playedMove;
  if (is_ok(previous)) thisThread->replyMoves[pos.piece_on(to_sq(previous))][to_sq(previous)] = move;

  if (depth > 11 && ss->ply < NearRootPlies)
    thisThread->nearRootHistory[ss->ply][from_to(move)].add_bonus(history_bonus(depth - 7));
}

void update_all_stats(const Position& pos, Search::Stack* ss, Move bestMove, Value bestValue,
                      Value beta, Square prevSq, const Move* quiets, int quietCount,
                      const Move* captures, int captureCount, Depth depth) {
  Thread* thisThread = owner_thread(pos);
  const Color us = pos.side_to_move();
  CaptureMoveHistory& captureHistory = thisThread->captureMoveHistory;

  const int bonus1 = history_bonus(depth + 1);
  // The minimum matters where history_bonus drops: at depth 14 bonus1 is history_bonus(15) = 66
  // while history_bonus(14) is 4204, so bonus2 is 66.
  const int bonus2 = bestValue > beta + PawnValueMg ? bonus1 : std::min(bonus1, history_bonus(depth));

  if (!pos.capture_or_promotion(bestMove)) {
    update_quiet_stats(pos, ss, bestMove, bonus2, depth);
    for (int i = 0; i < quietCount; ++i) {
      thisThread->fromToHistory[us][from_to(quiets[i])].add_bonus(-bonus2);
      update_continuation_histories(ss, pos.moved_piece(quiets[i]), to_sq(quiets[i]), -bonus2);
    }
  } else {
    // En passant and promotion without capture find the destination empty, so they are filed under
    // the type of NoPiece.
    captureHistory[pos.moved_piece(bestMove)][to_sq(bestMove)][type_of(pos.piece_on(to_sq(bestMove)))]
        .add_bonus(bonus1);
  }

  // The previous quiet move, tried early by the parent, was refuted.
  if (!pos.captured_piece() &&
      ((ss - 1)->movesTried == 1 + (ss - 1)->ttFound || (ss - 1)->playedMove == (ss - 1)->killers[0]))
    update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq, -bonus1);

  // Runs after a quiet best move too, whereas tried quiets go unpunished when the best move is a
  // capture.
  for (int i = 0; i < captureCount; ++i)
    captureHistory[pos.moved_piece(captures[i])][to_sq(captures[i])][type_of(pos.piece_on(to_sq(captures[i])))]
        .add_bonus(-bonus1);
}
