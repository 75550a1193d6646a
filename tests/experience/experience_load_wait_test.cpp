// A search asked for while a large experience file is still loading: it waits
// for the store beside the command loop's "isready", and a "stop" ends its
// wait without waiting for the load.
#include <gtest/gtest.h>

#include <algorithm>

#include "experience/experience_test_support.h"
#include "uci/engine_process.h"

namespace {

using namespace knowledge_test;
using zelun_test::EngineProcess;

// Enough records that loading takes far longer than the engine needs to read
// a few commands, in every build.
constexpr size_t LargeFileRecords = 2000000;
constexpr int E2E4 = 796;

std::string large_file() {
  std::string bytes(Experience::SignatureSize + LargeFileRecords * Experience::RecordSize, '\0');
  bytes.replace(0, Experience::SignatureSize, Experience::Signature);
  for (size_t i = 0; i < LargeFileRecords; ++i) {
    const ExpEntry e(Key(i + 1) * 0x9E3779B97F4A7C15ULL, Move(E2E4), Value(10), Depth(10));
    Experience::encode_entry(e, reinterpret_cast<unsigned char*>(bytes.data()) + Experience::SignatureSize +
                                    i * Experience::RecordSize);
  }
  return bytes;
}

class ExperienceLoadWait : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bytes = new std::string(large_file()); }
  static void TearDownTestSuite() {
    delete bytes;
    bytes = nullptr;
  }
  void SetUp() override { write_file(file, *bytes); }

  // Where a line starting with the prefix stands among the lines, or -1.
  static long position_of(const std::vector<std::string>& lines, const std::string& prefix) {
    const auto it =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    return it == lines.end() ? -1 : long(it - lines.begin());
  }

  // Sends the commands right after asking for the large file, then reads
  // until every one of the expected lines has come (or a timeout).
  std::vector<std::string> dialogue(const std::vector<std::string>& commands,
                                    const std::vector<std::string>& expected) {
    EngineProcess engine(zelun_test::classical_options());
    if (!engine.exchange("")) return {};
    engine.send("setoption name Experience File value " + file);
    for (const auto& c : commands) engine.send(c);
    std::vector<std::string> lines;
    while (std::any_of(expected.begin(), expected.end(),
                       [&](const std::string& e) { return position_of(lines, e) < 0; }))
      if (auto line = engine.read_line(Timeout))
        lines.push_back(*line);
      else
        break;
    engine.send("quit");
    exitStatus = engine.wait_exit();
    return lines;
  }

  static constexpr std::chrono::milliseconds Timeout = std::chrono::seconds(40);
  static std::string* bytes;
  ScratchDir dir;
  const std::string file = dir.file("large.exp");
  const std::string loaded = "info string " + file + " -> Total moves: " + std::to_string(LargeFileRecords);
  std::optional<int> exitStatus;
};

std::string* ExperienceLoadWait::bytes = nullptr;

// Both the search and "isready" wait for the load, and both go on once it ends.
TEST_F(ExperienceLoadWait, SearchAndIsreadyBothGoOnWhenTheLoadEnds) {
  const auto lines = dialogue({"go depth 1", "isready"}, {loaded, "readyok", "bestmove "});
  const long load = position_of(lines, loaded), ready = position_of(lines, "readyok"),
             best = position_of(lines, "bestmove ");
  ASSERT_GE(load, 0) << "the load never reported";
  EXPECT_GT(ready, load) << "readyok must follow the load";
  EXPECT_GT(best, load) << "bestmove must come, and only once the store has loaded";
  EXPECT_EQ(exitStatus, 0);
}

// A "stop" ends the search's wait: "bestmove" comes while the file is still
// loading, and the store is still there for the next "isready".
TEST_F(ExperienceLoadWait, StopEndsTheSearchWithoutWaitingForTheLoad) {
  const auto lines = dialogue({"go depth 20", "stop", "isready"}, {loaded, "readyok", "bestmove "});
  const long load = position_of(lines, loaded), ready = position_of(lines, "readyok"),
             best = position_of(lines, "bestmove ");
  ASSERT_GE(best, 0) << "no bestmove after stop";
  EXPECT_NE(lines[size_t(best)], "bestmove (none)");
  EXPECT_TRUE(load < 0 || best < load) << "bestmove waited for the load";
  EXPECT_GT(ready, load) << "readyok must follow the load";
  EXPECT_EQ(exitStatus, 0);
}

}  // namespace
