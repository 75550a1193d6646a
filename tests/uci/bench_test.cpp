/*
 * Checks the benchmark at two levels: the command list that UCI::setup_bench builds from an
 * argument string, and what a running engine does with a bench command. The list tests call the
 * function in this process and look at the order and number of lines, with a fixture supplying
 * position files on disk. The engine tests start a separate process, send it commands and read its
 * answers or exit status. Both levels check that a refused limit or position file leaves nothing
 * to run; the engine must then keep reading commands, or exit with 1 when started with the
 * benchmark on its command line.
 */
#include "uci/benchmark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "uci/engine_process.h"

namespace {

// Parses args as the text that follows "bench". The position is never set up, so the callers name
// "current" only together with a limit type that is refused.
std::vector<std::string> setup(const std::string& args) {
  std::istringstream is(args);
  Position unused;  // only the "current" source reads the position
  return UCI::setup_bench(unused, is);
}

// Searching backwards from index 0 can match only at index 0, so this tests the start of s without
// scanning the rest.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

size_t count_starting(const std::vector<std::string>& list, const std::string& prefix) {
  return size_t(std::count_if(list.begin(), list.end(),
                              [&](const std::string& s) { return starts_with(s, prefix); }));
}

TEST(BenchSetup, DefaultsSearchFortySevenPositionsToDepthThirteen) {
  const auto list = setup("");
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(list[0], "setoption name Threads value 1");
  EXPECT_EQ(list[1], "setoption name Hash value 16");
  EXPECT_EQ(list[2], "ucinewgame");
  EXPECT_EQ(list[3], "setoption name UCI_Chess960 value false");
  EXPECT_EQ(list.back(), "setoption name Use NNUE value true");
  EXPECT_EQ(count_starting(list, "position fen "), 47u);
  EXPECT_EQ(count_starting(list, "go depth 13"), 47u);
  // One switch stands in the opening lines, and a pair surrounds the single Chess960 position.
  EXPECT_EQ(count_starting(list, "setoption name UCI_Chess960"), 3u);
  // Three opening lines, then an evaluation switch, a position and a search for each of 47
  // positions, three Chess960 switches and the closing evaluation switch: 3 + 141 + 3 + 1 = 148.
  EXPECT_EQ(list.size(), 3 + 47 * 3 + 3 + 1u);
  EXPECT_EQ(list[4], "setoption name Use NNUE value false");
  EXPECT_EQ(list[5], "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(list[6], "go depth 13");
}

TEST(BenchSetup, MixedEvaluationAlternatesStartingClassical) {
  const auto list = setup("");
  // The evaluation switch has to be directly in front of its position, so a Chess960 switch for
  // the same position must come before both. With k counted from 0, even entries are classical: 24
  // positions classical and 23 with the network.
  std::vector<std::string> before;  // the line in front of each position
  for (size_t i = 1; i < list.size(); ++i)
    if (starts_with(list[i], "position")) before.push_back(list[i - 1]);
  ASSERT_EQ(before.size(), 47u);
  for (size_t k = 0; k < before.size(); ++k)
    EXPECT_EQ(before[k], k % 2 ? "setoption name Use NNUE value true"
                               : "setoption name Use NNUE value false")
        << "position " << k + 1;
}

TEST(BenchSetup, ChessNineSixtyPositionSitsBetweenItsSwitches) {
  const auto list = setup("");
  const auto on = std::find(list.begin(), list.end(), "setoption name UCI_Chess960 value true");
  // The search starts at on because the opening lines already hold a "false" switch; found from
  // the beginning, that one would give a reversed range below.
  const auto off = std::find(on, list.end(), "setoption name UCI_Chess960 value false");
  ASSERT_NE(on, list.end());
  ASSERT_NE(off, list.end());
  // The two iterators build a list from the half-open range, which includes the switch on and
  // leaves out the switch off.
  EXPECT_EQ(count_starting({on, off}, "position fen bbqnnrkr/"), 1u);
  EXPECT_EQ(count_starting({on, off}, "position fen "), 1u);
}

TEST(BenchSetup, ArgumentsReplaceTheDefaultsInOrder) {
  // The order is hash, threads, limit, source, limit type and evaluation, so 64 is the hash size
  // and 4 the thread count although the Threads line is emitted first.
  const auto list = setup("64 4 5000 default movetime NNUE");
  EXPECT_EQ(list[0], "setoption name Threads value 4");
  EXPECT_EQ(list[1], "setoption name Hash value 64");
  EXPECT_EQ(count_starting(list, "go movetime 5000"), 47u);
  // 47 switches in front of positions plus the closing one, which is there whatever evaluation was
  // asked for.
  EXPECT_EQ(count_starting(list, "setoption name Use NNUE value true"), 48u);
  EXPECT_EQ(count_starting(list, "setoption name Use NNUE value false"), 0u);

  const auto classical = setup("16 1 13 default depth classical");
  EXPECT_EQ(count_starting(classical, "setoption name Use NNUE value false"), 47u);
  EXPECT_EQ(count_starting(classical, "setoption name Use NNUE value true"), 1u);

  // A word that names no evaluation gives no switch per position, leaving just the closing one.
  const auto other = setup("16 1 13 default depth neither");
  EXPECT_EQ(count_starting(other, "setoption name Use NNUE"), 1u);
}

TEST(BenchSetup, EvalLimitReplacesTheSearch) {
  const auto list = setup("16 1 1 default eval");
  EXPECT_EQ(count_starting(list, "eval"), 47u);
  EXPECT_EQ(count_starting(list, "go "), 0u);
}

// Limits that would give a search without end, and limit types "go" does
// not know, leave nothing to run.
TEST(BenchSetup, RejectsLimitsThatWouldNotEnd) {
  // The numbers fail by being text, zero, negative, followed by letters or too large; "Depth"
  // fails because limit types are case-sensitive.
  for (const char* args : {"16 1 1 current foo", "16 1 1 default mate", "16 1 5 default winc",
                           "16 1 x", "16 1 0", "16 1 -3", "16 1 7seven", "16 1 99999999999 default nodes",
                           "16 1 100000 default perft",
                           "16 1 1 current Depth"}) {
    SCOPED_TRACE(args);
    ::testing::internal::CaptureStdout();
    const auto list = setup(args);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(out.starts_with("info string Bench limit") || out.starts_with("info string Unknown bench limit"))
        << out;
  }
  // Neighbours of the refused cases that must pass: a small perft, a clock time, and eval, which
  // runs no search and so accepts even "x" as its limit.
  for (const char* args : {"16 1 1 default perft", "16 1 100 default wtime", "16 1 x default eval"})
    EXPECT_FALSE(setup(args).empty()) << args;
}

class BenchFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the file name, so tests of this fixture running at the same time
    // do not overwrite or remove each other's file.
    path = ::testing::TempDir() + "bench_positions_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".epd";
  }
  void TearDown() override { std::remove(path.c_str()); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // setup reads it.
  void write(const std::string& text) { std::ofstream(path) << text; }
  std::string path;
};

TEST_F(BenchFile, TakesNonEmptyLinesAndPassesSettingsThrough) {
  write("8/8/8/8/8/8/8/K6k w - - 0 1\n\nsetoption name Contempt value 0\n"
        "4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1\n");
  const auto list = setup("16 1 7 " + path + " nodes classical");
  // The blank line yields nothing, and the setoption line is copied in its place without an
  // evaluation switch or a search. The moves after the second FEN stay on its position line, and
  // no Chess960 switches appear.
  const std::vector<std::string> expected = {
      "setoption name Threads value 1",        "setoption name Hash value 16",
      "ucinewgame",                            "setoption name Use NNUE value false",
      "position fen 8/8/8/8/8/8/8/K6k w - - 0 1", "go nodes 7",
      "setoption name Contempt value 0",       "setoption name Use NNUE value false",
      "position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1",
      "go nodes 7",                            "setoption name Use NNUE value true"};
  EXPECT_EQ(list, expected);
}

// A missing file and a named pipe (which would block the loop) are refused.
TEST_F(BenchFile, UnreadableFileIsRefused) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  for (const std::string& source : {path + ".missing", path}) {
    ::testing::internal::CaptureStdout();
    const auto list = setup("16 1 13 " + source);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "info string Unable to open file " + source + "\n");
    EXPECT_TRUE(list.empty()) << source;
  }
}

}  // namespace

namespace {

using zelun_test::EngineOptions;
using zelun_test::EngineProcess;

// The summary figures and position headers of one benchmark run.
struct BenchRun {
  std::vector<std::string> headers;
  // Kept as text, so an empty string means the summary line was not seen, which differs from a
  // count of "0".
  std::string nodes;
};

// Runs one benchmark in a fresh engine process and collects its figures, also expecting a normal
// exit after quit. Nothing is kept between calls, so two runs can be compared.
BenchRun run_bench(const std::string& args) {
  EngineOptions options;
  options.mergeStderr = true;
  EngineProcess engine(options);
  engine.send("setoption name Experience Enabled value false");
  engine.send("bench " + args);
  BenchRun run;
  for (const auto& line : engine.read_until("Nodes searched  : ")) {
    if (line.rfind("Position: ", 0) == 0) run.headers.push_back(line);
    // The prefix is 18 characters long, counting both spaces before the colon and the one after
    // it.
    if (line.rfind("Nodes searched  : ", 0) == 0) run.nodes = line.substr(18);
  }
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(), 0);
  return run;
}

TEST(Bench, SameSearchTwiceCountsTheSameNodes) {
  const BenchRun first = run_bench("16 1 7 default depth classical");
  const BenchRun second = run_bench("16 1 7 default depth classical");
  ASSERT_EQ(first.headers.size(), 47u);
  EXPECT_EQ(first.headers.front(),
            "Position: 1/47 (rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1)");
  EXPECT_EQ(first.headers.back().rfind("Position: 47/47 (", 0), 0u);
  // Must stop the test here, since std::stoull throws on an empty string.
  ASSERT_FALSE(first.nodes.empty());
  EXPECT_GT(std::stoull(first.nodes), 0u);
  EXPECT_EQ(first.nodes, second.nodes);
}

// Interactively a rejected benchmark leaves the engine reading; on the
// command line it is a failed run.
TEST(Bench, RejectedArgumentsAreAnsweredAndTheLoopGoesOn) {
  EngineProcess engine;
  // Reads the start-up lines away first; otherwise they would be counted with the answer, which
  // must be exactly one line.
  ASSERT_TRUE(engine.exchange(""));  // the start-up lines
  const auto lines = engine.exchange("bench 16 1 1 current foo");
  ASSERT_TRUE(lines) << "no readyok after the rejected benchmark";
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_TRUE(lines->front().starts_with("info string Unknown bench limit type foo")) << lines->front();
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(), 0);

  EngineOptions options;
  options.args = {"bench", "16", "1", "1", "current", "foo"};
  EngineProcess once(options);
  EXPECT_EQ(once.wait_exit(), 1);
}

TEST(Bench, UnreadablePositionFileIsAnsweredAndTheLoopGoesOn) {
  EngineProcess engine;
  ASSERT_TRUE(engine.exchange(""));
  const std::string pipe = engine.folder() + "/positions.epd";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& source : {std::string("/nonexistent"), pipe}) {
    // The time limit turns an engine stuck on opening the pipe, which has no writer, into a failed
    // assertion.
    const auto lines = engine.exchange("bench 16 1 1 " + source, std::chrono::seconds(10));
    ASSERT_TRUE(lines) << "no readyok after bench from " << source;
    EXPECT_EQ(*lines, std::vector<std::string>{"info string Unable to open file " + source});
  }
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(), 0);

  EngineOptions options;
  options.args = {"bench", "16", "1", "1", "/nonexistent"};
  EngineProcess once(options);
  EXPECT_EQ(once.wait_exit(), 1);
}

TEST(Bench, EvalOfTheCurrentPositionSearchesNothing) {
  // No position command was sent, so the current position is the starting one, and it alone makes
  // up the run.
  const BenchRun run = run_bench("16 1 1 current eval classical");
  ASSERT_EQ(run.headers.size(), 1u);
  EXPECT_EQ(run.headers[0], "Position: 1/1 (rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1)");
  EXPECT_EQ(run.nodes, "0");
}

}  // namespace
