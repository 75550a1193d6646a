// "go" end to end: every kind of limit gets exactly one legal best move, and
// searches that wait for the interface never answer before they are told.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "core/bitboard.h"
#include "core/position.h"
#include "uci/engine_process.h"
#include "uci/notation.h"

namespace {

using namespace std::chrono_literals;
using zelun_test::EngineProcess;

constexpr const char* Middlegame =
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16";

struct Answer {
  std::string best, ponder;
};

Answer parse_bestmove(const std::string& line) {
  std::istringstream is(line);
  std::string word;
  Answer a;
  is >> word >> a.best >> word >> a.ponder;
  return a;
}

// Checks the best move, and the ponder move after it, against the rules.
void expect_legal(const std::string& fen, const Answer& a) {
  static const bool ready = (Bitboards::init(), Position::init(), true);
  (void)ready;
  std::deque<StateInfo> states(2);
  Position pos;
  pos.set(fen, false, &states[0], nullptr);
  std::string best = a.best;
  const Move m = UCI::to_move(pos, best);
  ASSERT_NE(m, NoMove) << "illegal best move " << a.best << " in " << fen;
  if (a.ponder.empty()) return;
  pos.do_move(m, states[1]);
  std::string ponder = a.ponder;
  EXPECT_NE(UCI::to_move(pos, ponder), NoMove)
      << "illegal ponder move " << a.ponder << " after " << a.best << " in " << fen;
}

class Go : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The classical evaluation needs no network file; searches here must not
    // leave learnt experience behind for other tests.
    ASSERT_TRUE(engine.exchange(
        "setoption name Use NNUE value false\nsetoption name Experience Enabled value false\n"
        "setoption name Threads value " + std::to_string(GetParam())));
  }

  void position(const std::string& fen) {
    currentFen = fen;
    engine.send("position fen " + fen);
  }

  // The "bestmove" line, after checking nothing but "info" lines came before it.
  Answer await_bestmove(std::chrono::milliseconds timeout = EngineProcess::DefaultTimeout) {
    std::vector<std::string> seen;
    const auto line = engine.wait_for("bestmove", timeout, &seen);
    EXPECT_TRUE(line) << "no bestmove";
    if (!line) return {};
    for (size_t i = 0; i + 1 < seen.size(); ++i)
      EXPECT_EQ(seen[i].rfind("info", 0), 0u) << seen[i];
    return parse_bestmove(*line);
  }

  // No second "bestmove" follows, and the engine still answers.
  void expect_quiet() {
    const auto lines = engine.exchange("");
    ASSERT_TRUE(lines);
    for (const auto& l : *lines) EXPECT_NE(l.rfind("bestmove", 0), 0u) << "extra " << l;
  }

  // Nothing but "info" lines for a while: the search is waiting for the interface.
  void expect_no_bestmove_yet() {
    for (auto line = engine.read_line(300ms); line; line = engine.read_line(300ms))
      ASSERT_NE(line->rfind("bestmove", 0), 0u) << "answered before being told";
  }

  void search(const std::string& go) {
    engine.send(go);
    const Answer a = await_bestmove();
    expect_legal(currentFen, a);
    expect_quiet();
  }

  EngineProcess engine;
  std::string currentFen = StartFEN;
};

TEST_P(Go, EveryLimitGivesOneLegalMove) {
  for (const char* go : {"go wtime 3000 btime 3000 winc 50 binc 50", "go wtime 2000 btime 2000 movestogo 3",
                         "go movetime 200", "go nodes 5000", "go depth 6", "go btime 100 wtime 100"}) {
    SCOPED_TRACE(go);
    position(Middlegame);
    search(go);
    position(StartFEN);
    search(go);
  }
}

TEST_P(Go, MateLimitFindsTheMate) {
  position("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
  engine.send("go mate 1");
  EXPECT_EQ(await_bestmove().best, "a1a8");
  expect_quiet();
}

TEST_P(Go, InfiniteWaitsForStop) {
  position(Middlegame);
  engine.send("go infinite");
  expect_no_bestmove_yet();
  engine.send("stop");
  expect_legal(currentFen, await_bestmove());
  expect_quiet();
}

TEST_P(Go, InfiniteWaitsEvenWhenTheSearchIsDone) {
  position(StartFEN);
  engine.send("go infinite depth 2");
  expect_no_bestmove_yet();
  engine.send("stop");
  expect_legal(currentFen, await_bestmove());
  expect_quiet();
}

TEST_P(Go, PonderhitTurnsPonderingIntoANormalSearch) {
  position(Middlegame);
  engine.send("go ponder wtime 1000 btime 1000");
  expect_no_bestmove_yet();
  engine.send("ponderhit");
  expect_legal(currentFen, await_bestmove());
  expect_quiet();
}

TEST_P(Go, PonderingPastItsTimeStopsAtPonderhit) {
  position(StartFEN);
  engine.send("go ponder wtime 60 btime 60");
  expect_no_bestmove_yet();
  engine.send("ponderhit");
  expect_legal(currentFen, await_bestmove());
  expect_quiet();
}

TEST_P(Go, PonderStoppedGivesAMove) {
  position(Middlegame);
  engine.send("go ponder wtime 1000 btime 1000 winc 10 binc 10");
  expect_no_bestmove_yet();
  engine.send("stop");
  expect_legal(currentFen, await_bestmove());
  expect_quiet();
}

TEST_P(Go, SearchmovesRestrictTheRoot) {
  position(StartFEN);
  engine.send("go depth 4 searchmoves a2a3");
  EXPECT_EQ(await_bestmove().best, "a2a3");
  expect_quiet();
}

TEST_P(Go, NoLegalMoveAnswersNone) {
  struct Case {
    const char* fen;
    const char* score;
  };
  for (const Case& c : {Case{"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "info depth 0 score mate 0"},
                        Case{"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0"}}) {
    position(c.fen);
    engine.send("go depth 5");
    std::vector<std::string> seen;
    const auto line = engine.wait_for("bestmove", EngineProcess::DefaultTimeout, &seen);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "bestmove (none)");
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], c.score);
    expect_quiet();
  }
}

TEST_P(Go, SearchesFollowEachOtherInAGame) {
  engine.send("ucinewgame");
  std::string moves;
  for (int ply = 0; ply < 8; ++ply) {
    engine.send("position startpos moves" + moves);
    engine.send("go wtime 500 btime 500 winc 20 binc 20");
    const Answer a = await_bestmove();
    ASSERT_FALSE(a.best.empty());
    ASSERT_NE(a.best, "(none)");
    moves += " " + a.best;
  }
  expect_quiet();
}

TEST_P(Go, QuitEndsARunningSearch) {
  position(Middlegame);
  engine.send("go infinite");
  engine.send("quit");
  EXPECT_TRUE(engine.wait_for("bestmove"));
  EXPECT_EQ(engine.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, Go, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::to_string(p.param);
                         });

TEST(GoPerft, CountsOnTheMainThread) {
  EngineProcess engine;
  engine.send("position startpos");
  engine.send("go perft 3");
  std::vector<std::string> seen;
  const auto total = engine.wait_for("Nodes searched:", EngineProcess::DefaultTimeout, &seen);
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, "Nodes searched: 8902");
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const std::string& l) { return l.find(": ") == 4; }),
            20);
  const auto lines = engine.exchange("");
  ASSERT_TRUE(lines);
  ASSERT_FALSE(lines->empty());
  EXPECT_EQ(lines->front(), "");  // a blank line follows the total
}

}  // namespace
