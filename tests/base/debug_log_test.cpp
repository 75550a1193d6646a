// The debug log records the dialogue: ">> " for lines read, "<< " for lines written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "uci/engine_process.h"
#include "uci/option_listing.h"

namespace {

using zelun_test::EngineOptions;
using zelun_test::EngineProcess;

// A file that cannot be opened gives an empty list, the same as an empty file.
std::vector<std::string> file_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// GoogleTest builds a new fixture for each test, so each one gets its own directory, removed again
// in TearDown. dir must stay declared before log, which is built from it.
class DebugLog : public ::testing::Test {
 protected:
  void TearDown() override { zelun_test::remove_tree(dir); }
  const std::string dir = zelun_test::make_temp_dir();
  const std::string log = dir + "/dialogue.log";
  // Waits out the start-up report of the experience store, which comes from
  // a background thread, before the log opens.
  const std::string settle = "isready";
};

// The command that opens the log is read before the log exists, so the first recorded line is the
// "uci" that follows it.
TEST_F(DebugLog, RecordsBothDirectionsOfTheDialogue) {
  zelun_test::run_engine({settle, "setoption name Debug Log File value " + log, "uci", "bogus", "isready", "quit"});

  std::vector<std::string> expected = {">> uci", "<< id name Zelun AI 1.50 "};
  const auto lines = file_lines(log);
  // Guards the indexing below and the iterator that starts at the fourth line.
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[0], expected[0]);
  EXPECT_EQ(lines[1], expected[1]);
  EXPECT_TRUE(lines[2].starts_with("<< id author ")) << lines[2];
  // The blank entry comes from the listing: each option starts with a newline, and the engine's
  // identification already ends with one.
  expected = {"<< "};
  for (const auto& option : zelun_test::expected_option_lines())
    expected.push_back("<< " + option);
  for (const char* line : {"<< uciok", ">> bogus", "<< Unknown command: bogus", ">> isready", "<< readyok", ">> quit"})
    expected.push_back(line);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), expected);
}

TEST_F(DebugLog, EndOfInputClosesTheLogCleanly) {
  // No "quit" is sent. At the end of input the command loop supplies that word itself without
  // reading a line, so the log must end with "readyok".
  zelun_test::run_engine({settle, "setoption name Debug Log File value " + log, "isready"});
  EXPECT_EQ(file_lines(log), (std::vector<std::string>{">> isready", "<< readyok"}));
}

// Once the log is open, later assignments appear in it as lines read, but the dialogue stays in
// the first file. The last assignment has no value, so Option rejects it before any handler is
// called.
TEST_F(DebugLog, ASecondNameWhileOpenChangesNothing) {
  const std::string other = dir + "/other.log";
  zelun_test::run_engine({settle, "setoption name Debug Log File value " + log,
                          "setoption name Debug Log File value " + other, "setoption name Debug Log File value",
                          "isready"});
  // Opening for reading does not create a file, so this check shows that the engine never made the
  // second one.
  EXPECT_FALSE(std::ifstream(other).is_open());
  EXPECT_EQ(file_lines(log), (std::vector<std::string>{">> setoption name Debug Log File value " + other,
                                                      ">> setoption name Debug Log File value", ">> isready",
                                                      "<< readyok"}));
}

TEST_F(DebugLog, AnUnopenableFileEndsTheEngineWithFailure) {
  EngineOptions options;
  options.mergeStderr = true;
  EngineProcess engine(options);
  engine.send(settle);
  ASSERT_TRUE(engine.wait_for("readyok"));
  // The parent directories do not exist, so opening the file for writing fails.
  const std::string bad = dir + "/missing/dir/log.txt";
  engine.send("setoption name Debug Log File value " + bad);
  // Sent after the bad name to show that the engine ends without answering another command.
  engine.send("isready");
  const auto lines = engine.read_all();
  EXPECT_EQ(engine.wait_exit(), 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Unable to open debug log file " + bad), lines.end());
  // The first "readyok" was consumed by wait_for above, so finding one here would mean the loop
  // had gone on.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "readyok"), lines.end());
}

// Opening a named pipe for writing would wait for a reader: the engine
// refuses it at once instead of hanging its command loop.
TEST_F(DebugLog, ANamedPipeIsRefusedWithoutWaitingForAReader) {
  const std::string fifo = dir + "/pipe.log";
  // Nothing in this test opens the pipe for reading, so a blocking open for writing would never
  // return.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EngineOptions options;
  options.mergeStderr = true;
  EngineProcess engine(options);
  engine.send(settle);
  ASSERT_TRUE(engine.wait_for("readyok"));
  engine.send("setoption name Debug Log File value " + fifo);
  engine.send("isready");
  // The explicit limits are there so that a hanging engine shows up as a failure.
  const auto lines = engine.read_all(std::chrono::seconds(30));
  EXPECT_EQ(engine.wait_exit(std::chrono::seconds(1)), 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Unable to open debug log file " + fifo), lines.end());
}

// A log that cannot be written (here the device that is always full) must
// not fail silently: the first failed write is reported once, after the block
// of output it came with, and the engine goes on without the log.
TEST_F(DebugLog, AFailedWriteIsReportedOnceAndLoggingStops) {
  struct stat st;
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full on this machine";
  EngineProcess engine(zelun_test::classical_options());
  engine.send(settle);
  ASSERT_TRUE(engine.wait_for("readyok"));
  const std::string report = "info string Could not write debug log file /dev/full, logging stopped";
  engine.send("setoption name Debug Log File value /dev/full");
  engine.send("uci");
  const auto answer = engine.exchange("");
  ASSERT_TRUE(answer);
  ASSERT_GE(answer->size(), 2u);
  EXPECT_EQ(answer->back(), report);
  EXPECT_EQ((*answer)[answer->size() - 2], "uciok");
  EXPECT_EQ(std::count(answer->begin(), answer->end(), report), 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(engine.exchange("bogus"), std::vector<std::string>{"Unknown command: bogus"});
  engine.send("go depth 4");
  std::vector<std::string> seen;
  EXPECT_TRUE(engine.wait_for("bestmove", EngineProcess::DefaultTimeout, &seen));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), report), 0);
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(), 0);
}

}  // namespace

namespace {

// Input read on the command thread and search output meet in the same log.
TEST_F(DebugLog, KeepsWholeLinesWhileASearchPrints) {
  EngineProcess engine(zelun_test::classical_options());
  // Both settings travel in one string. The "isready" that confirms them is read after the log has
  // opened, so it is recorded as well.
  ASSERT_TRUE(engine.exchange("setoption name Experience Enabled value false\nsetoption name Debug Log File value " + log));
  engine.send("go infinite");
  // Each empty exchange sends just an "isready", mixing command-thread input and replies with the
  // lines the search prints.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(engine.exchange("")) << "the engine answers while it searches";
  engine.send("stop");
  ASSERT_TRUE(engine.wait_for("bestmove"));
  engine.send("quit");
  ASSERT_EQ(engine.wait_exit(), 0);

  // Read only after the engine has exited, when nothing more can be written to the log.
  const auto lines = file_lines(log);
  // A line torn by the other thread would leave a fragment without either prefix.
  for (const auto& line : lines)
    EXPECT_TRUE(line.starts_with(">> ") || line.starts_with("<< ")) << line;
  // Counts whole lines by exact equality, so a reply run together with other output would be
  // missed and the totals would fall short.
  const auto count = [&](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
  // Twenty during the search and the one that confirmed the set-up.
  EXPECT_EQ(count(">> isready"), 21);
  EXPECT_EQ(count("<< readyok"), 21);
  EXPECT_EQ(count(">> stop"), 1);
  // The move depends on the search, so only the start of the line is compared.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("<< bestmove "); }));
}

}  // namespace
