// The Chess960 runner's summary must read as the shared match runner's does,
// figure for figure: the expected lines are what the shared runner prints for
// the same results (paired games give the margin from the pairs' spread,
// unpaired ones from the single results; infinite scores print as it prints
// them).
#include <gtest/gtest.h>

#include <string>

#include "matches/match_summary.h"

namespace {

using MatchSummary::Faults;
using MatchSummary::Tally;

TEST(MatchSummary, ReadsAsTheSharedRunnersFigureForFigure) {
  const struct {
    Tally tally;
    std::string lines;
  } cases[] = {
      {{69, 63, 268, {2, 31, 130, 33, 4}},
       "Score of nnue vs classical: 69 - 63 - 268  [0.507] 400\n"
       "Elo difference: 5.2 +/- 16.0, LOS: 73.9 %, DrawRatio: 67.0 %\nPtnml(0-2): [2, 31, 130, 33, 4]\n"},
      {{184, 87, 129, {9, 26, 64, 61, 40}},
       "Score of nnue vs classical: 184 - 87 - 129  [0.621] 400\n"
       "Elo difference: 86.0 +/- 27.9, LOS: 100.0 %, DrawRatio: 32.3 %\nPtnml(0-2): [9, 26, 64, 61, 40]\n"},
      // One game unpaired: the margin from the single results, no pairs line.
      {{1, 0, 0, {}},
       "Score of nnue vs classical: 1 - 0 - 0  [1.000] 1\nElo difference: Infinity +/- NaN, LOS: 100.0 %, DrawRatio: 0.0 %\n"},
      {{3, 1, 1, {0, 0, 1, 1, 0}},
       "Score of nnue vs classical: 3 - 1 - 1  [0.700] 5\n"
       "Elo difference: 147.2 +/- Infinity, LOS: 86.8 %, DrawRatio: 20.0 %\nPtnml(0-2): [0, 0, 1, 1, 0]\n"},
      // 1/32 and 6.25 %: halves of the last digit kept.
      {{0, 15, 1, {7, 1, 0, 0, 0}},
       "Score of nnue vs classical: 0 - 15 - 1  [0.031] 16\n"
       "Elo difference: -596.5 +/- Infinity, LOS: 0.0 %, DrawRatio: 6.3 %\nPtnml(0-2): [7, 1, 0, 0, 0]\n"},
      {{1, 1, 0, {0, 0, 1, 0, 0}},
       "Score of nnue vs classical: 1 - 1 - 0  [0.500] 2\n"
       "Elo difference: 0.0 +/- Infinity, LOS: 50.0 %, DrawRatio: 0.0 %\nPtnml(0-2): [0, 0, 1, 0, 0]\n"},
  };
  const std::string clean =
      "nnue: time losses 0, illegal moves 0, crashes 0, no answer 0\n"
      "classical: time losses 0, illegal moves 0, crashes 0, no answer 0\n";
  for (const auto& c : cases) EXPECT_EQ(MatchSummary::lines("nnue", "classical", c.tally, {}, {}), c.lines + clean);

  const std::string faults = MatchSummary::lines("a", "b", {1, 1, 0, {0, 0, 1, 0, 0}}, {1, 2, 3, 4}, {0, 0, 0, 5});
  EXPECT_NE(faults.find("\na: time losses 1, illegal moves 2, crashes 3, no answer 4\n"
                        "b: time losses 0, illegal moves 0, crashes 0, no answer 5\n"),
            std::string::npos)
      << faults;
}

TEST(MatchSummary, WritesNumbersAsTheSharedRunnerDoes) {
  const struct {
    double x;
    int digits;
    const char* text;
  } cases[] = {
      {0.0625, 3, "0.063"}, {0.25, 1, "0.3"},  {-0.25, 1, "-0.3"}, {1.005, 2, "1.00"},  // 1.005 is held as 1.00499...
      {-0.04, 1, "-0.0"},   {-0.0, 1, "0.0"},  {99.96, 1, "100.0"}, {0.5, 0, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchSummary::fixed(c.x, c.digits), c.text) << c.x;
}

}  // namespace
