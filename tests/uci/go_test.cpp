// "go" end to end: every kind of limit gets exactly one legal best move, and
// searches that wait for the interface never answer before they are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <sstream>

#include "core/bitboard.h"
#include "core/notation.h"
#include "core/position.h"
#include "uci/engine_process.h"
#include "uci/go.h"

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

void init_board_tables() {
  static const bool ready = (Bitboards::init(), Position::init(), true);
  (void)ready;
}

// Checks the best move, and the ponder move after it, against the rules.
void expect_legal(const std::string& fen, const Answer& a) {
  init_board_tables();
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

TEST(GoLimits, ReadsEveryKeyword) {
  init_board_tables();
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(StartFEN, false, &states[0], nullptr);
  const auto parse = [&](const std::string& line, bool& ponder) {
    std::istringstream is(line);
    return UCI::parse_limits(pos, is, ponder);
  };
  const Move e2e4 = UCI::to_move(pos, "e2e4"), d2d4 = UCI::to_move(pos, "d2d4");
  bool ponder = true;

  auto l = parse("wtime 1000 btime 2000 winc 10 binc 20 movestogo 5 movetime 7 nodes 99 mate 3", ponder);
  EXPECT_EQ(l.time[White], 1000);
  EXPECT_EQ(l.time[Black], 2000);
  EXPECT_EQ(l.inc[White], 10);
  EXPECT_EQ(l.inc[Black], 20);
  EXPECT_EQ(l.movestogo, 5);
  EXPECT_EQ(l.movetime, 7);
  EXPECT_EQ(l.nodes, 99);
  EXPECT_EQ(l.mate, 3);
  EXPECT_FALSE(ponder);
  EXPECT_TRUE(l.uses_clock());

  l = parse("infinite ponder perft 4 whatever depth 6", ponder);
  EXPECT_EQ(l.infinite, 1);
  EXPECT_TRUE(ponder);
  EXPECT_EQ(l.perft, 4);
  EXPECT_EQ(l.depth, 6);
  EXPECT_FALSE(l.uses_clock());

  l = parse("depth 5 searchmoves e2e4 d2d4", ponder);
  EXPECT_EQ(l.depth, 5);
  EXPECT_EQ(l.searchmoves, (std::vector<Move>{e2e4, d2d4}));

  // The moves end at the first word that is no legal move, read as a keyword.
  l = parse("searchmoves e2e4 d2d4 depth 5", ponder);
  EXPECT_EQ(l.depth, 5);
  EXPECT_EQ(l.searchmoves, (std::vector<Move>{e2e4, d2d4}));
  l = parse("searchmoves e2e4 e2e5 d2d4 infinite", ponder);
  EXPECT_EQ(l.searchmoves, (std::vector<Move>{e2e4}));
  EXPECT_EQ(l.infinite, 1);
  l = parse("searchmoves depth 7", ponder);
  EXPECT_TRUE(l.searchmoves.empty());
  EXPECT_EQ(l.depth, 7);

  // A value that is no number leaves its limit unset, and the limits after it
  // are read as usual.
  ::testing::internal::CaptureStdout();
  l = parse("nodes 500 depth x movetime 300 mate", ponder);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "info string No number after depth: x\ninfo string No number after mate\n");
  EXPECT_EQ(l.nodes, 500);
  EXPECT_EQ(l.depth, 0);
  EXPECT_EQ(l.movetime, 300);
  EXPECT_EQ(l.mate, 0);
  ::testing::internal::CaptureStdout();
  l = parse("depth movetime 40 movestogo 12x perft +3 winc -7", ponder);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "info string No number after depth: movetime\ninfo string No number after movestogo: 12x\n");
  EXPECT_EQ(l.depth, 0);
  EXPECT_EQ(l.movetime, 40);
  EXPECT_EQ(l.movestogo, 0);
  EXPECT_EQ(l.perft, 3);
  EXPECT_EQ(l.inc[White], -7);

  // A number too large for its limit is held at the largest value of its kind.
  l = parse("nodes 18446744073709551615 depth 99999999999 movestogo -99999999999 perft 3", ponder);
  EXPECT_EQ(l.nodes, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(l.depth, std::numeric_limits<int>::max());
  EXPECT_EQ(l.movestogo, std::numeric_limits<int>::min());
  EXPECT_EQ(l.perft, 3);

  // A mate is never longer than the deepest search, so the mate test cannot
  // overflow.
  for (const auto& [text, mate] : {std::pair{"2147483647", MaxSearchPly}, std::pair{"-2147483648", -MaxSearchPly},
                                   std::pair{"1073741824", MaxSearchPly}, std::pair{"99999999999999", MaxSearchPly},
                                   std::pair{"12", 12}, std::pair{"-3", -3}}) {
    l = parse(std::string("mate ") + text + " depth 3", ponder);
    EXPECT_EQ(l.mate, mate) << text;
    EXPECT_EQ(l.depth, 3) << text;
  }

  // Absurd clocks are held at a century, far from overflowing the time plan.
  l = parse("wtime 9000000000000000000 btime -9000000000000000000 winc 9000000000000000000", ponder);
  EXPECT_EQ(l.time[White], int64_t(3153600000000));
  EXPECT_EQ(l.time[Black], -int64_t(3153600000000));
  EXPECT_EQ(l.inc[White], int64_t(3153600000000));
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

TEST_P(Go, NodesCountAsTime) {
  ASSERT_TRUE(engine.exchange("setoption name nodestime value 50"));
  for (int move = 0; move < 3; ++move) {
    position(Middlegame);
    search("go wtime 2000 btime 2000 winc 20 binc 20");
  }
}

TEST_P(Go, ResizingBetweenSearchesKeepsPlaying) {
  for (const char* sizes : {"Threads value 3\nsetoption name Hash value 32", "Hash value 1",
                            "Threads value 1\nsetoption name Hash value 8", "Threads value 2"}) {
    ASSERT_TRUE(engine.exchange(std::string("setoption name ") + sizes));
    position(Middlegame);
    search("go depth 7");
  }
}

TEST_P(Go, QuitEndsARunningSearch) {
  position(Middlegame);
  engine.send("go infinite");
  engine.send("quit");
  EXPECT_TRUE(engine.wait_for("bestmove"));
  EXPECT_EQ(engine.wait_exit(), 0);
}

TEST_P(Go, EndOfInputDuringPonderEndsTheSearch) {
  position(Middlegame);
  engine.send("go ponder wtime 1000 btime 1000");
  engine.close_input();
  EXPECT_TRUE(engine.wait_for("bestmove"));
  EXPECT_EQ(engine.wait_exit(), 0);
}

TEST_P(Go, StopWithoutASearchIsIgnored) {
  const auto lines = engine.exchange("stop");
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  position(StartFEN);
  search("go depth 4");  // the stop left behind does not cut this search short
}

// A "go" while a search runs ends it as "stop" would, so each gets its own
// answer, and the loop never waits for a search it cannot end otherwise.
TEST_P(Go, GoDuringASearchAnswersEachInTurn) {
  for (const char* first : {"go depth 6", "go depth 60", "go infinite", "go ponder wtime 1000 btime 1000",
                            "go mate 40", "go nodes 900000000000"}) {
    SCOPED_TRACE(first);
    position(Middlegame);
    engine.send(first);
    engine.send("go depth 3");
    expect_legal(currentFen, await_bestmove());
    expect_legal(currentFen, await_bestmove());
    expect_quiet();
  }
}

// The loop reads on while a search runs: a second "go" ends the first, and
// "isready", "stop" and "quit" behind it are answered at once.
TEST_P(Go, LoopReadsOnBehindALongSearch) {
  position(StartFEN);
  engine.send("go depth 60\ngo depth 3\nisready");
  std::vector<std::string> seen;
  ASSERT_TRUE(engine.wait_for("readyok", EngineProcess::DefaultTimeout, &seen));
  engine.send("stop\nquit");
  const auto rest = engine.read_all();
  seen.insert(seen.end(), rest.begin(), rest.end());
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const std::string& l) { return l.starts_with("bestmove"); }),
            2);
  EXPECT_EQ(engine.wait_exit(), 0);
}

// Commands that need the threads idle end a search that would run for ever
// and then do their work; the search still answers once.
TEST_P(Go, CommandsNeedingIdleThreadsEndTheSearch) {
  for (const char* command : {"ucinewgame", "setoption name Hash value 2", "setoption name Clear Hash",
                              "eval", "bench 16 1 1 current depth classical"}) {
    SCOPED_TRACE(command);
    position(Middlegame);
    engine.send("go depth 60");
    const auto lines = engine.exchange(command);
    ASSERT_TRUE(lines) << "no readyok";
    EXPECT_EQ(std::count_if(lines->begin(), lines->end(),
                            [](const std::string& l) { return l.starts_with("bestmove"); }),
              std::string(command).starts_with("bench") ? 2 : 1);
    expect_quiet();
  }
}

// The moves after "searchmoves" end at the first word that is no move.
TEST_P(Go, SearchmovesEndAtTheFirstKeyword) {
  position(StartFEN);
  engine.send("go searchmoves a2a3 h2h4 depth 6");
  std::vector<std::string> seen;
  const auto line = engine.wait_for("bestmove", EngineProcess::DefaultTimeout, &seen);
  ASSERT_TRUE(line) << "the search had no depth limit";
  const std::string best = parse_bestmove(*line).best;
  EXPECT_TRUE(best == "a2a3" || best == "h2h4") << best;
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [](const std::string& l) { return l.starts_with("info depth 6 "); }));
  EXPECT_FALSE(std::any_of(seen.begin(), seen.end(),
                           [](const std::string& l) { return l.starts_with("info depth 7 "); }));
  expect_quiet();
}

// A number too large for its limit, or a word that is no number, must not
// drop the limits after it: each search below ends by itself.
TEST_P(Go, LimitsAfterABadValueStillBoundTheSearch) {
  struct Case {
    const char* fen;
    const char* go;
    int maxDepth;  // 0: bounded by time
  };
  for (const Case& c : {Case{StartFEN, "go nodes 18446744073709551615 depth 3", 3},
                        Case{StartFEN, "go wtime 99999999999999999999999 depth 3", 3},
                        Case{StartFEN, "go depth abc movetime 100", 0},
                        Case{"7k/5Q2/6K1/8/8/8/8/8 w - - 0 1", "go mate 2147483647 depth 3", 3},
                        Case{"7k/5Q2/6K1/8/8/8/8/8 w - - 0 1", "go mate -2147483648 depth 3", 3},
                        Case{"7k/5Q2/6K1/8/8/8/8/8 w - - 0 1", "go mate 1073741824 depth 3", 3}}) {
    SCOPED_TRACE(c.go);
    position(c.fen);
    engine.send(c.go);
    std::vector<std::string> seen;
    const auto line = engine.wait_for("bestmove", 20s, &seen);
    ASSERT_TRUE(line) << "the search ran without limit";
    expect_legal(c.fen, parse_bestmove(*line));
    if (c.maxDepth) {
      EXPECT_FALSE(std::any_of(seen.begin(), seen.end(), [&](const std::string& l) {
        return l.starts_with("info depth " + std::to_string(c.maxDepth + 1) + " ");
      }));
    }
  }
  expect_quiet();
}

// The breakdown evaluates with the main thread's caches, so it waits for the
// search, which it ends first.
TEST_P(Go, EvalDuringASearchComesAfterIt) {
  position(Middlegame);
  engine.send("go infinite");
  engine.send("eval");
  std::vector<std::string> seen;
  ASSERT_TRUE(engine.wait_for("Final evaluation", EngineProcess::DefaultTimeout, &seen));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [](const std::string& l) { return l.starts_with("bestmove"); }));
  expect_quiet();
}

// A plain value is taken at once and leaves the search running; a value with
// a handler (here reopening a book) is taken when the search has ended.
TEST_P(Go, OptionsSetDuringASearch) {
  position(Middlegame);
  engine.send("go infinite");
  const auto during = engine.exchange("setoption name MultiPV value 2");
  ASSERT_TRUE(during);
  for (const auto& l : *during) EXPECT_NE(l.rfind("bestmove", 0), 0u) << l;
  engine.send("stop");
  expect_legal(currentFen, await_bestmove());

  engine.send("go movetime 300");
  engine.send("setoption name BookFile value " + engine.folder() + "/missing.bin");
  std::vector<std::string> seen;
  ASSERT_TRUE(engine.wait_for("info string Could not open", EngineProcess::DefaultTimeout, &seen));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [](const std::string& l) { return l.starts_with("bestmove"); }))
      << "the book was reopened during the search";
  expect_quiet();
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

// A count deeper than the stack can hold is refused, and the engine goes on.
TEST(GoPerft, RefusesADepthBeyondTheLimit) {
  EngineProcess engine;
  engine.send("position startpos");
  for (const char* depth : {"100000", "99999999999"}) {
    SCOPED_TRACE(depth);
    engine.send(std::string("go perft ") + depth);
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.wait_for("info string Perft depth", EngineProcess::DefaultTimeout, &seen));
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                             [](const std::string& l) { return l.starts_with("Nodes searched"); }));
  }
  engine.send("go perft 2");
  const auto total = engine.wait_for("Nodes searched:");
  ASSERT_TRUE(total) << "the engine did not go on";
  EXPECT_EQ(*total, "Nodes searched: 400");
}

// A count far too deep to finish ends at "stop" or at the next "go", with a
// line saying the total covers only the moves printed.
TEST(GoPerft, DeepCountEndsWhenTold) {
  EngineProcess engine;
  for (const char* next : {"stop", "go depth 1"}) {
    SCOPED_TRACE(next);
    engine.send("position startpos\ngo perft 12");
    engine.send(next);
    std::vector<std::string> seen;
    const auto total = engine.wait_for("Nodes searched:", EngineProcess::DefaultTimeout, &seen);
    ASSERT_TRUE(total) << "the count did not stop";
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const std::string& l) { return l.starts_with("info string Perft stopped"); }));
    if (std::string(next).starts_with("go")) {
      EXPECT_TRUE(engine.wait_for("bestmove"));
    }
    ASSERT_TRUE(engine.exchange(""));
  }
}

}  // namespace

namespace {

// Best moves at a fixed depth over positions with many playable moves.
std::vector<std::string> choices(EngineProcess& engine, const std::vector<std::string>& fens) {
  std::vector<std::string> moves;
  for (const auto& fen : fens) {
    engine.send("position fen " + fen);
    engine.send("go depth 5");
    const auto line = engine.wait_for("bestmove");
    EXPECT_TRUE(line);
    if (!line) break;
    const Answer a = parse_bestmove(*line);
    expect_legal(fen, a);
    moves.push_back(a.best);
  }
  return moves;
}

TEST(WeakenedPlay, LowLevelsPlayLegalMovesOtherThanTheBest) {
  const std::vector<std::string> fens = {
      StartFEN,
      Middlegame,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
      "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
      "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
      "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
      "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
      "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
      "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
      "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
      "r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18",
      "4k2r/1pb2ppp/1p2p3/1R1p4/3P4/2r1PN2/P4PPP/1R4K1 b - - 3 22",
  };
  EngineProcess engine;
  ASSERT_TRUE(engine.exchange(
      "setoption name Use NNUE value false\nsetoption name Experience Enabled value false"));
  const auto best = choices(engine, fens);
  ASSERT_TRUE(engine.exchange("setoption name Skill Level value 0\nucinewgame"));
  const auto weak = choices(engine, fens);
  ASSERT_EQ(weak.size(), fens.size());
  EXPECT_NE(weak, best);  // each differs with high probability; all alike is next to impossible

  ASSERT_TRUE(engine.exchange(
      "setoption name Skill Level value 20\nsetoption name UCI_LimitStrength value true\nucinewgame"));
  EXPECT_EQ(choices(engine, {fens[0], fens[1]}).size(), 2u);
}

}  // namespace

namespace {

// The node figure of the last "info" line before "bestmove".
uint64_t nodes_searched(EngineProcess& engine, const std::string& go) {
  engine.send(go);
  std::vector<std::string> seen;
  EXPECT_TRUE(engine.wait_for("bestmove", EngineProcess::DefaultTimeout, &seen));
  for (auto it = seen.rbegin(); it != seen.rend(); ++it)
    if (const auto at = it->find(" nodes "); it->rfind("info depth", 0) == 0 && at != std::string::npos)
      return std::stoull(it->substr(at + 7));
  ADD_FAILURE() << "no info line with a node count";
  return 0;
}

TEST(NodeLimit, StopsAsSoonAsTheLimitIsReached) {
  EngineProcess engine;
  ASSERT_TRUE(engine.exchange(
      "setoption name Use NNUE value false\nsetoption name Experience Enabled value false"));
  for (uint64_t limit : {1000u, 5000u, 40000u}) {
    engine.send(std::string("position fen ") + Middlegame);
    const uint64_t n = nodes_searched(engine, "go nodes " + std::to_string(limit));
    // The main search checks the limit every limit / 1024 nodes; the
    // quiescence search below the last check adds a few more.
    EXPECT_GE(n, limit);
    EXPECT_LE(n, limit + limit / 1024 + 100);
  }
}

}  // namespace
