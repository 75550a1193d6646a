// The move loop of the alpha-beta search: pruning of hopeless moves,
// extensions, late-move reductions with re-searches, the principal variation
// and root moves, statistics and the node's stored result.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "core/bitboard.h"
#include "core/position.h"
#include "search/movepick.h"
#include "search/search_internal.h"
#include "search/timeman.h"
#include "uci/misc.h"
#include "uci/notation.h"

namespace Search {

namespace {

// Late-move reductions by depth and by move number, in 1024ths of a ply once multiplied.
int Reductions[256];

int late_move_reduction(bool improving, Depth d, int n) {
  const int t = Reductions[d] * Reductions[n];
  return (t + ReductionRounding) / 1024 + (!improving && t > ReductionUnimprovingLimit);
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

}  // namespace

void init() {
  const double threads = double(std::max<size_t>(1, Threads.size()));
  Reductions[0] = 0;
  for (int i = 1; i < 256; ++i)
    Reductions[i] = int((ReductionBase + ReductionThreadFactor * std::log(threads)) *
                        std::log(i + ReductionLogFactor * std::log(i)));
}

int reduction_entry(int i) { return Reductions[i]; }

template <NodeType NT>
Value search_moves(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth, bool cutNode,
                   const NodeContext& node) {
  constexpr bool PvNode = NT == PrincipalNode;
  const bool rootNode = PvNode && ss->ply == 0;
  Thread* thisThread = pos.this_thread();
  const Color us = pos.side_to_move();
  TTRecord* const tte = node.tte;
  const Move ttMove = node.ttMove;
  const Value ttValue = node.ttValue;
  const Move excludedMove = node.excludedMove;
  const Square prevSq = node.prevSq;
  const bool improving = node.improving;

  constexpr int MaxQuietsTried = 64, MaxCapturesTried = 32;
  Move pv[MaxSearchPly + 1], quietsTried[MaxQuietsTried], capturesTried[MaxCapturesTried];
  int quietCount = 0, captureCount = 0;
  StateInfo st;

  const FollowupHistory* followups[6];
  set_followups(ss, followups);
  const Move reply = thisThread->replyMoves[pos.piece_on(prevSq)][prevSq];
  MovePicker mp(pos, ttMove, depth, &thisThread->fromToHistory, &thisThread->nearRootHistory,
                &thisThread->captureMoveHistory, followups, reply, ss->killers, ss->ply);
  const BreadcrumbMark crumb(thisThread, node.posKey, ss->ply);

  Value bestValue = node.bestValue, value = bestValue;
  Move bestMove = NoMove;
  int moveCount = 0;
  bool singularQuietLMR = false, moveCountPruning = false;
  const bool ttCapture = ttMove && pos.capture_or_promotion(ttMove);
  const bool formerPv = !PvNode && ss->onPvPath;

  Move move;
  while ((move = mp.next_move(moveCountPruning)) != NoMove) {
    if (rootNode) {
      if (!std::count(thisThread->rootMoveList.begin() + thisThread->pvIndex,
                      thisThread->rootMoveList.begin() + thisThread->pvEnd, move))
        continue;
    } else if (move == excludedMove || !pos.legal(move))
      continue;

    ss->movesTried = ++moveCount;
    if (rootNode && thisThread == Threads.main() && Time.elapsed() > QuietStart)
      sync_cout << "info depth " << depth << " currmove " << UCI::move(move, pos.is_chess960())
                << " currmovenumber " << moveCount + thisThread->pvIndex << sync_endl;
    if (PvNode) (ss + 1)->pvLine = nullptr;

    const bool captureOrPromotion = pos.capture_or_promotion(move);
    const Piece movedPiece = pos.moved_piece(move);
    const Square to = to_sq(move);
    const bool givesCheck = pos.gives_check(move);
    Depth newDepth = depth - 1;
    int extension = 0;
    const bool likelyFailLow = PvNode && ttMove && (tte->bound() & UpperBound) &&
                               ttValue < alpha + likely_fail_low_margin(depth) && tte->depth() >= depth;
    const auto followup = [&](int k) { return int((*followups[k])[movedPiece][to]); };

    // Shallow-depth pruning of moves that are unlikely to matter
    if (!rootNode && pos.non_pawn_material(us) && bestValue > -TablebaseWinBound) {
      moveCountPruning = moveCount >= move_count_limit(improving, depth);
      int lmrDepth = newDepth - late_move_reduction(improving, depth, moveCount);

      if (!captureOrPromotion && !givesCheck) {
        lmrDepth = std::max(lmrDepth, 0);
        const Depth followupLimit =
            followup_pruning_depth((ss - 1)->historyScore > 0 || (ss - 1)->movesTried == 1);
        if (lmrDepth < followupLimit && followup(0) < 0 && followup(1) < 0) continue;
        if (lmrDepth <= MoveFutilityDepth && !ss->inCheck && ss->staticValue + move_futility_margin(lmrDepth) <= alpha &&
            followup(0) + followup(1) + followup(3) + followup(5) / 3 < MoveFutilityHistoryLimit)
          continue;
        if (!pos.see_ge(move, quiet_see_threshold(lmrDepth))) continue;
      } else {
        const int captureHistory =
            thisThread->captureMoveHistory[movedPiece][to][type_of(pos.piece_on(to))];
        if ((lmrDepth < 1 && !givesCheck && captureHistory < 0) || !pos.see_ge(move, capture_see_threshold(depth))) continue;
      }
    }

    // Singular extension: the table move is much better than every other move.
    if (depth >= SingularDepth && move == ttMove && !rootNode && !excludedMove && std::abs(ttValue) < KnownWinValue &&
        (tte->bound() & LowerBound) && tte->depth() >= depth - SingularTtDepthMargin) {
      const Value singularBeta = singular_beta(ttValue, depth, formerPv);
      const Depth singularDepth = singular_search_depth(depth, formerPv);
      ss->skippedMove = move;
      value = search<ScoutNode>(pos, ss, singularBeta - 1, singularBeta, singularDepth, PvNode ? false : cutNode);
      ss->skippedMove = NoMove;
      ss->movesTried = moveCount;

      if (value < singularBeta) {
        extension = 1;
        singularQuietLMR = !ttCapture;
      } else if (singularBeta >= beta)
        // Multi-cut: several moves beat beta, so this node fails high.
        return singularBeta;
      else if (ttValue >= beta) {
        ss->skippedMove = move;
        value = search<ScoutNode>(pos, ss, beta - 1, beta, singular_recheck_depth(depth), cutNode);
        ss->skippedMove = NoMove;
        ss->movesTried = moveCount;
        if (value >= beta) return beta;
      }
    }
    // Checks that uncover a check or do not lose material
    else if (givesCheck && ((pos.blockers_for_king(~us) & from_sq(move)) || pos.see_ge(move, 0)))
      extension = 1;
    // Recapture-like endings: the previous move took a piece and little material is left
    else if (PieceValue[EG][pos.captured_piece()] > PawnValueEg && pos.non_pawn_material() <= LastCaptureMaterial)
      extension = 1;

    newDepth += extension;

    TT.prefetch(pos.child_key(move));
    ss->playedMove = move;
    ss->followup = &thisThread->followupTables[ss->inCheck][captureOrPromotion][movedPiece][to];
    pos.do_move(move, st, givesCheck);
    const Piece captured = pos.captured_piece();

    bool doFullDepthSearch, didLMR = false;
    if (depth >= LmrDepth && moveCount > lmr_first_move(rootNode) &&
        (!captureOrPromotion || moveCountPruning || ss->staticValue + PieceValue[EG][captured] <= alpha ||
         cutNode ||
         (!ss->onPvPath && thisThread->captureMoveHistory[movedPiece][to][type_of(captured)] < LmrCaptureHistoryLimit) ||
         thisThread->ttHitRate < HitRateLow)) {
      Depth r = late_move_reduction(improving, depth, moveCount);
      if (crumb.marked) ++r;
      if (thisThread->ttHitRate > HitRateHigh) --r;
      if (ss->onPvPath && !likelyFailLow) r -= 2;
      if ((rootNode || !PvNode) && thisThread->iterationDepth > LmrStableIterationDepth &&
          thisThread->bestMoveSwitches.load(std::memory_order_relaxed) <= LmrStableMoveSwitches)
        ++r;
      if (moveCountPruning && !formerPv) ++r;
      if (singularQuietLMR) --r;
      if ((ss - 1)->movesTried > LmrBusyParentMoves) --r;

      if (!captureOrPromotion) {
        if (ttCapture) ++r;
        if (rootNode) r += thisThread->failHighCount * moveCount * thisThread->failHighCount / LmrFailHighDivisor;
        if (cutNode)
          r += 2;
        // Moves that take the piece out of an attack are reduced less.
        else if (kind_of(move) == Ordinary && !pos.see_ge(make_move(to, from_sq(move))))
          r -= 2 + ss->onPvPath - (type_of(movedPiece) == Pawn);

        const int fromTo = thisThread->fromToHistory[us][from_to(move)];
        ss->historyScore = fromTo + followup(0) + followup(1) + followup(3) - HistoryScoreOffset;
        if (ss->historyScore >= HistoryGoodMove && (ss - 1)->historyScore < HistoryBadParent)
          --r;
        else if ((ss - 1)->historyScore >= HistoryGoodParent && ss->historyScore < HistoryBadMove)
          ++r;
        r -= ss->inCheck ? (fromTo + followup(0) - InCheckHistoryOffset) / InCheckHistoryReductionDivisor
                         : ss->historyScore / HistoryReductionDivisor;
      } else if (!givesCheck && ss->staticValue + PieceValue[EG][captured] + lmr_capture_margin(depth) <= alpha)
        ++r;

      const Depth d = std::clamp(newDepth - r, 1, newDepth);
      value = -search<ScoutNode>(pos, ss + 1, -(alpha + 1), -alpha, d, true);
      doFullDepthSearch = value > alpha && d != newDepth;
      didLMR = true;
    } else
      doFullDepthSearch = !PvNode || moveCount > 1;

    if (doFullDepthSearch) {
      value = -search<ScoutNode>(pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);
      if (didLMR && !captureOrPromotion) {
        const int bonus = value > alpha ? history_bonus(newDepth) : -history_bonus(newDepth);
        update_continuation_histories(ss, movedPiece, to, bonus);
      }
    }

    // The first move and every move that raises alpha get a full-window search.
    if (PvNode && (moveCount == 1 || (value > alpha && (rootNode || value < beta)))) {
      (ss + 1)->pvLine = pv;
      pv[0] = NoMove;
      value = -search<PrincipalNode>(pos, ss + 1, -beta, -alpha, std::min(newDepth, rootNode ? depth : depth + 1),
                                     false);
    }

    pos.undo_move(move);

    // An interrupted search proves nothing: leave without storing or learning.
    if (Threads.stopFlag.load(std::memory_order_relaxed)) return DrawValue;

    if (rootNode) {
      RootMove& rm =
          *std::find(thisThread->rootMoveList.begin(), thisThread->rootMoveList.end(), move);
      if (moveCount == 1 || value > alpha) {
        rm.score = value;
        rm.selectiveDepth = thisThread->maxPlyReached;
        rm.line.resize(1);
        for (const Move* m = (ss + 1)->pvLine; *m != NoMove; ++m) rm.line.push_back(*m);
        if (moveCount > 1) thisThread->bestMoveSwitches.fetch_add(1, std::memory_order_relaxed);
      } else
        // Keeps the previous order among the moves that did not raise alpha.
        rm.score = -InfiniteValue;
    }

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

    if (move != bestMove) {
      if (captureOrPromotion && captureCount < MaxCapturesTried)
        capturesTried[captureCount++] = move;
      else if (!captureOrPromotion && quietCount < MaxQuietsTried)
        quietsTried[quietCount++] = move;
    }
  }

  if (!moveCount)
    bestValue = excludedMove ? alpha : ss->inCheck ? mated_in(ss->ply) : DrawValue;
  else if (bestMove)
    update_all_stats(pos, ss, bestMove, bestValue, beta, prevSq, quietsTried, quietCount, capturesTried,
                     captureCount, depth);
  // The move that led here refuted every reply: reward it.
  else if ((depth >= PriorMoveRewardDepth || PvNode) && !node.priorCapture)
    update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq, history_bonus(depth));

  if (PvNode) bestValue = std::min(bestValue, node.maxValue);

  if (bestValue <= alpha)
    ss->onPvPath = ss->onPvPath || ((ss - 1)->onPvPath && depth > PvFlagDepth);
  else if (depth > PvFlagDepth)
    ss->onPvPath = ss->onPvPath && (ss + 1)->onPvPath;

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
