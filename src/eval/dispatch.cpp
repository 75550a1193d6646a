// The per-position choice between the classical evaluation and the network,
// the damping by the fifty-move counter and the bound on the result.
#include "eval/dispatch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/position.h"
#include "eval/evaluate.h"
#include "eval/nnue/evaluate_nnue.h"

namespace Eval {

std::string eval_file_loaded = "None";

namespace {

constexpr int LargeImbalanceBase = 682;
constexpr int FallbackThreshold = 176;
constexpr int OccasionalImbalance = 32;
constexpr uint64_t OccasionalMask = 11;  // about one node in eight
constexpr Value LowMaterialLimit = 2552;
constexpr Value EvaluationBound = TablebaseWinBound - 1;

// The searching thread's node count: a cheap, thread-local pseudo-random bit source.
uint64_t node_count(const Position& pos) {
  const ThreadContext* th = pos.this_thread();
  return th ? th->nodes.load(std::memory_order_relaxed) : 0;
}

// The fifty-move counter as the dispatch scales by it. From 100 on the
// damping leaves nothing of any value, so a set-up position's larger counter
// is held there and the scales built on it cannot overflow.
int damping_counter(const Position& pos) { return std::min(pos.rule50_count(), 100); }

}  // namespace

bool large_imbalance(int psq, Value nonPawnMaterial, int rule50) {
  return psq * 16 > (LargeImbalanceBase + nonPawnMaterial / 64) * (16 + rule50);
}

bool strong_classical(Value nonPawnMaterial, int pawns) {
  return nonPawnMaterial < LowMaterialLimit && pawns < 2;
}

bool close_verdict(Value v, int rule50) { return std::abs(v) * 16 < FallbackThreshold * (16 + rule50); }

bool classical_only(const Position& pos) {
  return strong_classical(pos.non_pawn_material(), pos.count(Pawn)) ||
         large_imbalance(std::abs(eg_value(pos.psq_score())), pos.non_pawn_material(), damping_counter(pos));
}

Value adjusted_network_value(const Position& pos) {
  const int scale = network_scale(pos.non_pawn_material(), pos.count(Pawn), damping_counter(pos));
  return NNUE::evaluate(pos) * scale / 1024 + Tempo;
}

Value network_choice(const Position& pos, ClassicalEvaluation classical) {
  const int psq = std::abs(eg_value(pos.psq_score()));
  const int rule50 = damping_counter(pos);
  const int r50 = 16 + rule50;
  const int npm = pos.non_pawn_material();
  const bool largeImbalance = large_imbalance(psq, npm, rule50);
  const bool classicalChoice =
      largeImbalance || (psq >= OccasionalImbalance && (node_count(pos) & OccasionalMask) == 0);
  const bool strongClassical = strong_classical(npm, pos.count(Pawn));

  Value v = classicalChoice || strongClassical ? classical(pos) : adjusted_network_value(pos);

  // A classical verdict of a lopsided position that turns out close, or a
  // drawish opposite-bishop ending, is better judged by the network.
  if (largeImbalance && !strongClassical) {
    const bool close = close_verdict(v, rule50);
    const bool drawishBishops = pos.opposite_bishops() &&
                                std::abs(v) * 16 < (LargeImbalanceBase + npm / 64) * r50 &&
                                (node_count(pos) & OccasionalMask) == 0;
    if (close || drawishBishops) v = adjusted_network_value(pos);
  }
  return v;
}

Value damped(const Position& pos, Value v) {
  // A set-up position may carry a counter beyond 100; damping then stops at
  // zero rather than turning the score's sign.
  v = v * (100 - damping_counter(pos)) / 100;
  return std::clamp(v, -EvaluationBound, EvaluationBound);
}

}  // namespace Eval
