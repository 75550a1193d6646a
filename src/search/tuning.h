// The search's tuned margins, limits and factors, grouped by the step that
// uses them. Depths are in plies, values in internal units (a pawn in the
// endgame is 208).
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/types.h"
#include "eval/evaluate.h"

namespace Search {

// Every static evaluation includes the tempo bonus of the side to move, so a
// position's evaluation and that of the same position with the other side to
// move add up to twice the tempo: the evaluation after a null move, and the
// swing a quiet move is measured against.
constexpr Value TempoSwing = 2 * Eval::Tempo;

// Quiescence futility: a capture is tried only if the captured piece could
// lift the stand-pat score past alpha.
constexpr Value QsFutilityMargin = 155;
constexpr int QsFutilityMoveLimit = 2;  // non-checking captures beyond the second are skipped

// Near-root history: a deep node on the principal variation rewards the move
// that led to it.
constexpr Depth NearRootHistoryMinDepth = 13;
constexpr int NearRootHistoryMaxPly = 4;
constexpr Depth near_root_bonus_depth(Depth d) { return d - 5; }

// ttHitRate: a running average of table hits at the scale 1024 * 4096.
constexpr uint64_t HitRateScale = 1024 * 4096;
constexpr uint64_t next_hit_rate(uint64_t rate, bool hit) { return 1024 * hit + rate * 4095 / 4096; }

// A stored move that fails high penalises the parent's move when that was one
// of the parent's first few tries.
constexpr int EarlyParentMoves = 3;

// Transposition cutoff: near the fifty-move limit a stored score may no longer hold.
constexpr int TtCutoffRule50Limit = 90;

// Tablebases: a proven result is stored this much deeper than the node.
constexpr Depth TablebaseDepthBonus = 6;

// Evaluation swing: a quiet move that turned the evaluation against its mover
// was a bad idea, one that turned it in its favour a good one.
constexpr int eval_swing_bonus(Depth d, Value parentStaticValue, Value staticValue) {
  return std::clamp(-4 * d * (parentStaticValue + staticValue - TempoSwing), -1000, 1000);
}

// A principal node without a table move is searched shallower first.
constexpr Depth PvNoTtMoveMinDepth = 6;
constexpr Depth PvNoTtMoveReduction = 2;

// Futility pruning of the node: an evaluation far enough above beta fails high.
constexpr Depth FutilityDepthLimit = 9;  // only below this depth
constexpr Value futility_margin(Depth d, bool improving) { return 234 * (d - improving); }

// Null move: if passing still fails high, a real move will too.
constexpr int NullMoveParentHistoryLimit = 22660;
constexpr Value null_move_threshold(Value beta, Depth d, bool improving, bool onPvPath) {
  return beta - 24 * d - 34 * improving + 162 * onPvPath + 159;
}
constexpr Depth null_move_reduction(Depth d, Value eval, Value beta) {
  return (1062 + 68 * d) / 256 + std::min((eval - beta) / 190, 3);
}
constexpr Depth NullVerifyMinDepth = 14;  // a cutoff from this depth on is verified
constexpr int null_verify_ply(int ply, Depth reducedDepth) { return ply + 3 * reducedDepth / 4; }

// ProbCut: a capture that beats beta by a margin in a shallow search most
// likely beats it in a full one.
constexpr Depth ProbCutMinDepth = 5;
constexpr Value probcut_beta(Value beta, bool improving) { return beta + 209 - 44 * improving; }
constexpr Depth ProbCutReduction = 4;      // depth of the verifying search below the node's
constexpr Depth ProbCutTtDepthMargin = 3;  // a record this much shallower decides instead
constexpr int probcut_move_limit(bool cutNode) { return 2 + 2 * cutNode; }

// A principal node whose stored upper bound lies not far above alpha will
// likely fail low, and its late moves lose their principal-variation bonus.
constexpr Value likely_fail_low_margin(Depth d) { return 200 + 100 * d; }

// Move count pruning: after this many moves the quiet ones are no longer generated.
constexpr int move_count_limit(bool improving, Depth d) { return improving ? 3 + d * d : (3 + d * d) / 2; }

// Pruning of quiet moves at shallow depth: bad follow-up history, futility
// of the evaluation plus a margin, a static exchange losing too much.
constexpr Depth followup_pruning_depth(bool promisingParent) { return promisingParent ? 5 : 4; }
constexpr Depth MoveFutilityMaxDepth = 6;  // of the reduced depth
constexpr Value move_futility_margin(Depth lmrDepth) { return 174 + 157 * lmrDepth; }
constexpr int MoveFutilityHistoryLimit = 26237;
constexpr Value quiet_see_threshold(Depth lmrDepth) {
  return -(30 - std::min(lmrDepth, 18)) * lmrDepth * lmrDepth;
}

// Pruning of captures at shallow depth: bad capture history, or a static
// exchange losing more than the depth allows.
constexpr Value capture_see_threshold(Depth d) { return -218 * d; }

// Singular extension: the table move is much better than every other move.
constexpr Depth SingularMinDepth = 7;
constexpr Depth SingularTtDepthMargin = 3;  // the record may be this much shallower
constexpr Value singular_beta(Value ttValue, Depth d, bool formerPv) { return ttValue - (4 + formerPv) * d / 2; }
constexpr Depth singular_search_depth(Depth d, bool formerPv) { return (d - 1 + 3 * formerPv) / 2; }
constexpr Depth singular_recheck_depth(Depth d) { return (d + 3) / 2; }

// Last-capture extension: the previous move took a piece and little material is left.
constexpr Value LastCaptureMaterial = 2 * RookValueMg;

// Late-move reductions: later moves are searched shallower first. The table
// Reductions[i] = (ReductionBase + ReductionThreadFactor * ln threads) *
// ln(i + ReductionLogFactor * ln i); a reduction is (Reductions[depth] *
// Reductions[move number] + ReductionRounding) / 1024 plies, one more when not
// improving and the product exceeds ReductionUnimprovingLimit.
constexpr double ReductionBase = 21.3;
constexpr double ReductionThreadFactor = 2;
constexpr double ReductionLogFactor = 0.25;
constexpr int ReductionRounding = 503;
constexpr int ReductionUnimprovingLimit = 915;
constexpr Depth LmrMinDepth = 3;
constexpr int unreduced_moves(bool rootNode) { return 1 + 2 * rootNode; }  // the first moves keep their depth
constexpr int LmrCaptureHistoryLimit = 4506;
constexpr uint64_t HitRateLow = HitRateScale * 432 / 1024;   // below it every late move is reduced
constexpr uint64_t HitRateHigh = HitRateScale * 537 / 1024;  // above it one ply less
constexpr Depth LmrStableIterationDepth = 10;  // past it a stable best move earns one ply more
constexpr int LmrStableMoveSwitches = 2;
constexpr int LmrBusyParentMoves = 13;  // a parent past this many moves earns one ply less
constexpr int LmrFailHighDivisor = 512;
constexpr Value lmr_capture_margin(Depth d) { return 210 * d; }

// History in late-move reductions: the move's history sum against its parent's,
// then a ply per share of it.
constexpr int HistoryScoreOffset = 5337;
constexpr int HistoryGoodMove = -89, HistoryBadParent = -116;  // good after bad: one ply less
constexpr int HistoryGoodParent = -112, HistoryBadMove = -100;  // bad after good: one ply more
constexpr int HistoryReductionDivisor = 14382;
constexpr int InCheckHistoryOffset = 4341;
constexpr int InCheckHistoryReductionDivisor = 16384;

// After the move loop: a node that refuted everything rewards the move that
// led to it from this depth on (always in a principal node), and the
// principal-variation flag follows the children only above PvFlagDepth.
constexpr Depth PriorMoveRewardMinDepth = 3;
constexpr Depth PvFlagDepth = 3;

}  // namespace Search
