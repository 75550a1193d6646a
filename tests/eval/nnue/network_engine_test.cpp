// The engine finds, checks and reports its network as a user sees it: through
// the protocol, started from any working directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "network_support.h"
#include "uci/engine_process.h"

namespace zelun_test {
namespace {

// Runs the real engine as a child process, feeds it protocol commands and judges it by its output
// lines and exit status. The fixture puts constant networks of different values into the engine's
// folder or the working directory, so the value printed by the eval command reveals which file was
// used. Most tests go through run(), which sends everything, closes the input and collects the
// output to its end; the named pipe test talks to the process step by step. Tests that need the
// evaluation breakdown skip themselves when the engine does not know the command.
constexpr const char* DefaultName = "nn-62ef826d1a6d.nnue";

// A folder holding a link to the engine, so the engine's own folder is one
// the test controls, and a separate empty working directory.
class EngineNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    engineFolder = make_temp_dir();
    workFolder = make_temp_dir();
    ASSERT_EQ(symlink(ZELUN_BINARY, (engineFolder + "/zelun").c_str()), 0);
  }
  void TearDown() override {
    remove_tree(engineFolder);
    remove_tree(workFolder);
  }

  // A network whose value for the initial position is `pawns` pawns.
  static void put_network(const std::string& path, int pawns) {
    // The constant is divided by 16 on evaluation and 208 is one pawn, so 2 pawns give 6656, then
    // 416, printed as 2.00. A failed assertion leaves only this helper; the test itself goes on.
    ASSERT_TRUE(Eval::NNUE::save_network(path, constant_network(16 * 208 * pawns)));
  }

  // With mergeStderr the error stream lands among the output lines, so a crash report would be
  // seen as an extra line.
  EngineOptions options(bool mergeStderr = false) const {
    EngineOptions o;
    o.binary = engineFolder + "/zelun";
    o.workingDirectory = workFolder;
    o.mergeStderr = mergeStderr;
    return o;
  }

  // No quit command is needed, because the end of input ends the engine. The output is read to its
  // end before waiting, since a child blocked on a full pipe would never exit. exitStatus holds
  // the result of the latest run only.
  std::vector<std::string> run(const std::vector<std::string>& input, bool mergeStderr = false) {
    EngineProcess engine(options(mergeStderr));
    for (const auto& line : input) engine.send(line);
    engine.close_input();
    auto lines = engine.read_all();
    exitStatus = engine.wait_exit();
    return lines;
  }

  static bool has_line(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  static bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  // The network line of the evaluation breakdown, when the engine has one.
  static std::string network_line(const std::vector<std::string>& lines) {
    for (const auto& l : lines)
      if (l.rfind("NNUE evaluation:", 0) == 0) return l;
    // An empty string means that the engine printed no network value, which the classical test
    // relies on.
    return {};
  }
  static bool evaluation_command_missing(const std::vector<std::string>& lines) {
    return has_line(lines, "Unknown command: eval");
  }

  std::string engineFolder, workFolder;
  std::optional<int> exitStatus;
};

TEST_F(EngineNetwork, DefaultNetworkIsFoundInTheEngineFolder) {
  put_network(engineFolder + "/" + DefaultName, 2);
  const auto lines = run({"eval"});
  if (evaluation_command_missing(lines)) GTEST_SKIP() << "the engine has no evaluation breakdown yet";
  EXPECT_TRUE(has_line(lines, std::string("info string NNUE evaluation using ") + DefaultName + " enabled"));
  EXPECT_EQ(network_line(lines), "NNUE evaluation:      2.00 (white side)");
  EXPECT_EQ(exitStatus, 0);
}

TEST_F(EngineNetwork, WorkingDirectoryComesBeforeTheEngineFolder) {
  put_network(engineFolder + "/" + DefaultName, 2);
  // The two files differ only in value, so 3.00 can come only from the working directory.
  put_network(workFolder + "/" + DefaultName, 3);
  const auto lines = run({"eval"});
  if (evaluation_command_missing(lines)) GTEST_SKIP() << "the engine has no evaluation breakdown yet";
  EXPECT_EQ(network_line(lines), "NNUE evaluation:      3.00 (white side)");
}

TEST_F(EngineNetwork, MissingNetworkExplainsAndEndsTheEngine) {
  // A good default network lies within reach, so the failure shows that the engine does not
  // quietly fall back to it when another file was asked for.
  put_network(engineFolder + "/" + DefaultName, 2);
  const auto lines = run({"setoption name EvalFile value missing.nnue", "eval", "isready"});
  if (evaluation_command_missing(lines)) GTEST_SKIP() << "the engine has no evaluation breakdown yet";
  const std::vector<std::string> expected = {
      "info string ERROR: If the UCI option \"Use NNUE\" is set to true, network evaluation parameters compatible "
      "with the engine must be available.",
      "info string ERROR: The option is set to true, but the network file missing.nnue was not loaded successfully.",
      "info string ERROR: The UCI option EvalFile might need to specify the full path, including the directory "
      "name, to the network file.",
      std::string("info string ERROR: The default net can be downloaded from: https://"),
      "info string ERROR: The engine will be terminated now."};
  auto first = std::find(lines.begin(), lines.end(), expected[0]);
  ASSERT_NE(first, lines.end());
  // Guards the reads of first[1] to first[4] below, which would otherwise run past the end of the
  // output.
  ASSERT_GE(lines.end() - first, 5);
  EXPECT_EQ(first[1], expected[1]);
  EXPECT_EQ(first[2], expected[2]);
  EXPECT_EQ(first[3].rfind(expected[3], 0), 0u) << first[3];
  EXPECT_NE(first[3].find(std::string("/api/nn/") + DefaultName), std::string::npos) << first[3];
  EXPECT_EQ(first[4], expected[4]);
  // This also proves that the isready sent after eval got no answer.
  EXPECT_EQ(lines.end() - first, 5) << "nothing may follow the last error line";
  EXPECT_EQ(exitStatus, 1);
}

// The search thread meets the missing or damaged network while the command
// loop goes on reading: the engine explains once and ends at once, with
// nothing after the last line (such as a report of a process torn down
// under its running threads).
TEST_F(EngineNetwork, FatalErrorDuringASearchEndsTheEngineAtOnce) {
  put_network(engineFolder + "/" + DefaultName, 2);
  ASSERT_TRUE(Eval::NNUE::save_network(workFolder + "/damaged.nnue", constant_network(0)));
  // Cutting the file short leaves one that can be found and opened but ends before its weights are
  // complete.
  ASSERT_EQ(truncate((workFolder + "/damaged.nnue").c_str(), 5000000), 0);
  std::vector<std::string> moving = {"go depth 1"};
  // The long run of position commands keeps the command loop busy while the search thread runs
  // into the missing network, and the final eval could raise the same error a second time.
  moving.insert(moving.end(), 300, "position startpos moves e2e4");
  moving.push_back("eval");
  struct Case {
    std::string file;
    std::vector<std::string> commands;
  };
  for (const Case& c : {Case{"/nonexistent.nnue", moving}, Case{"damaged.nnue", {"go depth 3", "isready", "eval"}}}) {
    std::vector<std::string> input = {"setoption name EvalFile value " + c.file};
    input.insert(input.end(), c.commands.begin(), c.commands.end());
    const auto lines = run(input, true);
    const auto first = std::find(lines.begin(), lines.end(),
                                 "info string ERROR: If the UCI option \"Use NNUE\" is set to true, network "
                                 "evaluation parameters compatible with the engine must be available.");
    ASSERT_NE(first, lines.end()) << c.file;
    EXPECT_EQ(first[1], "info string ERROR: The option is set to true, but the network file " + c.file +
                            " was not loaded successfully.");
    // Counted from the first error line, a second report from the other thread would make this 10
    // instead of 5, and merged crash output would lengthen it too.
    EXPECT_EQ(lines.end() - first, 5) << c.file << ": the five lines once, and nothing after them; last: "
                                      << lines.back();
    EXPECT_EQ(exitStatus, 1) << c.file;
  }
}

// A named pipe is no network: loading neither waits for a writer nor reads it.
TEST_F(EngineNetwork, NamedPipeIsRefusedWithoutBlocking) {
  const std::string fifo = workFolder + "/pipe.nnue";
  // Nobody opens this pipe for writing, so a plain blocking open for reading would wait for ever.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EngineProcess engine(options(true));
  engine.send("setoption name EvalFile value " + fifo);
  // The time limit turns a hang into a test failure. run() is not used here because it would wait
  // without one.
  ASSERT_TRUE(engine.exchange("", std::chrono::seconds(30))) << "the command loop must go on answering";
  engine.send("eval");
  // The input is still open, so the output ends only because the engine stops itself on the fatal
  // error.
  const auto lines = engine.read_all();
  EXPECT_TRUE(has_line(lines, "info string ERROR: The option is set to true, but the network file " + fifo +
                                  " was not loaded successfully."));
  EXPECT_EQ(engine.wait_exit(), 1);
}

// Going back to the loaded name after a broken file evaluates with the
// network that was loaded, not with half-read weights.
TEST_F(EngineNetwork, BrokenFileLeavesTheLoadedNetworkInUse) {
  put_network(engineFolder + "/" + DefaultName, 2);
  // The broken file holds a constant of 0, so any use of its weights would show up as a value
  // other than 2.00.
  ASSERT_TRUE(Eval::NNUE::save_network(workFolder + "/broken.nnue", constant_network(0)));
  ASSERT_EQ(truncate((workFolder + "/broken.nnue").c_str(), 5000000), 0);
  const auto lines =
      run({"setoption name EvalFile value broken.nnue", "setoption name EvalFile value " + std::string(DefaultName),
           "eval"});
  if (evaluation_command_missing(lines)) GTEST_SKIP() << "the engine has no evaluation breakdown yet";
  EXPECT_EQ(network_line(lines), "NNUE evaluation:      2.00 (white side)");
  EXPECT_EQ(exitStatus, 0);

  // The counterpart: with the broken name still selected, the same file must be fatal, even though
  // a good network was loaded before it.
  const auto broken = run({"setoption name EvalFile value broken.nnue", "eval"});
  EXPECT_TRUE(has_line(broken, "info string ERROR: The option is set to true, but the network file broken.nnue was "
                               "not loaded successfully."));
  EXPECT_EQ(exitStatus, 1);
}

TEST_F(EngineNetwork, ClassicalEvaluationNeedsNoNetwork) {
  const auto lines =
      run({"setoption name Use NNUE value false", "setoption name EvalFile value missing.nnue", "eval"});
  if (evaluation_command_missing(lines)) GTEST_SKIP() << "the engine has no evaluation breakdown yet";
  EXPECT_TRUE(has_line(lines, "info string classical evaluation enabled"));
  EXPECT_EQ(network_line(lines), "");
  EXPECT_FALSE(has_prefix(lines, "info string ERROR"));
  EXPECT_EQ(exitStatus, 0);
}

}  // namespace
}  // namespace zelun_test
