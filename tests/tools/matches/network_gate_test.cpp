// The gate's result: match runner logs added up from their game pairs. The
// single-match case must give the runner's own figures for that match; a
// match without its summary counts its finished pairs and never passes. And
// the faults the runner counted: only "bestmove (none)" answers from an
// opening without a move leave a match run cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;

struct GateRun {
  std::string out;
  int status;
};

GateRun run_awk(const std::string& script, const std::vector<std::string>& logs) {
  const zelun_test::ScratchDir dir("gate");
  std::string command = "awk -f " + std::string(ZELUN_SOURCE_DIR) + "/tools/matches/" + script;
  for (size_t i = 0; i < logs.size(); ++i) {
    const fs::path file = dir.path / ("match-" + std::to_string(i));
    std::ofstream(file) << logs[i];
    command += ' ';
    command += file.string();
  }
  const fs::path out = dir.path / "out";
  const int status = zelun_test::exit_status(command + " < /dev/null", out.string());
  return GateRun{zelun_test::slurp(out), status};
}

// The tail of a runner log, with the lines the gate reads.
std::string log(const std::string& score, const std::string& pairs) {
  std::string s = "Finished game 1 (candidate vs opponent): 1-0\n";
  s += "Score of candidate vs opponent: " + score + "\n";
  s += "Elo difference: (the runner's figure)\n";
  if (!pairs.empty()) s += "Ptnml(0-2): [" + pairs + "]\n";
  s += "candidate: time losses 0, illegal moves 0, crashes 0, no answer 0\n";
  return s;
}

// A match still running: its game lines in the order the games finished.
const char* const unfinished_log =
    "Finished game 2 (opponent vs candidate): 0-1 {adjudication: opponent resigns}  [1/8] 1-0-0\n"
    "Finished game 3 (candidate vs opponent): 1-0 {checkmate}  [2/8] 2-0-0\n"
    "Finished game 1 (candidate vs opponent): 1/2-1/2 {adjudication: draw}  [3/8] 2-0-1\n";

TEST(NetworkGate, AddsMatchesUpFromTheirGamePairs) {
  const std::string a = log("69 - 63 - 268  [0.507] 400", "2, 31, 130, 33, 4");
  const std::string b = log("67 - 51 - 282  [0.520] 400", "1, 30, 123, 44, 2");
  const struct {
    std::vector<std::string> logs;
    std::string out;
    int status;
  } cases[] = {
      {{a, b}, "together: 136-114-550 in 800 games, +9.6 +/- 11.2 Elo, LOS 95.3 %\npassed\n", 0},
      // The runner printed "+5.2 +/- 16.0, LOS: 73.9 %" for this match alone.
      {{a}, "together: 69-63-268 in 400 games, +5.2 +/- 16.0 Elo, LOS 73.9 %\nnot passed\n", 1},
      {{log("2 - 0 - 0  [1.000] 2", "0, 0, 0, 0, 1")},
       "together: 2-0-0 in 2 games, +1600.0 +/- 0.0 Elo, LOS 100.0 %\nnot passed: fewer than 400 games\n", 1},
      {{a, log("1 - 0 - 0  [1.000] 1", "")},
       "not passed: 401 games, of which 400 in colour-swapped pairs; a gate needs every game paired\n", 1},
      // Game 3's pair is unfinished: only the pair of games 1 and 2 counts.
      {{unfinished_log},
       "so far: 1-0-1 in 2 games, +190.8 +/- 0.0 Elo, LOS 100.0 %\nnot passed: a match has not finished\n", 1},
      {{a, b, unfinished_log},
       "so far: 137-114-551 in 802 games, +10.0 +/- 11.2 Elo, LOS 96.0 %\nnot passed: a match has not finished\n", 1},
      {{}, "not passed: 0 games, of which 0 in colour-swapped pairs; a gate needs every game paired\n", 1},
  };
  for (const auto& c : cases) {
    const GateRun run = run_awk("gate_result.awk", c.logs);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status) << run.out;
  }
}

// The pair that starts from 1. f3 e5 2. g4 Qh4#, and the runner's counts.
const char* const moveless_pair =
    "Finished game 917 (candidate vs opponent): 0-1 {candidate plays an illegal move (none)}  [911/1000] 1-0-0\n"
    "Finished game 918 (opponent vs candidate): 0-1 {opponent plays an illegal move (none)}  [912/1000] 2-0-0\n";

std::string counts(int candidate_illegal, int candidate_crashes, int opponent_illegal) {
  return "candidate: time losses 0, illegal moves " + std::to_string(candidate_illegal) + ", crashes " +
         std::to_string(candidate_crashes) + ", no answer 0\nopponent: time losses 0, illegal moves " +
         std::to_string(opponent_illegal) + ", crashes 0, no answer 0\n";
}

TEST(NetworkGate, CountsOnlyMovelessOpeningsAsClean) {
  const std::string illegal_move =
      "Finished game 5 (candidate vs opponent): 0-1 {candidate plays an illegal move e2e5}  [5/8] 1-0-0\n";
  const struct {
    std::string log;
    int status;
  } cases[] = {
      {std::string(moveless_pair) + counts(1, 0, 1), 0},
      {std::string(moveless_pair) + counts(1, 1, 1), 1},                 // and a crash
      {std::string(moveless_pair) + illegal_move + counts(2, 0, 1), 1},  // and a real illegal move
      {std::string(moveless_pair), 1},                                   // the runner printed no counts
      {counts(0, 0, 0), 1},                                              // a fault of some other kind
  };
  for (const auto& c : cases) {
    const GateRun run = run_awk("match_faults.awk", {c.log});
    EXPECT_EQ(run.status, c.status) << c.log;
    EXPECT_EQ(run.out, c.status == 0 ? "2 games from an opening without a move, counted as played\n" : "");
  }
}

}  // namespace
