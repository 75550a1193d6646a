// The move loop of the alpha-beta search: pruning of hopeless moves,
// extensions, late-move reductions with re-searches, the principal variation
// and root moves, statistics and the node's stored result.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "base/misc.h"
#include "core/bitboard.h"
#include "core/notation.h"
#include "core/position.h"
#include "eval/evaluate.h"
#include "search/movepick.h"
#include "search/search_internal.h"
#include "search/timeman.h"

namespace Search {

namespace {

// Late-move reductions by depth and by move number, in 1024ths of a ply once multiplied.
int Reductions[256];

int late_move_reduction(bool improving, Depth d, int n) {
  // The entries are never negative, so the division by 1024 is a plain shift.
  const unsigned t = unsigned(Reductions[d] * Reductions[n]);
  return int((t + ReductionRounding) / 1024) + (!improving && t > unsigned(ReductionUnimprovingLimit));
}

// Marks of threads searching a position near the root, so that another
// thread arriving at the same position reduces more and goes elsewhere.
struct Breadcrumb {
  std::atomic<Thread*> thread{nullptr};
  std::atomic<Key> key{0};
};
std::array<Breadcrumb, 1024> breadcrumbs;
constexpr int BreadcrumbMaxPly = 8;  // only nodes nearer the root than this mark

class BreadcrumbMark {
 public:
  BreadcrumbMark(Thread* th, Key key, int ply) {
    if (ply >= BreadcrumbMaxPly) return;
    Breadcrumb& slot = breadcrumbs[key & (breadcrumbs.size() - 1)];
    Thread* holder = slot.thread.load(std::memory_order_relaxed);
    if (!holder) {
      slot.thread.store(th, std::memory_order_relaxed);
      slot.key.store(key, std::memory_order_relaxed);
      owned = &slot;
    } else if (holder != th && slot.key.load(std::memory_order_relaxed) == key)
      marked = true;
  }
  BreadcrumbMark(const BreadcrumbMark&) = delete;
  BreadcrumbMark& operator=(const BreadcrumbMark&) = delete;
  ~BreadcrumbMark() {
    if (owned) owned->thread.store(nullptr, std::memory_order_relaxed);
  }

  bool marked = false;

 private:
  Breadcrumb* owned = nullptr;
};

// The move being tried and what the loop needs to know of it.
struct MoveFacts {
  Move move;
  Piece movedPiece;
  Square to;
  bool captureOrPromotion;
  bool givesCheck;
};

// What the move loop knows of its node besides the window.
struct LoopFlags {
  bool improving;
  bool ttCapture;         // the table move is a capture or a promotion
  bool formerPv;          // a scout node that is or has been on a principal variation
  bool marked;            // another thread is searching the same position
  bool moveCountPruning;  // enough moves tried: the quiet ones are no longer generated
  bool singularQuietLMR;  // the table move is quiet and singular
};

// Pruning at shallow depth: whether a move of a node that is not the root,
// whose side has pieces besides pawns and is not already lost, is skipped.
ALWAYS_INLINE bool prune_at_shallow_depth(const Position& pos, const Stack* ss, const Thread* th, const MoveFacts& m,
                                          const FollowupHistory* const* followups, Depth depth, Value alpha,
                                          bool improving, int moveCount) {
  int lmrDepth = depth - 1 - late_move_reduction(improving, depth, moveCount);
  const auto followup = [&](int k) { return int((*followups[k])[m.movedPiece][m.to]); };

  if (!m.captureOrPromotion && !m.givesCheck) {
    lmrDepth = std::max(lmrDepth, 0);
    const Depth followupLimit = followup_pruning_depth((ss - 1)->historyScore > 0 || (ss - 1)->movesTried == 1);
    const bool badFollowups = lmrDepth < followupLimit && followup(0) < 0 && followup(1) < 0;
    if (badFollowups) return true;

    const bool futile = lmrDepth <= MoveFutilityMaxDepth && !ss->inCheck &&
                        ss->staticValue + move_futility_margin(lmrDepth) <= alpha &&
                        followup(0) + followup(1) + followup(3) + followup(5) / 3 < MoveFutilityHistoryLimit;
    if (futile) return true;

    return !pos.see_ge(m.move, quiet_see_threshold(lmrDepth));
  }

  const int captureHistory = th->captureMoveHistory[m.movedPiece][m.to][type_of(pos.piece_on(m.to))];
  const bool badCapture = lmrDepth < 1 && !m.givesCheck && captureHistory < 0;
  return badCapture || !pos.see_ge(m.move, capture_see_threshold(depth));
}

// The singular test of the table move: `extension` 1 when every other move
// falls well short of its stored score; `nodeValue` other than NoValue when
// other moves beat beta as well, which ends the node (multi-cut).
struct SingularResult {
  int extension;
  Value nodeValue;
};

template <NodeType NT>
NOINLINE SingularResult singular_test(Position& pos, Stack* ss, Move move, Value ttValue, Value beta, Depth depth,
                                      bool cutNode, bool formerPv) {
  constexpr bool PvNode = NT == PrincipalNode;
  const int moveCount = ss->movesTried;
  const Value singularBeta = singular_beta(ttValue, depth, formerPv);
  const Depth singularDepth = singular_search_depth(depth, formerPv);

  // The searches below reuse this node's entry.
  ss->skippedMove = move;
  Value value = search<ScoutNode>(pos, ss, singularBeta - 1, singularBeta, singularDepth, PvNode ? false : cutNode);
  ss->skippedMove = NoMove;
  ss->movesTried = moveCount;

  if (value < singularBeta) return {1, NoValue};
  if (singularBeta >= beta) return {0, singularBeta};
  if (ttValue >= beta) {
    ss->skippedMove = move;
    value = search<ScoutNode>(pos, ss, beta - 1, beta, singular_recheck_depth(depth), cutNode);
    ss->skippedMove = NoMove;
    ss->movesTried = moveCount;
    if (value >= beta) return {0, beta};
  }
  return {0, NoValue};
}

// Late-move reduction of a move already made (the position is the child's),
// in plies; sets ss->historyScore for a quiet move.
template <NodeType NT>
ALWAYS_INLINE Depth reduction(const Position& pos, Stack* ss, Thread* th, const MoveFacts& m,
                              const FollowupHistory* const* followups, Piece captured, Depth depth, Value alpha,
                              bool cutNode, int moveCount, bool likelyFailLow, const LoopFlags& flags) {
  constexpr bool PvNode = NT == PrincipalNode;
  const bool rootNode = PvNode && ss->ply == 0;
  const auto followup = [&](int k) { return int((*followups[k])[m.movedPiece][m.to]); };

  Depth r = late_move_reduction(flags.improving, depth, moveCount);
  if (flags.marked) ++r;
  if (th->ttHitRate > HitRateHigh) --r;
  if (ss->onPvPath && !likelyFailLow) r -= 2;
  const bool stableBestMove = (rootNode || !PvNode) && th->iterationDepth > LmrStableIterationDepth &&
                              th->bestMoveSwitches.load(std::memory_order_relaxed) <= LmrStableMoveSwitches;
  if (stableBestMove) ++r;
  if (flags.moveCountPruning && !flags.formerPv) ++r;
  if (flags.singularQuietLMR) --r;
  if ((ss - 1)->movesTried > LmrBusyParentMoves) --r;

  if (m.captureOrPromotion) {
    const bool hopelessCapture =
        !m.givesCheck && ss->staticValue + PieceValue[EG][captured] + lmr_capture_margin(depth) <= alpha;
    return r + hopelessCapture;
  }

  if (flags.ttCapture) ++r;
  if (rootNode) r += th->failHighCount * moveCount * th->failHighCount / LmrFailHighDivisor;
  if (cutNode)
    r += 2;
  // Moves that take the piece out of an attack are reduced less.
  else if (kind_of(m.move) == Ordinary && !pos.see_ge(make_move(m.to, from_sq(m.move))))
    r -= 2 + ss->onPvPath - (type_of(m.movedPiece) == Pawn);

  const int fromTo = th->fromToHistory[~pos.side_to_move()][from_to(m.move)];
  ss->historyScore = fromTo + followup(0) + followup(1) + followup(3) - HistoryScoreOffset;
  if (ss->historyScore >= HistoryGoodMove && (ss - 1)->historyScore < HistoryBadParent)
    --r;
  else if ((ss - 1)->historyScore >= HistoryGoodParent && ss->historyScore < HistoryBadMove)
    ++r;
  r -= ss->inCheck ? (fromTo + followup(0) - InCheckHistoryOffset) / InCheckHistoryReductionDivisor
                   : ss->historyScore / HistoryReductionDivisor;
  return r;
}

// The value learnt for a root move from the results of earlier games, which
// stands for a search of the move until this search has completed an
// iteration LearntReach plies deeper than the one it was learnt from (a much
// deeper search knows better); NoValue when the move is to be searched. The
// reach is wide because the moves not searched leave the search free to go
// deeper than the stored one did, and a learnt value that gave way to every
// such search would be forgotten in the games that repeat it.
constexpr Depth LearntReach = 8;

Value learnt_root_value(const Thread* th, const RootMove& rm) {
  return rm.learntDepth + LearntReach >= th->finishedDepth ? rm.learntValue : NoValue;
}

// The root move keeps the score and line of a search that counts: the first
// move's and every one that raised alpha. A learnt value has no line beyond
// the move.
void update_root_move(Thread* th, const Stack* ss, RootMove& rm, Value value, Value alpha, int moveCount,
                      bool learnt) {
  if (moveCount == 1 || value > alpha) {
    rm.score = value;
    rm.scoreLearnt = learnt;
    rm.selectiveDepth = th->maxPlyReached;
    rm.line.resize(1);
    if (!learnt)
      for (const Move* m = (ss + 1)->pvLine; *m != NoMove; ++m) rm.line.push_back(*m);
    if (moveCount > 1) th->bestMoveSwitches.fetch_add(1, std::memory_order_relaxed);
  } else {
    // Keeps the previous order among the moves that did not raise alpha.
    rm.score = -InfiniteValue;
    rm.scoreLearnt = false;
  }
}

}  // namespace

void init() {
  const double threads = double(std::max<size_t>(1, Threads.size()));
  Reductions[0] = 0;
  for (int i = 1; i < 256; ++i)
    Reductions[i] = int((ReductionBase + ReductionThreadFactor * std::log(threads)) *
                        std::log(i + ReductionLogFactor * std::log(i)));
}

int reduction_entry(int i) { return Reductions[i]; }

// The move loop of a node of `search`, then its result.
template <NodeType NT>
Value search_moves(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth, bool cutNode,
                   const NodeContext& node) {
  constexpr bool PvNode = NT == PrincipalNode;
  const bool rootNode = PvNode && ss->ply == 0;
  Thread* thisThread = owner_thread(pos);
  const Color us = pos.side_to_move();
  TTRecord* const tte = node.tte;
  const Move ttMove = node.ttMove;
  const Value ttValue = node.ttValue;
  const Move excludedMove = node.excludedMove;
  const Square prevSq = node.prevSq;

  constexpr int MaxQuietsTried = 64, MaxCapturesTried = 32;
  Move pv[MaxSearchPly + 1], quietsTried[MaxQuietsTried], capturesTried[MaxCapturesTried];
  int quietCount = 0, captureCount = 0;
  StateInfo st;

  // Set-up: the move picker and the breadcrumb.
  const FollowupHistory* followups[6];
  set_followups(ss, followups);
  const Move reply = thisThread->replyMoves[pos.piece_on(prevSq)][prevSq];
  MovePicker mp(pos, ttMove, depth, &thisThread->fromToHistory, &thisThread->nearRootHistory,
                &thisThread->captureMoveHistory, followups, reply, ss->killers, ss->ply);
  const BreadcrumbMark crumb(thisThread, node.posKey, ss->ply);

  Value bestValue = node.bestValue;
  Move bestMove = NoMove;
  int moveCount = 0;
  LoopFlags flags{node.improving, ttMove && pos.capture_or_promotion(ttMove), !PvNode && ss->onPvPath,
                  crumb.marked, false, false};

  Move move;
  while ((move = mp.next_move(flags.moveCountPruning)) != NoMove) {
    // Move step 1. Only the moves of the current lines at the root; no
    // excluded or illegal move elsewhere.
    if (rootNode) {
      if (!std::count(thisThread->rootMoveList.begin() + thisThread->pvIndex,
                      thisThread->rootMoveList.begin() + thisThread->pvEnd, move))
        continue;
    } else if (move == excludedMove || !pos.legal(move))
      continue;
    // The child's table bucket is fetched now, so the miss overlaps the
    // pruning and extension steps below.
    TT.prefetch(pos.child_hash_key(move));

    // Move step 2. Count it.
    ss->movesTried = ++moveCount;
    if (rootNode && thisThread == Threads.main() && Time.elapsed() > QuietStart)
      sync_cout << "info depth " << depth << " currmove " << UCI::move(move, pos.is_chess960())
                << " currmovenumber " << moveCount + thisThread->pvIndex << sync_endl;

    // Move step 3. The child keeps no line unless searched as a principal node.
    if (PvNode) (ss + 1)->pvLine = nullptr;

    // Move step 4. What is known of the move; at the root, its line and
    // whether a learnt value stands for its search.
    RootMove* const rootMove =
        rootNode ? &*std::find(thisThread->rootMoveList.begin(), thisThread->rootMoveList.end(), move) : nullptr;
    const Value learnt = rootMove ? learnt_root_value(thisThread, *rootMove) : NoValue;
    const bool searched = learnt == NoValue;
    const MoveFacts m{move, pos.moved_piece(move), to_sq(move), pos.capture_or_promotion(move),
                      pos.gives_check(move)};
    Depth newDepth = depth - 1;
    const bool likelyFailLow = PvNode && ttMove && (tte->bound() & UpperBound) &&
                               ttValue < alpha + likely_fail_low_margin(depth) && tte->depth() >= depth;

    // Move step 5. Pruning at shallow depth.
    const bool mayPrune = !rootNode && pos.non_pawn_material(us) && bestValue > -TablebaseWinBound;
    if (mayPrune) {
      flags.moveCountPruning = moveCount >= move_count_limit(flags.improving, depth);
      if (prune_at_shallow_depth(pos, ss, thisThread, m, followups, depth, alpha, flags.improving, moveCount))
        continue;
    }

    // Move step 6. Extensions, at most one: a singular table move, a check
    // that uncovers a check or does not lose material, or a recapture-like
    // move when little material is left.
    const bool trySingular = depth >= SingularMinDepth && move == ttMove && !rootNode && !excludedMove &&
                             std::abs(ttValue) < KnownWinValue && (tte->bound() & LowerBound) &&
                             tte->depth() >= depth - SingularTtDepthMargin;
    if (trySingular) {
      const SingularResult singular = singular_test<NT>(pos, ss, move, ttValue, beta, depth, cutNode, flags.formerPv);
      if (singular.nodeValue != NoValue) return singular.nodeValue;
      if (singular.extension) flags.singularQuietLMR = !flags.ttCapture;
      newDepth += singular.extension;
    } else {
      const bool checkExtension =
          m.givesCheck && ((pos.blockers_for_king(~us) & from_sq(move)) || pos.see_ge(move, 0));
      const bool lastCaptureExtension =
          PieceValue[EG][pos.captured_piece()] > PawnValueEg && pos.non_pawn_material() <= LastCaptureMaterial;
      newDepth += checkExtension || lastCaptureExtension;
    }

    // Move step 7. Make the move.
    ss->playedMove = move;
    ss->followup = &thisThread->followupTables[ss->inCheck][m.captureOrPromotion][m.movedPiece][m.to];
    pos.do_move(move, st, m.givesCheck);
    // The network's work for the child overlaps the fetch of its bucket; a
    // child left to the quiescence search is prepared as the latter's are.
    if (!m.givesCheck) {
      if (newDepth <= 0)
        prepare_child(pos, thisThread, ss + 1);
      else
        Eval::prepare(pos);
    }
    const Piece captured = pos.captured_piece();

    // Move step 8. Late-move reduction, with a full-depth re-search when the
    // reduced search surprises.
    const bool reduce =
        searched && depth >= LmrMinDepth && moveCount > unreduced_moves(rootNode) &&
        (!m.captureOrPromotion || flags.moveCountPruning || ss->staticValue + PieceValue[EG][captured] <= alpha ||
         cutNode ||
         (!ss->onPvPath &&
          thisThread->captureMoveHistory[m.movedPiece][m.to][type_of(captured)] < LmrCaptureHistoryLimit) ||
         thisThread->ttHitRate < HitRateLow);
    Value value = bestValue;
    if (reduce) {
      const Depth r =
          reduction<NT>(pos, ss, thisThread, m, followups, captured, depth, alpha, cutNode, moveCount, likelyFailLow,
                        flags);
      const Depth d = std::clamp(newDepth - r, 1, newDepth);
      value = -search<ScoutNode>(pos, ss + 1, -(alpha + 1), -alpha, d, true);
      if (value > alpha && d != newDepth) {
        value = -search<ScoutNode>(pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);
        if (!m.captureOrPromotion)
          update_continuation_histories(ss, m.movedPiece, m.to,
                                        value > alpha ? history_bonus(newDepth) : -history_bonus(newDepth));
      }
    }
    // Move step 9. Otherwise a null-window search at full depth, except for
    // the first move of a principal node.
    else if (searched && (!PvNode || moveCount > 1))
      value = -search<ScoutNode>(pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);

    // Move step 10. Principal variation search: the first move and every
    // move that raises alpha get a full-window search.
    if (searched && PvNode && (moveCount == 1 || (value > alpha && (rootNode || value < beta)))) {
      (ss + 1)->pvLine = pv;
      pv[0] = NoMove;
      value = -search<PrincipalNode>(pos, ss + 1, -beta, -alpha, std::min(newDepth, rootNode ? depth : depth + 1),
                                     false);
    }

    // Move step 11. Unmake it. An interrupted search proves nothing: leave
    // without storing or learning.
    pos.undo_move(move);
    if (Threads.stopFlag.load(std::memory_order_relaxed)) return DrawValue;

    // Move step 12. The root move's score and line.
    if (rootNode) {
      if (!searched) value = learnt;
      update_root_move(thisThread, ss, *rootMove, value, alpha, moveCount, !searched);
    }

    // Move step 13. A new best move, which may raise alpha or fail high.
    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        bestMove = move;
        if (PvNode && !rootNode) update_pv(ss->pvLine, move, (ss + 1)->pvLine);
        if (PvNode && value < beta)
          alpha = value;
        else {
          ss->historyScore = 0;
          break;
        }
      }
    }

    // Move step 14. Remember the moves that were not best for the statistics.
    if (move != bestMove) {
      if (m.captureOrPromotion && captureCount < MaxCapturesTried)
        capturesTried[captureCount++] = move;
      else if (!m.captureOrPromotion && quietCount < MaxQuietsTried)
        quietsTried[quietCount++] = move;
    }
  }

  // Result step 1. Mate, stalemate or only the excluded move; else statistics:
  // the best move is rewarded and the others punished, or, when every move
  // failed low, the move that led here refuted them all.
  if (!moveCount)
    bestValue = excludedMove ? alpha : ss->inCheck ? mated_in(ss->ply) : DrawValue;
  else if (bestMove)
    update_all_stats(pos, ss, bestMove, bestValue, beta, prevSq, quietsTried, quietCount, capturesTried,
                     captureCount, depth);
  else if ((depth >= PriorMoveRewardMinDepth || PvNode) && !node.priorCapture)
    update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq, history_bonus(depth));

  // Result step 2. A tablebase bound caps the result of a principal node.
  if (PvNode) bestValue = std::min(bestValue, node.maxValue);

  // Result step 3. The principal-variation flag.
  if (bestValue <= alpha)
    ss->onPvPath = ss->onPvPath || ((ss - 1)->onPvPath && depth > PvFlagDepth);
  else if (depth > PvFlagDepth)
    ss->onPvPath = ss->onPvPath && (ss + 1)->onPvPath;

  // Result step 4. Store it, except for a singular test or a later line at the root.
  if (!excludedMove && !(rootNode && thisThread->pvIndex))
    tte->store(node.posKey, value_to_record(bestValue, ss->ply), ss->onPvPath,
               bestValue >= beta        ? LowerBound
               : PvNode && bestMove     ? ExactBound
                                        : UpperBound,
               depth, bestMove, ss->staticValue);

  return bestValue;
}

template Value search_moves<PrincipalNode>(Position&, Stack*, Value, Value, Depth, bool, const NodeContext&);
template Value search_moves<ScoutNode>(Position&, Stack*, Value, Value, Depth, bool, const NodeContext&);

}  // namespace Search
