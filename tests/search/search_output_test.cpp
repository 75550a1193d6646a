/*
 * Checks the text the engine prints for scores, win rates and search lines. The first tests call
 * the conversion functions with fixed numbers. The others share a fixture that searches the start
 * position to depth 4 and leaves its root moves in the main thread. They then call UCI::pv on
 * those moves, changing the window, the clock, an option or the stored scores to bring out one
 * part of the line. Thread, clock and hash table are global, so the order of search, change and
 * call matters.
 */
#include "search/search_output.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "search/search_test_support.h"
#include "search/tt.h"
#include "uci/uci.h"

namespace {

using namespace SearchTest;

TEST(SearchOutput, ScoreText) {
  const std::pair<Value, const char*> cases[] = {
      {0, "cp 0"},          {208, "cp 100"},           {-209, "cp -100"},       {-207, "cp -99"},
      {31753, "cp 15265"},  {31754, "mate 123"},       {mate_in(1), "mate 1"},  {mate_in(3), "mate 2"},
      {mate_in(4), "mate 2"}, {mated_in(2), "mate -1"}, {mated_in(0), "mate 0"}, {mated_in(3), "mate -1"},
      {-31754, "mate -123"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(UCI::value(v), text) << v;
}

TEST(SearchOutput, WinRateModel) {
  EXPECT_EQ(UCI::win_rate_model(0, 0), 106);
  EXPECT_EQ(UCI::win_rate_model(208, 0), 321);
  EXPECT_EQ(UCI::win_rate_model(-208, 0), 29);
  for (int ply : {0, 30, 100, 240, 400}) {
    // Rates are per mille and stop changing at ten pawns, 10 * 208 = 2080, so even a mate score
    // gives the same rate as that limit.
    EXPECT_EQ(UCI::win_rate_model(2080, ply), UCI::win_rate_model(5000, ply));
    EXPECT_EQ(UCI::win_rate_model(-2080, ply), UCI::win_rate_model(-MateValue, ply));
    // Rates are whole numbers, so two nearby scores may share one and equality has to pass.
    EXPECT_GE(UCI::win_rate_model(300, ply), UCI::win_rate_model(200, ply));
  }
  // Beyond ply 240 the model stays where it was.
  EXPECT_EQ(UCI::win_rate_model(150, 240), UCI::win_rate_model(150, 500));
}

TEST(SearchOutput, WdlText) {
  EXPECT_EQ(UCI::wdl(0, 0), " wdl 106 788 106");
  // The loss share is the win rate of the negated score, 29 for -208, and the draw share is what
  // remains: 1000 - 321 - 29 = 650.
  EXPECT_EQ(UCI::wdl(208, 0), " wdl 321 650 29");
  for (int ply : {0, 17, 60, 300}) {
    std::string t = UCI::wdl(0, ply);
    std::istringstream is(t);
    std::string word;
    int w, d, l;
    is >> word >> w >> d >> l;
    EXPECT_EQ(w, l) << t;
    EXPECT_EQ(w + d + l, 1000);
  }
}

class InfoLines : public ::testing::Test {
 protected:
  void SetUp() override {
    init_engine();
    UCI::new_game();
    last = go_depth(StartFEN, 4);
  }
  SearchResult last;
};

TEST_F(InfoLines, BoundsAreMarkedOnTheCurrentLineOnly) {
  Thread* th = Threads.main();
  th->pvIndex = 0;  // the line being searched
  const Value score = th->rootMoveList[0].score;
  // A score strictly inside the window is exact. The next two checks put it right on beta and then
  // on alpha, which already counts as a bound.
  const std::string exact = UCI::pv(th->rootPosition, 4, score - 10, score + 10);
  EXPECT_EQ(exact.find("bound"), std::string::npos);
  EXPECT_NE(UCI::pv(th->rootPosition, 4, score - 20, score).find(" score " + UCI::value(score) + " lowerbound nodes"),
            std::string::npos);
  EXPECT_NE(UCI::pv(th->rootPosition, 4, score, score + 20).find(" upperbound nodes"), std::string::npos);
}

TEST_F(InfoLines, TheFillRateAppearsAfterOneSecond) {
  Thread* th = Threads.main();
  EXPECT_EQ(last.output.find("hashfull"), std::string::npos);
  const TimePoint started = Time.startTime;
  // Moving the start back 1500 ms makes the search look that old without waiting. The old value is
  // put back right after the call because the clock is shared.
  Time.startTime = now() - 1500;
  const std::string line = UCI::pv(th->rootPosition, 4, -InfiniteValue, InfiniteValue);
  Time.startTime = started;
  const std::regex shape(
      "info depth 4 seldepth [0-9]+ multipv 1 score cp -?[0-9]+ nodes ([0-9]+) nps ([0-9]+) hashfull ([0-9]+)"
      " tbhits 0 time ([0-9]+) pv( [a-h][1-8][a-h][1-8])+");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
  const uint64_t nodes = std::stoull(m[1]), time = std::stoull(m[4]);
  EXPECT_EQ(nodes, Threads.total_nodes());
  EXPECT_GE(time, 1501u);
  // The speed uses the printed time, which is the elapsed time plus one, so the division can be
  // repeated exactly from the fields of the line.
  EXPECT_EQ(std::stoull(m[2]), nodes * 1000 / time);
  EXPECT_EQ(std::stoi(m[3]), TT.hashfull());
}

TEST_F(InfoLines, WinDrawLossFollowsTheScoreWhenAskedFor) {
  ScopedOption wdl("ShowWDL", "true");
  Thread* th = Threads.main();
  const Value score = th->rootMoveList[0].score;
  const std::string line = UCI::pv(th->rootPosition, 4, -InfiniteValue, InfiniteValue);
  EXPECT_NE(line.find(" score " + UCI::value(score) + UCI::wdl(score, 0) + " nodes "), std::string::npos) << line;
}

TEST_F(InfoLines, MultiPvLinesAreSeparatedNotEnded) {
  ScopedOption multiPV("MultiPV", "3");
  SearchResult r = go_depth(StartFEN, 3);
  Thread* th = Threads.main();
  const std::string text = UCI::pv(th->rootPosition, 3, -InfiniteValue, InfiniteValue);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find(" multipv 3 "), std::string::npos);
  // Only the first line is shown at depth 1 before the others are searched.
  for (size_t i = 1; i < th->rootMoveList.size(); ++i) th->rootMoveList[i].score = -InfiniteValue;
  const std::string first = UCI::pv(th->rootPosition, 1, -InfiniteValue, InfiniteValue);
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 0) << first;
  // Deeper, a line not yet searched shows the previous depth and score.
  const std::string later = UCI::pv(th->rootPosition, 5, -InfiniteValue, InfiniteValue);
  // The call passes depth 5, so a line with depth 4 can only come from a move whose score was
  // reset above.
  EXPECT_NE(later.find("info depth 4 seldepth"), std::string::npos) << later;
}

}  // namespace
