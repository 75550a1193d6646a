// The time plan: a share of the remaining time (with the increments still to
// come) for this move, larger early in a game, capped by a hard limit.
#include "search/timeman.h"

#include <algorithm>
#include <cmath>

#include "base/platform.h"
#include "search/settings.h"
#include "search/thread.h"

TimeManager Time;

TimePoint now() { return Platform::monotonic_ms(); }

namespace {

constexpr int HorizonMoves = 50;  // moves assumed left when no control is given
// Clock quantities (milliseconds, or nodes when nodes stand for time) are
// held within this bound, over two thousand years of milliseconds, before
// any arithmetic: the plan then cannot overflow, nor can the node budget
// that later searches draw on.
constexpr int64_t MaxPlanQuantity = int64_t(1) << 46;

int64_t held(int64_t v, int64_t bound = MaxPlanQuantity) { return std::clamp(v, -bound, bound); }

}  // namespace

TimeSettings TimeSettings::from_options() {
  TimeSettings s;
  s.minThinkingTime = Search::settings.minThinkingTime;
  s.moveOverhead = Search::settings.moveOverhead;
  s.slowMover = Search::settings.slowMover;
  s.nodesTime = Search::settings.nodesTime;
  s.ponder = Search::settings.ponder;
  return s;
}

void TimeManager::plan(Search::LimitsType& limits, Color us, int ply, const TimeSettings& settings) {
  if (settings.nodesTime) {
    const int64_t perMs = settings.nodesTime;
    if (nodeBudget == 0) nodeBudget = held(limits.time[us], MaxPlanQuantity / perMs) * perMs;
    limits.time[us] = nodeBudget = held(nodeBudget);
    limits.inc[us] = held(limits.inc[us], MaxPlanQuantity / perMs) * perMs;
    limits.nodesPerMs = perMs;
  }

  startTime = limits.startTime;

  const int64_t time = held(limits.time[us]);
  const int64_t inc = held(limits.inc[us]);
  // A negative count names no time control: it plans like sudden death.
  const int movesToGo = std::max(limits.movestogo, 0);
  const int mtg = movesToGo ? std::min(movesToGo, HorizonMoves) : HorizonMoves;

  int64_t timeLeft =
      std::max<int64_t>(1, time + inc * (mtg - 1) - settings.moveOverhead * (2 + mtg));
  // Scaled down, the last millisecond stays: the shares below divide by it.
  timeLeft = std::max<int64_t>(1, settings.slowMover * timeLeft / 100);

  double optScale, maxScale;
  if (movesToGo == 0) {
    optScale = std::min(0.0084 + std::sqrt(ply + 3.0) * 0.0042, 0.2 * time / double(timeLeft));
    maxScale = std::min(7.0, 4.0 + ply / 12.0);
  } else {
    optScale = std::min((0.8 + ply / 128.0) / mtg, 0.8 * time / double(timeLeft));
    maxScale = std::min(6.3, 1.5 + 0.11 * mtg);
  }

  optimumTime = std::max(settings.minThinkingTime, TimePoint(optScale * timeLeft));
  maximumTime = TimePoint(std::min(0.8 * time - settings.moveOverhead, maxScale * optimumTime));

  if (settings.ponder) optimumTime += optimumTime / 4;
}

TimePoint TimeManager::elapsed() const {
  return Search::Limits.nodesPerMs ? TimePoint(Threads.total_nodes()) : now() - startTime;
}
