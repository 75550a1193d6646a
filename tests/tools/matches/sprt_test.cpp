// The gate's sequential probability ratio test against values worked out by
// hand. With bounds [0, 5] Elo the pair scores expected are s0 = 1/2 and
// s1 = 1 / (1 + 10^(-5/400)) = 0.507195. Where the pairs all have one
// result, the distribution of greatest likelihood with expectation s puts
// the rest of its weight on the far end: all 2-0 pairs give p = s, so
// LLR = n log(s1 / s0); all 0-2 pairs n log((1 - s1) / (1 - s0)); all drawn
// pairs (1-1) p = 2 (1 - s), so LLR = n log(2 (1 - s1)) = -0.014495 n. Pairs
// of 1/2-3/2 and 3/2-1/2 alone fix p(3/4) = 2 s - 1/2, so 10 and 30 of them
// give 10 log(0.971220) + 30 log(1.028780) = 0.5592.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;

struct SprtRun {
  std::string out;
  int status;
};

SprtRun run_sprt(const std::string& settings, const std::vector<std::string>& logs) {
  const zelun_test::ScratchDir dir("sprt");
  const std::string tools = std::string(ZELUN_SOURCE_DIR) + "/tools/matches/";
  std::string command = "awk " + settings + " -f " + tools + "game_pairs.awk -f " + tools + "sprt.awk";
  for (size_t i = 0; i < logs.size(); ++i) {
    const fs::path file = dir.path / ("match-" + std::to_string(i));
    std::ofstream(file) << logs[i];
    command += ' ' + file.string();
  }
  const fs::path out = dir.path / "out";
  const int status = zelun_test::exit_status(command + " < /dev/null", out.string());
  return SprtRun{zelun_test::slurp(out), status};
}

// A runner log of whole pairs: counts[k] pairs in which the first engine
// scored k half points, the first game of each with the first engine White.
std::string pairs_log(const std::array<int, 5>& counts) {
  static const char* const games[5][2] = {
      {"0-1", "1-0"}, {"0-1", "1/2-1/2"}, {"1/2-1/2", "1/2-1/2"}, {"1-0", "1/2-1/2"}, {"1-0", "0-1"}};
  std::string log;
  int game = 0;
  for (int k = 0; k < 5; ++k)
    for (int i = 0; i < counts[k]; ++i) {
      log += "Finished game " + std::to_string(++game) + " (candidate vs opponent): " + games[k][0] + " {x}  [1/2] 0-0-0\n";
      log += "Finished game " + std::to_string(++game) + " (opponent vs candidate): " + games[k][1] + " {x}  [1/2] 0-0-0\n";
    }
  return log;
}

std::string line(const std::string& llr, const std::string& rest) {
  return "LLR " + llr + " (-2.94, 2.94) [0, 5] after " + rest + " Elo\n";
}

TEST(Sprt, GivesTheLogLikelihoodRatioWorkedOutByHand) {
  const struct {
    std::array<int, 5> pairs;
    std::string out;
    int status;
  } cases[] = {
      {{0, 0, 0, 0, 0}, line("0.00", "0 games: 0-0-0, +0.0 +/- 0.0") + "continue\n", 3},
      {{0, 0, 100, 0, 0}, line("-1.45", "200 games: 0-0-200, +0.0 +/- 0.0") + "continue\n", 3},
      // 250 drawn pairs: -3.62, below log(0.05 / 0.95) = -2.94.
      {{0, 0, 250, 0, 0}, line("-3.62", "500 games: 0-0-500, +0.0 +/- 0.0") + "H0 accepted\n", 1},
      {{0, 0, 0, 0, 100}, line("1.43", "200 games: 200-0-0, +1600.0 +/- 0.0") + "continue\n", 3},
      {{100, 0, 0, 0, 0}, line("-1.45", "200 games: 0-200-0, -1600.0 +/- 0.0") + "continue\n", 3},
      {{0, 10, 0, 30, 0}, line("0.56", "80 games: 30-10-40, +88.7 +/- 50.1") + "continue\n", 3},
      // Seven times as many: 3.91, above log(0.95 / 0.05) = 2.94.
      {{0, 70, 0, 210, 0}, line("3.91", "560 games: 210-70-280, +88.7 +/- 18.8") + "H1 accepted\n", 0},
  };
  for (const auto& c : cases) {
    const SprtRun run = run_sprt("", {pairs_log(c.pairs)});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status) << run.out;
  }
}

TEST(Sprt, TakesItsBoundsAndErrorRates) {
  // [-5, 0]: H1 (s1 = 1/2) fits 250 drawn pairs exactly, H0 (s0 = 0.492805)
  // gives them p = 2 s0, so LLR = -250 log(0.985610) = +3.62.
  EXPECT_EQ(run_sprt("-v elo0=-5 -v elo1=0", {pairs_log({0, 0, 250, 0, 0})}).out,
            "LLR 3.62 (-2.94, 2.94) [-5, 0] after 500 games: 0-0-500, +0.0 +/- 0.0 Elo\nH1 accepted\n");
  // alpha = beta = 0.2: bounds log(0.25) and log(4).
  EXPECT_EQ(run_sprt("-v alpha=0.2 -v beta=0.2", {pairs_log({0, 0, 100, 0, 0})}).out,
            "LLR -1.45 (-1.39, 1.39) [0, 5] after 200 games: 0-0-200, +0.0 +/- 0.0 Elo\nH0 accepted\n");
  for (const char* bad : {"-v elo0=5 -v elo1=0", "-v elo0=0 -v elo1=0", "-v alpha=0", "-v beta=0.5",
                          "-v alpha=abc", "-v elo1=5x"}) {
    const SprtRun run = run_sprt(bad, {pairs_log({0, 0, 1, 0, 0})});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.out, "sprt: needs elo0 < elo1 and alpha, beta between 0 and 0.5\n") << bad;
  }
}

// A running match: only pairs with both games finished count, in whatever
// order they finished, and the pairs of several logs add up.
TEST(Sprt, CountsTheFinishedPairsOfEveryLog) {
  const std::string running =
      "Finished game 2 (opponent vs candidate): 0-1 {adjudication: opponent resigns}  [1/8] 1-0-0\n"
      "Finished game 3 (candidate vs opponent): 1-0 {White mates}  [2/8] 2-0-0\n"
      "Finished game 1 (candidate vs opponent): 1-0 {adjudication: opponent resigns}  [3/8] 3-0-0\n"
      "Finished game 6 (opponent vs candidate): 1/2-1/2 {3-fold repetition}  [4/8] 3-0-1\n";
  EXPECT_EQ(run_sprt("", {running}).out, line("0.01", "2 games: 2-0-0, +1600.0 +/- 0.0") + "continue\n");
  EXPECT_EQ(run_sprt("", {running, pairs_log({0, 0, 0, 0, 99})}).out,
            line("1.43", "200 games: 200-0-0, +1600.0 +/- 0.0") + "continue\n");
}

}  // namespace
