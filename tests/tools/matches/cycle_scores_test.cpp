// The learning curve's score per cycle, read from a match runner log: the
// engine's points whichever colour it had, cycles by game number, and a
// cycle not played whole shown as such.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs the awk script on a small log written to a scratch directory, naming the engine, the games
// per cycle and the number of cycles, and gives back what it printed. The log is a temporary
// stream, closed at the end of its statement, so the text is on disk before awk opens it. The test
// below feeds it one log cut two ways, then an empty one.
std::string cycle_scores(const std::string& log, int per, int cycles) {
  const zelun_test::ScratchDir dir("cycles");
  const fs::path file = dir.path / "match.log", out = dir.path / "out";
  std::ofstream(file) << log;
  const std::string command = "awk -v engine=zelun -v per=" + std::to_string(per) + " -v cycles=" +
                              std::to_string(cycles) + " -f " + std::string(ZELUN_SOURCE_DIR) +
                              "/tools/matches/cycle_scores.awk " + file.string() + " < /dev/null";
  EXPECT_EQ(zelun_test::exit_status(command, out.string()), 0);
  return zelun_test::slurp(out);
}

TEST(CycleScores, CountTheEnginesPointsPerCycleWhateverItsColour) {
  const std::string log =
      "learning curve: ...\n"
      "Finished game 1 (zelun vs opponent): 1-0 {White mates}  [1/7] 1-0-0\n"
      "Finished game 2 (opponent vs zelun): 1-0 {White mates}  [2/7] 1-1-0\n"
      "Finished game 3 (zelun vs opponent): 1/2-1/2 {3-fold repetition}  [3/7] 1-1-1\n"
      "Finished game 4 (opponent vs zelun): 0-1 {adjudication: opponent resigns}  [4/7] 2-1-1\n"
      "Finished game 6 (opponent vs zelun): 1/2-1/2 {adjudication: draw}  [5/7] 2-1-2\n"
      "Finished game 5 (zelun vs opponent): 0-1 {Black mates}  [6/7] 2-2-2\n"
      "Finished game 7 (zelun vs opponent): 1-0 {White mates}  [7/7] 3-2-2\n"
      "Score of zelun vs opponent: 3 - 2 - 2  [0.571] 7\n";
  // Games 1 and 2 give 1 + 0, games 3 and 4 give 0.5 + 1, games 5 and 6 give 0 + 0.5 though game 6
  // finished first; game 7 alone does not fill a cycle.
  EXPECT_EQ(cycle_scores(log, 2, 4), "1.0 1.5 0.5 -\n");
  EXPECT_EQ(cycle_scores(log, 4, 2), "2.5 -\n");
  EXPECT_EQ(cycle_scores("", 32, 2), "- -\n");
}

}  // namespace
