// "defrag" and "merge" run from the command line of the real engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "experience/experience_test_support.h"

namespace {

using namespace knowledge_test;
using zelun_test::EngineOptions;

// Each test writes small experience files into a scratch folder, runs the real engine with
// "defrag" or "merge" as its arguments, and then checks the printed lines, the rewritten file and
// its ".bak" copy. A record reads key, move, value, depth; exp_file turns records into file bytes
// and records_of turns bytes back into records. Tests that need only the output use run, while
// run_command also returns the exit status. Results that hold several positions are compared
// through sorted, so the order in which positions are written does not matter.
constexpr Key K1 = 0x1111222233334444ULL;
constexpr Key K2 = 0x5555666677778888ULL;
constexpr Key K3 = 0x9999AAAABBBBCCCCULL;
// The numbers equal from-square times 64 plus to-square, counting a1 as 0 and h8 as 63: e2 is 12
// and e4 is 28, so 12 * 64 + 28 = 796.
constexpr int E2E4 = 796, D2D4 = 731;

// Starts an engine with these arguments and returns only what it printed. The exit status is not
// passed on, so a test of success or failure needs run_command.
std::vector<std::string> run(const std::vector<std::string>& args) {
  EngineOptions options;
  options.args = args;
  return zelun_test::run_engine({}, options);
}

// Compares whole lines, so an expected line must be complete; its place and any further lines
// around it play no part.
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Works on its own copy and orders by key, then by move. Records equal in both would have no fixed
// order, so the lists compared here hold each move of a position once.
std::vector<Record> sorted(std::vector<Record> r) {
  std::sort(r.begin(), r.end(), [](const Record& a, const Record& b) {
    return a.key != b.key ? a.key < b.key : a.move < b.move;
  });
  return r;
}

class Maintenance : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
  ScratchDir dir;
};

// The two K1 records share a move, and the one searched to depth 10 replaces the one of depth 8.
// The K2 record has depth 3, which is too shallow to be written back, so a single record remains.
TEST_F(Maintenance, DefragKeepsEachMoveOnceAndBacksUpTheOldFile) {
  const std::string file = dir.file("games.exp");
  const std::string old = exp_file({{K1, E2E4, 20, 8}, {K1, E2E4, 35, 10}, {K2, D2D4, 50, 3}});
  write_file(file, old);
  const auto lines = run({"defrag", file});
  EXPECT_TRUE(has(lines, "Defragmenting experience file: " + file));
  // The load counts records as they stand in the file: 1 duplicate among 3 moves gives 33.33%.
  EXPECT_TRUE(has(lines, "info string " + file +
                             " -> Total moves: 3. Total positions: 2. Duplicate moves: 1. Fragmentation: 33.33%"));
  // K2 still counts as a position although its only move is left out, hence 2 positions but 1
  // move.
  EXPECT_TRUE(has(lines, "info string Saved 2 position(s) and 1 moves to experience file: " + file));
  EXPECT_EQ(read_file(file), exp_file({{K1, E2E4, 35, 10}}));
  // The backup must hold the old bytes exactly, including the records that the rewrite dropped.
  EXPECT_EQ(read_file(file + ".bak"), old);
}

// Both rounds work on the same file. The first merges the two records, and the second finds one
// record left and must leave it unchanged.
TEST_F(Maintenance, QuotedFileNamesLoseTheirQuotes) {
  const std::string file = dir.file("quoted.exp");
  write_file(file, exp_file({{K1, E2E4, 20, 8}, {K1, E2E4, 40, 8}}));
  for (const std::string& quoted : {"\"" + file + "\"", "'" + file + "'"}) {
    const auto lines = run({"defrag", quoted});
    EXPECT_TRUE(has(lines, "Defragmenting experience file: " + file)) << quoted;
  }
  // At equal depth the values are averaged: (20 + 40) / 2 = 30.
  EXPECT_EQ(read_file(file), exp_file({{K1, E2E4, 30, 8}}));
}

// Six bytes are the five-byte signature plus one, which is no whole record of 24 bytes: exp-size
// is 6 - 5 = 1 and exp-count is 0. A failed load must end the command before anything is saved, or
// the user's file would be replaced by an empty one.
TEST_F(Maintenance, DefragOfAFileThatDoesNotLoadWritesNothing) {
  const std::string file = dir.file("bad.exp");
  write_file(file, "Zelun!");
  const auto lines = run({"defrag", file});
  EXPECT_TRUE(has(lines, "info string Experience file [" + file + "] is corrupted. Size: 6, exp-size: 1, exp-count: 0"));
  EXPECT_EQ(read_file(file), "Zelun!");
  EXPECT_FALSE(readable(file + ".bak"));
}

// K1 occurs in two sources, and the deeper record (40 at depth 12) wins over 20 at depth 8. The
// D2D4 record of K3 has depth 2 and is left out of the saved file.
TEST_F(Maintenance, MergeIntoANewTargetCombinesEverySource) {
  const std::string target = dir.file("all.exp");
  const std::string a = dir.file("a.exp"), b = dir.file("b.exp"), c = dir.file("c.exp");
  write_file(a, exp_file({{K1, E2E4, 20, 8}}));
  write_file(b, exp_file({{K1, E2E4, 40, 12}, {K2, D2D4, 5, 9}}));
  write_file(c, exp_file({{K3, E2E4, -7, 6}, {K3, D2D4, 1, 2}}));
  const auto lines = run({"merge", target, a, b, c});
  EXPECT_TRUE(has(lines, "Merging experience files: "));
  EXPECT_TRUE(has(lines, "\t" + target));
  EXPECT_TRUE(has(lines, "Target file: " + target));
  // The target is loaded first like a source; that it does not exist yet is reported but does not
  // stop the merge.
  EXPECT_TRUE(has(lines, "info string Could not open experience file: " + target));
  // "New moves" counts both records of this file, the duplicate included; only K2 is a position
  // the store did not have.
  EXPECT_TRUE(has(lines, "info string " + b + " -> Total new moves: 2. Total new positions: 1. Duplicate moves: 1"));
  EXPECT_TRUE(has(lines, "info string Saved 3 position(s) and 3 moves to experience file: " + target));
  EXPECT_EQ(sorted(records_of(read_file(target))),
            sorted({{K1, E2E4, 40, 12}, {K2, D2D4, 5, 9}, {K3, E2E4, -7, 6}}));
  EXPECT_FALSE(readable(target + ".bak")) << "nothing to back up";
}

// The broken source stands before the good one, so the test also shows that a source which fails
// to load does not keep later ones from being merged.
TEST_F(Maintenance, MergeKeepsTheTargetsRecordsAndSkipsBrokenSources) {
  const std::string target = dir.file("all.exp"), a = dir.file("a.exp"), broken = dir.file("broken.exp");
  const std::string old = exp_file({{K1, E2E4, 20, 8}});
  write_file(target, old);
  write_file(a, exp_file({{K2, D2D4, 5, 9}}));
  write_file(broken, "not an experience file at all");
  run({"merge", target, broken, a});
  EXPECT_EQ(sorted(records_of(read_file(target))), sorted({{K1, E2E4, 20, 8}, {K2, D2D4, 5, 9}}));
  // This target existed, so its former content must be kept as a backup, unlike in the merge into
  // a new target.
  EXPECT_EQ(read_file(target + ".bak"), old);
}

// Covers too few and too many names for "defrag", and a "merge" with no name or only a target. The
// engine is started anew for every expected line, 2 * 2 + 2 * 4 = 12 times.
TEST_F(Maintenance, WrongArgumentCountsPrintTheUsage) {
  const std::vector<std::string> defragUsage = {"info string Error : Incorrect defrag command",
                                                "info string Syntax: defrag [filename]"};
  const std::vector<std::string> mergeUsage = {
      "info string Error : Incorrect merge command",
      "info string Syntax: merge <filename> <filename1> [filename2] ... [filenameX]",
      "info string The first <filename> is also the target experience file which will contain all the merged data",
      "info string The files <filename1> ... <filenameX> are the other experience files to be merged"};
  const std::string target = dir.file("t.exp");
  for (const auto& args : std::vector<std::vector<std::string>>{{"defrag"}, {"defrag", "a", "b"}})
    for (const auto& line : defragUsage) EXPECT_TRUE(has(run(args), line)) << args.size();
  for (const auto& args : std::vector<std::vector<std::string>>{{"merge"}, {"merge", target}})
    for (const auto& line : mergeUsage) EXPECT_TRUE(has(run(args), line)) << args.size();
  // A lone target is refused before any file is created.
  EXPECT_FALSE(readable(target));
}

// What a command line printed and how the engine ended.
struct Outcome {
  std::vector<std::string> lines;
  // An empty status never equals an int, so an engine that yields no exit status fails the
  // comparison in the tests.
  std::optional<int> status;
};

Outcome run_command(const std::vector<std::string>& args, const std::string& workingDirectory = "") {
  EngineOptions options;
  options.args = args;
  options.workingDirectory = workingDirectory;
  zelun_test::EngineProcess engine(options);
  // With its input closed, an engine that went on to read commands would meet the end of input
  // instead of waiting for more.
  engine.close_input();
  // The output is read to its end before the exit is awaited, so the engine cannot be stuck on
  // output that nobody reads.
  Outcome out{engine.read_all(), {}};
  out.status = engine.wait_exit();
  return out;
}

// A maintenance command that could not read or write a file says which path
// it tried and ends with a failure status; one that did its work ends with 0.
TEST_F(Maintenance, ExitStatusTellsFailureFromSuccess) {
  // The cases share these files and run in order. The record in good.exp is deep enough to survive
  // the first defrag, so the later merges can still use it as a source.
  const std::string good = dir.file("good.exp"), other = dir.file("other.exp"), damaged = dir.file("damaged.exp");
  const std::string blocked = dir.file("blocked.exp"), missing = dir.file("missing.exp");
  write_file(good, exp_file({{K1, E2E4, 20, 8}}));
  write_file(other, exp_file({{K2, D2D4, 5, 9}}));
  write_file(damaged, "Zelun!");
  write_file(blocked, exp_file({{K3, E2E4, 7, 9}}));
  // The rewrite goes through a new file beside the old one: a folder in its
  // way makes the file unwritable, whoever runs the test.
  ASSERT_EQ(::mkdir((blocked + ".tmp").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Left empty where only the exit status is checked.
    std::string line;  // a line the command must print
  };
  for (const Case& c : std::vector<Case>{
           {"defrag", {"defrag", good}, 0, "info string Saved 1 position(s) and 1 moves to experience file: " + good},
           {"defrag of a missing file", {"defrag", missing}, 1, "info string Could not open experience file: " + missing},
           {"defrag of a damaged file", {"defrag", damaged}, 1, ""},
           {"defrag of an unwritable file",
            {"defrag", blocked},
            1,
            "info string Failed to open experience file [" + blocked + "] for writing"},
           {"defrag without a file", {"defrag"}, 1, "info string Error : Incorrect defrag command"},
           {"merge into a new target", {"merge", dir.file("new.exp"), good, other}, 0, ""},
           {"merge with a missing source",
            {"merge", dir.file("partial.exp"), good, missing},
            1,
            "info string Could not open experience file: " + missing},
           {"merge into an unwritable target",
            {"merge", blocked, good},
            1,
            "info string Failed to open experience file [" + blocked + "] for writing"},
           {"merge without sources", {"merge", good}, 1, "info string Error : Incorrect merge command"}}) {
    const Outcome out = run_command(c.args);
    EXPECT_EQ(out.status, c.status) << c.name;
    if (!c.line.empty()) {
      EXPECT_TRUE(has(out.lines, c.line)) << c.name << ": " << c.line;
    }
  }
  // One missing source makes the command end with 1, yet the result is still written: failure here
  // does not mean that the target was left alone.
  EXPECT_EQ(sorted(records_of(read_file(dir.file("partial.exp")))), sorted({{K1, E2E4, 20, 8}}))
      << "the sources that load are still merged";
}

// A bare name stands for a file in the engine's own folder, not in the
// working directory: when it is not there, the path tried is named and the
// command fails.
TEST_F(Maintenance, BareNameMissingFromTheEngineFolderFails) {
  // A valid file of the same name lies in the working directory. If bare names were looked up
  // there, the defrag would succeed and the expected status 1 would not come.
  write_file(dir.file("copy.exp"), exp_file({{K1, E2E4, 20, 8}}));
  EngineOptions options;
  options.args = {"defrag", "copy.exp"};
  options.workingDirectory = dir.path;
  // The process is run here directly because the expected path needs the folder that this very
  // engine object reports.
  zelun_test::EngineProcess engine(options);
  engine.close_input();
  const auto lines = engine.read_all();
  EXPECT_EQ(engine.wait_exit(), 1);
  EXPECT_TRUE(has(lines, "info string Could not open experience file: " + engine.folder() + "/copy.exp"));
}

}  // namespace
