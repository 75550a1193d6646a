// Numbers at the edge of their types, as commands may carry them, reach the
// time plan and the evaluation held in range: the engine answers as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "uci/engine_process.h"

namespace zelun_test {
namespace {

struct GoCase {
  const char* name;
  std::vector<std::string> setup;
  std::string go;
};

// Each search is stopped once the engine has shown it still answers; a clock
// read as nodes can be long.
TEST(NumberRange, ExtremeClocksAndMoveCountsStillGiveABestMove) {
  const std::string huge = "99999999999999";
  for (const GoCase& c : {
           GoCase{"movestogo at the type's minimum", {}, "go wtime 1000 btime 1000 movestogo -2147483648"},
           GoCase{"clocks of centuries read as nodes",
                  {"setoption name nodestime value 10000"},
                  "go wtime " + huge + " btime " + huge + " winc " + huge + " binc " + huge},
           GoCase{"a clock of a century read as nodes",
                  {"setoption name nodestime value 1000"},
                  "go wtime 3000000000000 btime 1 winc 1 binc 1"},
       }) {
    EngineProcess engine(classical_options());
    for (const auto& s : c.setup) engine.send(s);
    engine.send(c.go);
    EXPECT_TRUE(engine.exchange("")) << c.name << ": no answer while searching";
    engine.send("stop");
    const auto best = engine.wait_for("bestmove ");
    ASSERT_TRUE(best) << c.name;
    EXPECT_NE(*best, "bestmove (none)") << c.name;
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(), 0) << c.name;
  }
}

// A fifty-move counter far beyond 100 damps the value to nothing, whichever
// evaluation judges the position.
TEST(NumberRange, HugeHalfmoveClockEvaluatesToNothing) {
  const std::string fen = "b5k1/6bp/3qp1p1/3n2P1/5P1K/2rBB3/6NP/3R1Q2 b - - " + std::string(400, '9') + " 1";
  for (const char* evaluation : {"true", "false"}) {
    const auto lines = run_engine({std::string("setoption name Use NNUE value ") + evaluation, "position fen " + fen,
                                   "eval", "quit"});
    if (std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("info string ERROR"); }))
      GTEST_SKIP() << "this build has no default network to evaluate with";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Final evaluation:     0.00 (white side)"), lines.end())
        << "Use NNUE " << evaluation;
  }
}

}  // namespace
}  // namespace zelun_test
