// The command loop driven through the real engine's standard input and output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "uci/engine_process.h"
#include "uci/option_listing.h"

namespace {

using zelun_test::EngineOptions;
using zelun_test::EngineProcess;

// An engine past its start-up output.
class Engine : public ::testing::Test {
 protected:
  // Uses up the logo and banner, so that the exact comparisons in the tests see only the lines
  // their own command caused.
  void SetUp() override { ASSERT_TRUE(engine.exchange("")) << "the engine does not answer isready"; }

  // A missing readyok counts as a failure without ending the test. The empty vector returned then
  // looks like a silent command, so tests that expect silence rely on this check to tell the two
  // apart.
  std::vector<std::string> ask(const std::string& command) {
    auto lines = engine.exchange(command);
    EXPECT_TRUE(lines) << "no readyok after: " << command;
    return lines.value_or(std::vector<std::string>{});
  }

  EngineProcess engine;
};

TEST_F(Engine, UciListsIdentificationAndEveryOption) {
  // Sent without isready, since uciok itself marks the end of the answer.
  engine.send("uci");
  auto lines = engine.read_until("uciok");
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.back(), "uciok");
  ASSERT_GE(lines.size(), 4u);
  // The blank after the version is part of the line.
  EXPECT_EQ(lines[0], "id name Zelun AI 1.50 ");
  EXPECT_TRUE(lines[1].starts_with("id author ")) << lines[1];
  // Something must follow the prefix, but the test does not fix what it is.
  EXPECT_GT(lines[1].size(), std::string("id author ").size());

  std::vector<std::string> optionLines;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(optionLines),
               [](const std::string& l) { return l.starts_with("option "); });
  // copy_if keeps the order, so this compares the order of the options as well as their text.
  EXPECT_EQ(optionLines, zelun_test::expected_option_lines());
}

TEST_F(Engine, IsReadyAnswersReadyOk) {
  engine.send("isready");
  // Reads the very next line, so any other output before readyok fails the test.
  EXPECT_EQ(engine.read_line(), "readyok");
}

TEST_F(Engine, UnknownCommandsEchoTheWholeLine) {
  EXPECT_EQ(ask("bogus"), std::vector<std::string>{"Unknown command: bogus"});
  EXPECT_EQ(ask("Uci"), std::vector<std::string>{"Unknown command: Uci"}) << "commands are case-sensitive";
  // This sends the empty line under test. The ask("") that follows only waits for readyok: if it
  // sent an empty line too, two "Unknown command: " lines would come back instead of one.
  engine.send("");
  EXPECT_EQ(ask(""), std::vector<std::string>{"Unknown command: "}) << "an empty line";
  // The echo keeps the line as typed, with its leading, doubled and trailing blanks.
  EXPECT_EQ(ask("  flap  a   b "), std::vector<std::string>{"Unknown command:   flap  a   b "});
  EXPECT_EQ(ask("defrag x.exp"), std::vector<std::string>{"Unknown command: defrag x.exp"})
      << "maintenance commands run only from the command line";
}

// Silence says only that the name was known, not that the value was taken: 513 threads, "abc" for
// a number and a missing value all pass without a word. Which values are taken is checked on the
// registry itself in OptionRegistry.
TEST_F(Engine, SetOptionAcceptsKnownNamesSilently) {
  const char* commands[] = {
      "setoption name hash value 64",
      "setoption name Threads value 0",
      "setoption name Threads value 513",
      "setoption name Ponder value TRUE",
      "setoption name Analysis Contempt value var",
      "setoption name Analysis Contempt value white",
      "setoption name Contempt value abc",
      "setoption name Clear Hash",
      "setoption name Debug Log File value",
      "setoption name SyzygyProbeLimit",
  };
  for (const char* command : commands)
    EXPECT_EQ(ask(command), std::vector<std::string>{}) << command;
}

// The name is made of the words between "name" and "value", joined by single blanks, so "Move
// Overheads" is reported with one blank. Only lower-case "value" ends it: "VALUE 3" becomes part
// of the name, and "name value 5" leaves the name empty.
TEST_F(Engine, SetOptionReportsUnknownNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"setoption name Foo value 3", "No such option: Foo"},
      {"setoption name  Move   Overheads  value 3", "No such option: Move Overheads"},
      {"setoption name Hash64", "No such option: Hash64"},
      {"setoption name value 5", "No such option: "},
      {"setoption name MultiPV VALUE 3", "No such option: MultiPV VALUE 3"},
  };
  for (const auto& [command, answer] : cases)
    EXPECT_EQ(ask(command), std::vector<std::string>{answer}) << command;
}

// Without the word "name" first the line sets nothing: it is answered like
// any line the loop does not understand.
TEST_F(Engine, SetOptionWithoutNameIsAnUnknownCommand) {
  // "name" must be the second word exactly: "NAME" does not count, nor does a "name" further along
  // the line. The echo keeps the double blank of the last case.
  for (const char* command : {"setoption nome EvalFile value X", "setoption NAME MultiPV value 3",
                              "setoption MultiPV value 3", "setoption", "setoption  value name Hash"})
    EXPECT_EQ(ask(command), std::vector<std::string>{"Unknown command: " + std::string(command)}) << command;
  // The option the first line named keeps its network: a search still evaluates.
  engine.send("go depth 3");
  EXPECT_TRUE(engine.wait_for("bestmove"));
}

TEST_F(Engine, HashBeyondMemoryIsReportedAndThePreviousTableKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers end the process themselves on an allocation this large";
#endif
  // 33554432 MB, or 32 TiB, is the option's own maximum, so the value passes the range check and
  // fails only when the memory is asked for. The 16 in the answer is the default size, still in
  // use because nothing changed it before.
  EXPECT_EQ(ask("setoption name Hash value 33554432"),
            std::vector<std::string>{"info string Failed to allocate 33554432MB for transposition table, kept 16MB"});
  // The message alone would not show that the kept table still works, so a search is run on it.
  ASSERT_TRUE(engine.send("go depth 6"));
  EXPECT_TRUE(engine.wait_for("bestmove"));
}

TEST_F(Engine, CompilerPrintsTheBuildReport) {
  // Only the fixed start of each line is compared, because the rest depends on the compiler and
  // the build.
  const auto lines = ask("compiler");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(lines[1].starts_with("Compiled by ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("Compilation settings include: ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("__VERSION__ macro expands to: ")) << lines[3];
}

TEST_F(Engine, QuitEndsTheProcessWithSuccess) {
  engine.send("quit");
  engine.send("isready");  // never read
  EXPECT_EQ(engine.wait_exit(), 0);
}

// A closed input ends the command loop as "quit" does, so an engine whose controller has gone away
// does not linger.
TEST_F(Engine, EndOfInputEndsTheProcessWithSuccess) {
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(Startup, PrintsLogoIdentificationAndBanner) {
  const auto lines = zelun_test::run_engine({});
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[5], "") << "a five-line logo and an empty line come first";
  EXPECT_TRUE(lines[6].starts_with("Zelun AI 1.50  by ")) << lines[6];
  const auto banner = std::find(lines.begin(), lines.end(), "Operating System (OS) : N/A");
  ASSERT_NE(banner, lines.end());
  // The search starts at the banner's first line, so a match earlier in the output cannot count
  // and the distance below cannot be negative. A distance of 7 means six lines stand between the
  // two.
  const auto ram = std::find(banner, lines.end(), "Memory installed (RAM): N/A");
  ASSERT_NE(ram, lines.end());
  EXPECT_EQ(ram - banner, 7);
}

// The arguments are joined into one command line. An unknown option name is reported, yet the exit
// status is 0, because setoption itself was understood. The isready on standard input must stay
// unanswered.
TEST(CommandLine, RunsTheJoinedArgumentsOnceAndExits) {
  EngineOptions options;
  options.args = {"setoption", "name", "Nope", "value", "1"};
  EngineProcess engine(options);
  engine.send("isready");  // the engine does not read standard input
  const auto lines = engine.read_all();
  EXPECT_EQ(engine.wait_exit(), 0);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "No such option: Nope"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "readyok"), lines.end());
}

// Here an unknown command gives exit status 1, unlike inside the command loop, where the engine
// goes on. "setoption Hash 1" lacks the word "name" and so counts as unknown too.
TEST(CommandLine, UnknownCommandShowsTheTrailingBlankAndFails) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"flap", "16", "1"},
                                               std::vector<std::string>{"setoption", "Hash", "1"}}) {
    EngineOptions options;
    options.args = args;
    EngineProcess engine(options);
    const auto lines = engine.read_all();
    EXPECT_EQ(engine.wait_exit(), 1) << args[0];
    std::string line = "Unknown command:";
    for (const std::string& arg : args) line += " " + arg;
    // Joining leaves a blank after every argument, the last included: "flap", "16" and "1" are
    // echoed as "Unknown command: flap 16 1 ".
    EXPECT_NE(std::find(lines.begin(), lines.end(), line + " "), lines.end()) << line;
  }
}

}  // namespace
