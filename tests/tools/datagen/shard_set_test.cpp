// Self-play shards: the game index that lets a data file be continued, and
// the set scripts that generate shards by seed, skip complete ones, continue
// partial ones and collect them into one data file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "datagen/shard_file.h"
#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using zelun_test::exit_status;
using zelun_test::ScratchDir;
using zelun_test::slurp;

void spit(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Byte strings compared without printing them: sizes and the first difference.
testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                     << " were expected, first difference at byte " << i;
}

// Distinct, recognisable records: byte i of record n is n.
std::string records(int first, int count) {
  std::string s;
  for (int n = first; n < first + count; ++n) s += std::string(sizeof(Training::Record), char(n));
  return s;
}

TEST(ShardIndex, NamesTheIndexBesideTheDataFile) {
  EXPECT_EQ(Shards::index_path("s7/shard-1001.bin"), "s7/shard-1001.games");
  EXPECT_EQ(Shards::index_path("gen1"), "gen1.games");
  EXPECT_EQ(Shards::index_path("a.bin.old"), "a.bin.old.games");
}

// Each case: the data file's bytes and index as an interrupted run left
// them, the target, and what a new run must find and leave.
TEST(ShardIndex, ResumesAtTheLastStateTheIndexVouchesFor) {
  const ScratchDir dir("shards");
  const std::string whole = records(1, 5);
  struct Case {
    const char* what;
    std::string data, index;
    long long target;
    bool ok;
    long long records;
    uint64_t nextGame;
    std::string dataAfter, indexAfter;
  } cases[] = {
      {"a new file", "", "", 100, true, 0, 0, "", "0 0\n"},
      {"a torn record at the end is dropped", whole.substr(0, 96) + "torn", "0 0\n1 2\n2 3\n", 100, true, 3, 2,
       whole.substr(0, 96), "0 0\n1 2\n2 3\n"},
      {"records of a game whose line was not written are dropped", whole, "0 0\n1 2\n2 3\n", 100, true, 3, 2,
       whole.substr(0, 96), "0 0\n1 2\n2 3\n"},
      {"lines beyond the file and a torn last line are dropped", whole.substr(0, 64), "0 0\n1 2\n2 3\n3 ", 100, true,
       2, 1, whole.substr(0, 64), "0 0\n1 2\n"},
      {"a file without an index keeps its records and goes on with other games", whole + "x", "", 100, true, 5,
       Shards::UnindexedFirstGame, whole, std::to_string(Shards::UnindexedFirstGame) + " 5\n"},
      {"a complete file is left alone", whole + "x", "0 0\n1 5\n", 4, true, 5, 1, whole + "x", "0 0\n1 5\n"},
      {"an index claiming records the file lacks stops the run", whole.substr(0, 32), "0 2\n1 4\n", 100, false, 0,
       0, whole.substr(0, 32), "0 2\n1 4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path data = dir.path / "shard-1.bin", index = dir.path / "shard-1.games";
    fs::remove(data), fs::remove(index);
    if (!c.data.empty()) spit(data, c.data);
    if (!c.index.empty()) spit(index, c.index);
    const Shards::Progress p = Shards::resume(data.string(), c.target);
    EXPECT_EQ(p.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(p.records, c.records);
      EXPECT_EQ(p.nextGame, c.nextGame);
    }
    EXPECT_TRUE(same_bytes(slurp(data), c.dataAfter));
    EXPECT_EQ(slurp(index), c.indexAfter);
  }
}

// One test, since each step works on the set the previous one left.
TEST(ShardSet, GeneratesSkipsContinuesAndCollects) {
  const ScratchDir dir("shards");
  const std::string tools = std::string(ZELUN_SOURCE_DIR) + "/tools/datagen/";
  const std::string env = std::string("BUILD_DIR=") + ZELUN_TOOLS_DIR + " THREADS=2 ";
  const std::string settings = " seeds=3-5 positions=150 nodes=200 random_plies=4";
  const fs::path set = dir.path / "set", reference = dir.path / "reference";
  const auto shard = [&](const fs::path& d, int seed, const char* ext = ".bin") {
    return d / ("shard-" + std::to_string(seed) + ext);
  };

  // A shard played straight through, with one worker.
  ASSERT_EQ(exit_status("BUILD_DIR=" ZELUN_TOOLS_DIR " THREADS=1 " + tools + "datagen_set.sh " + reference.string() +
                " --shard 4" + settings), 0);
  const std::string shard4 = slurp(shard(reference, 4));
  ASSERT_GE(shard4.size(), 150 * sizeof(Training::Record));

  // The set before its run: shard 3 complete (any records will do; it must be
  // left alone, a torn record at its end included), shard 4 interrupted in
  // its second game with a torn record, shard 5 not started.
  ASSERT_EQ(exit_status(env + tools + "datagen_set.sh " + set.string() + settings + " --no-such-option"), 2);
  EXPECT_FALSE(fs::exists(set / "set.conf"));
  fs::create_directories(set);
  const std::string shard3 = records(7, 160) + "torn";
  spit(shard(set, 3), shard3);
  const auto lines = Shards::read_index(shard(reference, 4, ".games").string());
  ASSERT_GE(lines.size(), 3u);
  spit(shard(set, 4), shard4.substr(0, size_t(lines[1].records) * sizeof(Training::Record) + 40) + "torn");
  fs::copy_file(shard(reference, 4, ".games"), shard(set, 4, ".games"));

  // A second writer of a shard is refused before it touches the shard.
  {
    const std::string interrupted = slurp(shard(set, 4)), index = slurp(shard(set, 4, ".games"));
    const Shards::WriterLock first(shard(set, 4).string());
    ASSERT_TRUE(first.held());
    EXPECT_EQ(exit_status(env + tools + "datagen_set.sh " + set.string() + " --shard 4" + settings), 1);
    EXPECT_TRUE(same_bytes(slurp(shard(set, 4)), interrupted));
    EXPECT_EQ(slurp(shard(set, 4, ".games")), index);
  }

  // Collecting an unfinished set fails and writes nothing.
  ASSERT_EQ(exit_status(tools + "collect_set.sh " + set.string() + " " + (dir.path / "early.bin").string()), 1);
  EXPECT_FALSE(fs::exists(dir.path / "early.bin"));

  ASSERT_EQ(exit_status(env + tools + "datagen_set.sh " + set.string() + settings), 0);
  EXPECT_TRUE(same_bytes(slurp(shard(set, 3)), shard3)) << "a complete shard was played again";
  EXPECT_TRUE(same_bytes(slurp(shard(set, 4)), shard4)) << "the continued shard lost or repeated records";
  const std::string shard5 = slurp(shard(set, 5));
  EXPECT_GE(shard5.size(), 150 * sizeof(Training::Record));
  EXPECT_EQ(shard5.size() % sizeof(Training::Record), 0u);
  int shardFiles = 0;
  for (const auto& e : fs::directory_iterator(set)) shardFiles += e.path().extension() == ".bin";
  EXPECT_EQ(shardFiles, 3);

  // The set keeps its settings.
  EXPECT_EQ(exit_status(env + tools + "datagen_set.sh " + set.string() + " nodes=300"), 1);

  // Collected in seed order, whole records only; with a hold-out, the last
  // records go to the held-out file and as many before them to neither.
  const std::string all = shard3.substr(0, 160 * sizeof(Training::Record)) + shard4 + shard5;
  const fs::path whole = dir.path / "whole.bin", train = dir.path / "train.bin", held = dir.path / "held.bin";
  ASSERT_EQ(exit_status(tools + "collect_set.sh " + set.string() + " " + whole.string()), 0);
  EXPECT_TRUE(same_bytes(slurp(whole), all));
  ASSERT_EQ(exit_status(tools + "collect_set.sh " + set.string() + " " + train.string() + " " + held.string() + " 20"), 0);
  const size_t heldBytes = 20 * sizeof(Training::Record);
  EXPECT_TRUE(same_bytes(slurp(train), all.substr(0, all.size() - 2 * heldBytes)));
  EXPECT_TRUE(same_bytes(slurp(held), all.substr(all.size() - heldBytes)));

  // Shards gathered from other folders by links count as the files they name.
  const fs::path linked = dir.path / "linked";
  fs::create_directories(linked);
  fs::copy_file(set / "set.conf", linked / "set.conf");
  for (int seed = 3; seed <= 5; ++seed) fs::create_symlink(shard(set, seed), shard(linked, seed));
  ASSERT_EQ(exit_status(tools + "collect_set.sh " + linked.string() + " " + (dir.path / "linked.bin").string()), 0);
  EXPECT_TRUE(same_bytes(slurp(dir.path / "linked.bin"), all));

  // A part of the set takes only its shards, and is written again even over
  // an output of its size (another part of as many shards has that size too);
  // a part outside the set's seeds is refused.
  const fs::path part = dir.path / "part.bin";
  const std::string part45 = shard4 + shard5;
  spit(part, std::string(part45.size(), 'x'));
  ASSERT_EQ(exit_status("SEEDS=4-5 " + tools + "collect_set.sh " + set.string() + " " + part.string()), 0);
  EXPECT_TRUE(same_bytes(slurp(part), part45));
  for (const char* seeds : {"2-4", "5-4", "4-6", "4", "x-5"})
    EXPECT_EQ(exit_status(std::string("SEEDS=") + seeds + " " + tools + "collect_set.sh " + set.string() + " " +
                          (dir.path / "refused.bin").string()),
              2)
        << seeds;
  EXPECT_FALSE(fs::exists(dir.path / "refused.bin"));

  // An output over a shard, or a hold-out of no records, is refused.
  EXPECT_EQ(exit_status(tools + "collect_set.sh " + set.string() + " " + (set / ".." / "set" / "shard-4.bin").string()), 2);
  EXPECT_TRUE(same_bytes(slurp(shard(set, 4)), shard4));
  for (const char* count : {"-5", "0", "abc"})
    EXPECT_EQ(exit_status(tools + "collect_set.sh " + set.string() + " " + train.string() + " " + held.string() + " " + count), 2)
        << count;
}

// Settings a new set would keep for good are checked before they are recorded.
TEST(ShardSet, RefusesSettingsThatMakeNoSet) {
  const ScratchDir dir("shards");
  const std::string script = std::string(ZELUN_SOURCE_DIR) + "/tools/datagen/datagen_set.sh ";
  const fs::path set = dir.path / "set";
  for (const char* settings : {"seeds=5-3", "seeds=abc", "seeds=08-09", "seeds=1-99999999999999999999", "seeds=1-200000",
                               "seeds=1-2 positions=-5", "seeds=1-2 positions=abc", "seeds=1-2 nodes=0",
                               "seeds=1-2 random_plies=x"}) {
    EXPECT_EQ(exit_status(script + set.string() + " " + settings), 2) << settings;
    EXPECT_FALSE(fs::exists(set / "set.conf")) << settings;
  }
}

}  // namespace
