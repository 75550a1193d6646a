// Time planning for one move: how long to think, and the hard limit.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "search/search.h"

using TimePoint = int64_t;  // milliseconds

// The monotonic clock in milliseconds.
TimePoint now();

// The settings the plan depends on; from_options takes them from the
// search's typed option values (search/settings.h).
struct TimeSettings {
  int64_t minThinkingTime = 0;
  int64_t moveOverhead = 10;
  int64_t slowMover = 100;
  int64_t nodesTime = 0;  // nodes per millisecond, 0 for the real clock
  bool ponder = false;

  static TimeSettings from_options();
};

// All quantities are milliseconds, or nodes when nodes stand for time.
class TimeManager {
 public:
  // Plans the move for side `us` at game ply `ply`; in nodes-as-time mode it
  // rewrites the clock fields of `limits` into node counts.
  void plan(Search::LimitsType& limits, Color us, int ply, const TimeSettings& settings);
  void plan(Search::LimitsType& limits, Color us, int ply) {
    plan(limits, us, ply, TimeSettings::from_options());
  }
  TimePoint elapsed() const;

  int64_t nodeBudget = 0;  // nodes left for the rest of the game
  TimePoint startTime = 0;
  TimePoint optimumTime = 0;
  TimePoint maximumTime = 0;
};

// The time plan of the running search, owned here: planned by the main thread
// at the start of each search; its node budget is reset by Search::clear.
extern TimeManager Time;
