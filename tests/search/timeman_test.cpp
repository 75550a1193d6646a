#include "search/timeman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "search/thread.h"

namespace {

struct PlanCase {
  const char* name;
  int64_t time, inc;
  int movestogo, ply;
  TimeSettings settings;
  TimePoint optimum, maximum;
};

TimeSettings defaults() { return TimeSettings{}; }
TimeSettings pondering() {
  TimeSettings s;
  s.ponder = true;
  return s;
}
TimeSettings slow(int64_t slowMover, int64_t minThinking) {
  TimeSettings s;
  s.slowMover = slowMover;
  s.minThinkingTime = minThinking;
  return s;
}

// A failing case names itself and its clock, not its bytes.
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name << ": " << c.time << "+" << c.inc << " ms, " << c.movestogo << " to go, ply " << c.ply;
}

class TimePlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(TimePlan, GivesOptimumAndMaximum) {
  const PlanCase& c = GetParam();
  Search::LimitsType limits;
  limits.time[White] = c.time;
  limits.inc[White] = c.inc;
  limits.movestogo = c.movestogo;
  limits.startTime = 12345;
  TimeManager tm;
  tm.plan(limits, White, c.ply, c.settings);
  EXPECT_EQ(tm.optimumTime, c.optimum);
  EXPECT_EQ(tm.maximumTime, c.maximum);
  EXPECT_EQ(tm.startTime, 12345);
  EXPECT_EQ(limits.nodesPerMs, 0);
}

// 60000 ms sudden death at ply 0: time left 59480, optimum scale 0.015675.
// One move to go with 1000 ms: time left 970, scale 0.8, maximum scale 1.61.
// Forty moves to go at ply 40 with 100 s and 1 s increments: time left
// 100000 + 39000 - 420 = 138580, scale (0.8 + 40/128) / 40, maximum scale 5.9.
// "Slow Mover" 25 leaves a quarter of the time (optimum 233), and the minimum
// thinking time lifts the optimum to 500.
INSTANTIATE_TEST_SUITE_P(
    Examples, TimePlan,
    ::testing::Values(PlanCase{"SuddenDeath", 60000, 0, 0, 0, defaults(), 932, 3728},
                      PlanCase{"OneMoveToGo", 1000, 0, 1, 0, defaults(), 776, 790},
                      PlanCase{"PonderAddsAQuarter", 60000, 0, 0, 0, pondering(), 1165, 3728},
                      PlanCase{"MovesToGoWithIncrement", 100000, 1000, 40, 40, defaults(), 3854, 22738},
                      PlanCase{"MinimumThinkingTime", 60000, 0, 0, 0, slow(25, 500), 500, 2000}),
    [](const ::testing::TestParamInfo<PlanCase>& p) { return std::string(p.param.name); });

TEST(TimePlan, UsesOnlyTheSideToMove) {
  Search::LimitsType limits;
  limits.time[White] = 1;
  limits.time[Black] = 60000;
  TimeManager tm;
  tm.plan(limits, Black, 1, defaults());
  Search::LimitsType mirrored;
  mirrored.time[White] = 60000;
  TimeManager reference;
  reference.plan(mirrored, White, 1, defaults());
  EXPECT_EQ(tm.optimumTime, reference.optimumTime);
  EXPECT_EQ(tm.maximumTime, reference.maximumTime);
}

TEST(TimePlan, MovesToGoBeyondFiftyCountsAsFifty) {
  Search::LimitsType far, fifty;
  far.time[White] = fifty.time[White] = 300000;
  far.movestogo = 80;
  fifty.movestogo = 50;
  TimeManager a, b;
  a.plan(far, White, 10, defaults());
  b.plan(fifty, White, 10, defaults());
  EXPECT_EQ(a.optimumTime, b.optimumTime);
  EXPECT_EQ(a.maximumTime, b.maximumTime);
}

TEST(TimePlan, NodesAsTimeKeepsABudgetAcrossMoves) {
  TimeSettings s;
  s.nodesTime = 100;
  TimeManager tm;

  Search::LimitsType first;
  first.time[White] = 60000;
  first.inc[White] = 50;
  tm.plan(first, White, 0, s);
  EXPECT_EQ(tm.nodeBudget, 6000000);
  EXPECT_EQ(first.time[White], 6000000);
  EXPECT_EQ(first.inc[White], 5000);
  EXPECT_EQ(first.nodesPerMs, 100);
  EXPECT_GT(tm.optimumTime, 0);

  // Later moves take the clock from the budget, whatever the interface says.
  tm.nodeBudget = 123456;
  Search::LimitsType second;
  second.time[White] = 60000;
  tm.plan(second, White, 2, s);
  EXPECT_EQ(second.time[White], 123456);
}

TEST(TimePlan, NoClockLeavesNothingToPlanWith) {
  Search::LimitsType limits;
  TimeManager tm;
  tm.plan(limits, White, 0, defaults());
  EXPECT_EQ(tm.optimumTime, 0);
  EXPECT_LT(tm.maximumTime, 0);
}

// Clock fields and move counts at the edge of their types, as a "go" command
// may carry them: the plan stays within the clock (in nodes when nodes stand
// for time) and still gives the move some time, as does the next move's plan
// from the budget left.
TEST(TimePlan, ExtremeClocksStayWithinTheClock) {
  struct Case {
    const char* name;
    int64_t time, inc;
    int movestogo;
    int64_t nodesTime;
  };
  constexpr int64_t Huge = std::numeric_limits<int64_t>::max();
  for (const Case& c : {Case{"MovesToGoAtTheMinimum", 1000, 0, std::numeric_limits<int>::min(), 0},
                        Case{"NegativeMovesToGo", 1000, 100, -1, 0},
                        Case{"LargestClockAndIncrement", Huge, Huge, 40, 0},
                        Case{"CenturiesUnderNodestime", 99999999999999, 99999999999999, 0, 10000},
                        Case{"LargestClockUnderNodestime", Huge, Huge, 10, 10000},
                        Case{"CenturyUnderNodestime", 3000000000000, 1, 0, 1000}}) {
    TimeSettings s;
    s.nodesTime = c.nodesTime;
    TimeManager tm;
    for (int move = 0; move < 2; ++move) {
      Search::LimitsType limits;
      limits.time[White] = c.time;
      limits.inc[White] = c.inc;
      limits.movestogo = c.movestogo;
      tm.plan(limits, White, 20 + 2 * move, s);
      const int64_t clock = limits.time[White];
      EXPECT_GT(tm.optimumTime, 0) << c.name << " move " << move;
      EXPECT_LE(tm.optimumTime, clock) << c.name << " move " << move;
      EXPECT_GT(tm.maximumTime, 0) << c.name << " move " << move;
      EXPECT_LE(tm.maximumTime, clock) << c.name << " move " << move;
      if (c.nodesTime) tm.nodeBudget += limits.inc[White] - tm.optimumTime;  // as a search that used its plan
    }
  }
}

// A slow mover scales a last millisecond down to nothing; a clock at or
// below zero then divided by it gave a share of minus infinity and a NaN
// time (caught by the sanitizer build). The plan is no time at all instead.
TEST(TimePlan, SlowMoverOnAnEmptyClockPlansNoTime) {
  for (const int64_t time : {int64_t(-100), int64_t(0), int64_t(1)})
    for (const int movestogo : {0, 5}) {
      Search::LimitsType limits;
      limits.time[White] = time;
      limits.movestogo = movestogo;
      TimeManager tm;
      tm.plan(limits, White, 10, slow(50, 0));
      EXPECT_EQ(tm.optimumTime, 0) << time << " " << movestogo;
      EXPECT_LE(tm.maximumTime, 0) << time << " " << movestogo;
    }
}

TEST(Clock, IsMonotonic) {
  const TimePoint a = now();
  const TimePoint b = now();
  EXPECT_LE(a, b);
}

}  // namespace

namespace {

// The main thread's time decisions, taken on an idle pool with a search state
// filled in by hand; elapsed times are set far from every threshold.
class TimeChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    Threads.set(1);
    mt = Threads.main();
    saved = Search::Limits;
    Search::Limits = Search::LimitsType{};
    Threads.stopFlag = false;
    Threads.deepenFlag = true;
    mt->stopAtPonderhit = false;
    mt->pondering = false;
    mt->lastBestScore = 0;
    std::fill(std::begin(mt->recentScores), std::end(mt->recentScores), 0);
    mt->lastTimeReduction = 1.0;
    mt->finishedDepth = 10;
    mt->nodes = 0;
    mt->bestMoveSwitches = 0;
    root_moves(2);
  }
  void TearDown() override {
    Search::Limits = saved;
    Threads.stopFlag = false;
  }

  void root_moves(int n) {
    mt->rootMoveList.clear();
    for (int i = 1; i <= n; ++i) mt->rootMoveList.emplace_back(Move(i));
  }
  void clock(TimePoint optimum, TimePoint elapsed) {
    Search::Limits.time[White] = Search::Limits.time[Black] = 600000;
    Time.optimumTime = optimum;
    Time.maximumTime = 10 * optimum;
    Time.startTime = now() - elapsed;
  }
  // The iteration check with a best move found at depth 0 (time reduction 1.92).
  // Planned time: optimum * 0.5 * (2.47 / (2.32 * 1.92)) * instability.
  void iteration_done(double& changes) {
    double timeReduction = 1;
    mt->check_iteration_time(0, 0, 0, changes, timeReduction);
    EXPECT_EQ(timeReduction, 1.92);
  }
  void iteration_done() {
    double changes = 0;
    iteration_done(changes);
  }

  MainThread* mt = nullptr;
  Search::LimitsType saved;
};

TEST_F(TimeChecks, SingleLegalMoveGetsHalfASecond) {
  root_moves(1);
  clock(100000, 600);
  iteration_done();
  EXPECT_TRUE(Threads.stopFlag);
}

TEST_F(TimeChecks, EarlyInThePlanTheSearchDeepens) {
  clock(100000, 600);
  iteration_done();
  EXPECT_FALSE(Threads.stopFlag);
  EXPECT_TRUE(Threads.deepenFlag);
}

TEST_F(TimeChecks, PastMostOfThePlanItStopsDeepening) {
  clock(20000, 4000);  // planned about 5545
  iteration_done();
  EXPECT_FALSE(Threads.stopFlag);
  EXPECT_FALSE(Threads.deepenFlag);
}

TEST_F(TimeChecks, BestMoveChangesStretchThePlan) {
  clock(20000, 8000);
  mt->bestMoveSwitches = 3;
  double changes = 0;
  iteration_done(changes);  // seven times the plan: about 38800
  EXPECT_EQ(changes, 3.0);
  EXPECT_EQ(mt->bestMoveSwitches, 0u);
  EXPECT_FALSE(Threads.stopFlag);
  iteration_done(changes);  // the count halves every iteration
  EXPECT_EQ(changes, 1.5);
}

TEST_F(TimeChecks, PonderingPastThePlanWaitsForThePonderHit) {
  clock(2000, 3000);
  mt->pondering = true;
  iteration_done();
  EXPECT_FALSE(Threads.stopFlag);
  EXPECT_TRUE(mt->stopAtPonderhit);

  mt->checkCountdown = 0;
  mt->check_time();
  EXPECT_FALSE(Threads.stopFlag);  // never by time while pondering
  mt->pondering = false;            // ponder hit
  mt->checkCountdown = 0;
  mt->check_time();
  EXPECT_TRUE(Threads.stopFlag);
}

TEST_F(TimeChecks, WithoutAClockOnlyTheChangesDecay) {
  double changes = 4;
  double timeReduction = 1;
  mt->check_iteration_time(0, 0, 0, changes, timeReduction);
  EXPECT_EQ(changes, 2.0);
  EXPECT_EQ(timeReduction, 1.0);
  EXPECT_FALSE(Threads.stopFlag);
}

TEST_F(TimeChecks, NodeLimitIsCheckedAtEveryNodeWhenSmall) {
  Search::Limits.nodes = 1000;
  mt->checkCountdown = 0;
  mt->nodes = 999;
  mt->check_time();
  EXPECT_EQ(mt->checkCountdown, 0);
  EXPECT_FALSE(Threads.stopFlag);
  mt->nodes = 1000;
  mt->check_time();
  EXPECT_TRUE(Threads.stopFlag);
}

TEST_F(TimeChecks, ClockIsReadEveryThousandAndTwentyFourNodes) {
  Search::Limits.movetime = 100;
  Time.startTime = now() - 5000;
  mt->checkCountdown = 2;
  mt->check_time();
  EXPECT_FALSE(Threads.stopFlag);  // not yet due
  mt->check_time();
  EXPECT_TRUE(Threads.stopFlag);
  EXPECT_EQ(mt->checkCountdown, 1024);
}

TEST_F(TimeChecks, HardLimitStopsAClockSearch) {
  clock(1000, 500);
  Time.maximumTime = 100000;
  mt->checkCountdown = 0;
  mt->check_time();
  EXPECT_FALSE(Threads.stopFlag);
  Time.maximumTime = 400;
  mt->checkCountdown = 0;
  mt->check_time();
  EXPECT_TRUE(Threads.stopFlag);
}

}  // namespace
