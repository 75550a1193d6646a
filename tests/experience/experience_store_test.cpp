// Loading experience files into the store: checks, merging of duplicates and
// the order of each position's chain.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "experience/experience_test_support.h"

namespace {

using namespace knowledge_test;

// The tests write a file, load it into a store through load_into, and check the result, the
// printed report and the chain of moves kept for each position. A file passes if it starts with
// the signature and the rest divides into 24-byte records; records with impossible fields are then
// skipped one by one. Loading a second file into the same store merges it with what is there, so
// tests with several cases use a fresh store for each. The last tests cover random content, a size
// that cannot be allocated, and a load that is cut short.
constexpr Key K1 = 0x1111222233334444ULL;
constexpr Key K2 = 0x5555666677778888ULL;
constexpr int E2E4 = 796, D2D4 = 731, G1F3 = 405;

struct LoadResult {
  // What load returned; since load_into waits for the end of the load, this is the final result
  // and not just a successful start.
  bool ok;
  std::vector<std::string> lines;
};

LoadResult load_into(ExperienceData& store, const std::string& path) {
  bool ok = false;
  auto lines = output_of([&] { ok = store.load(path, true); });
  return {ok, lines};
}

class ExperienceLoad : public ::testing::Test {
 protected:
  // Loads into the fixture's own store, so a second call in the same test would merge with the
  // first instead of starting over.
  LoadResult load_bytes(const std::string& bytes) {
    write_file(file, bytes);
    return load_into(store, file);
  }
  ScratchDir dir;
  const std::string file = dir.file("test.exp");
  ExperienceData store;
};

// With no records the share of duplicates would be 0 / 0; the report must show 0.00% instead.
TEST_F(ExperienceLoad, SignatureAloneIsAnEmptyStore) {
  const auto r = load_bytes("Zelun");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.lines, std::vector<std::string>{"info string " + file +
                                              " -> Total moves: 0. Total positions: 0. Duplicate moves: 0. "
                                              "Fragmentation: 0.00%"});
  EXPECT_EQ(store.position_count(), 0u);
}

TEST_F(ExperienceLoad, RejectedFilesLeaveAnEmptyStore) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  // exp-size is the file size minus the 5 signature bytes, and exp-count is the number of whole
  // 24-byte records in it. For 52 bytes that is 47 and 1, with 23 bytes left over; for 3 bytes
  // exp-size is -2. The last file has a valid size, so it gets as far as the signature check and
  // fails only there.
  const std::vector<Case> cases = {
      {"Zelun!", "info string Experience file [" + file + "] is corrupted. Size: 6, exp-size: 1, exp-count: 0"},
      {"", "info string The experience file [" + file + "] is empty"},
      {"Zel", "info string Experience file [" + file + "] is corrupted. Size: 3, exp-size: -2, exp-count: 0"},
      {"Zelun" + std::string(47, 'x'),
       "info string Experience file [" + file + "] is corrupted. Size: 52, exp-size: 47, exp-count: 1"},
      {"zelun" + exp_record({K1, E2E4, 10, 10}), "info string Experience file [" + file + "] signature missmatch "},
  };
  for (const Case& c : cases) {
    ExperienceData fresh;
    write_file(file, c.bytes);
    const auto r = load_into(fresh, file);
    EXPECT_FALSE(r.ok) << c.message;
    EXPECT_EQ(r.lines, std::vector<std::string>{c.message});
    EXPECT_EQ(fresh.position_count(), 0u);
  }
}

TEST_F(ExperienceLoad, MissingFileFolderOrPipeCannotBeOpened) {
  const std::string pipe = dir.file("pipe.exp");
  // Opening a pipe for reading normally blocks until a writer comes, so the load has to refuse it
  // rather than hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& name : {dir.file("absent.exp"), dir.path, pipe}) {
    ExperienceData fresh;
    const auto r = load_into(fresh, name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.lines, std::vector<std::string>{"info string Could not open experience file: " + name});
  }
}

TEST_F(ExperienceLoad, DuplicateMovesMergeByDepth) {
  struct Case {
    std::vector<Record> records;
    Record expected;
  };
  // The deeper record wins in whichever order the two come. At equal depth the values are averaged
  // and rounded toward zero: (30 - 11) / 2 gives 9, and (-30 + 11) / 2 gives -9.
  const std::vector<Case> cases = {
      {{{K1, E2E4, 30, 10}, {K1, E2E4, -50, 12}}, {K1, E2E4, -50, 12}},
      {{{K1, E2E4, -50, 12}, {K1, E2E4, 30, 10}}, {K1, E2E4, -50, 12}},
      {{{K1, E2E4, 30, 10}, {K1, E2E4, -11, 10}}, {K1, E2E4, 9, 10}},
      {{{K1, E2E4, -30, 10}, {K1, E2E4, 11, 10}}, {K1, E2E4, -9, 10}},
  };
  for (const Case& c : cases) {
    ExperienceData fresh;
    write_file(file, exp_file(c.records));
    const auto r = load_into(fresh, file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(chain_of(fresh, K1), (std::vector<Record>{c.expected}));
    EXPECT_EQ(r.lines, std::vector<std::string>{"info string " + file +
                                                " -> Total moves: 2. Total positions: 1. Duplicate moves: 1. "
                                                "Fragmentation: 50.00%"});
  }
}

TEST_F(ExperienceLoad, ChainIsBestScoredFirstAndStableAmongEquals) {
  // Chains are ordered by value times depth, highest first. For K1 the products are 500, 200 and
  // 400, so G1F3 moves ahead of D2D4; for K2 all three are 100.
  ASSERT_TRUE(load_bytes(exp_file({{K1, E2E4, 50, 10}, {K1, D2D4, 20, 10}, {K1, G1F3, 40, 10},
                                   {K2, E2E4, 10, 10}, {K2, D2D4, 20, 5}, {K2, G1F3, 5, 20}}))
                  .ok);
  EXPECT_EQ(chain_of(store, K1),
            (std::vector<Record>{{K1, E2E4, 50, 10}, {K1, G1F3, 40, 10}, {K1, D2D4, 20, 10}}));
  // Equal value x depth: later records go after the earlier ones.
  EXPECT_EQ(chain_of(store, K2),
            (std::vector<Record>{{K2, E2E4, 10, 10}, {K2, D2D4, 20, 5}, {K2, G1F3, 5, 20}}));
  // A position that was never loaded yields null, so callers must check before walking a chain.
  EXPECT_EQ(store.find(0x42), nullptr);
}

// After the merge D2D4 scores 90 * 20 = 1800 against 500 for E2E4, yet it stays second. A move's
// place is set when it is first inserted, so the head of a chain need not be its best entry after
// a merge.
TEST_F(ExperienceLoad, MergedEntryKeepsItsPlaceInTheChain) {
  ASSERT_TRUE(load_bytes(exp_file({{K1, E2E4, 50, 10}, {K1, D2D4, 20, 10}, {K1, D2D4, 90, 20}})).ok);
  EXPECT_EQ(chain_of(store, K1), (std::vector<Record>{{K1, E2E4, 50, 10}, {K1, D2D4, 90, 20}}));
}

TEST_F(ExperienceLoad, FurtherFileReportsNewMovesAndPositions) {
  ASSERT_TRUE(load_bytes(exp_file({{K1, E2E4, 50, 10}})).ok);
  const std::string second = dir.file("second.exp");
  write_file(second, exp_file({{K1, E2E4, 10, 10}, {K2, E2E4, 10, 10}, {K2, D2D4, 10, 10}}));
  const auto r = load_into(store, second);
  EXPECT_TRUE(r.ok);
  // All 3 records count as new moves, even the K1 one that is also the duplicate; only K2 is a new
  // position. The K1 values merge to (50 + 10) / 2 = 30.
  EXPECT_EQ(r.lines, std::vector<std::string>{"info string " + second +
                                              " -> Total new moves: 3. Total new positions: 1. Duplicate moves: 1"});
  EXPECT_EQ(chain_of(store, K1), (std::vector<Record>{{K1, E2E4, 30, 10}}));
}

TEST_F(ExperienceLoad, LoadsInTheBackgroundUntilAwaited) {
  write_file(file, exp_file({{K1, E2E4, 50, 10}}));
  testing::internal::CaptureStdout();
  // A load with "false" may return while records are still being read. Its report can come at any
  // time until await_loading returns, so both calls stand inside the capture, and the chain is
  // read only afterwards.
  EXPECT_TRUE(store.load(file, false));
  EXPECT_TRUE(store.await_loading());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(chain_of(store, K1).size(), 1u);
}

TEST_F(ExperienceLoad, ImpossibleRecordsStayOutOfTheChains) {
  // The first four records have a value too large, a depth too large, a negative depth, and a move
  // one past 16 bits. They are skipped without failing the load, and the rejected G1F3 record does
  // not merge with the valid one that follows.
  ASSERT_TRUE(load_bytes(exp_file({{K1, E2E4, 40000, 10}, {K1, D2D4, 10, 300}, {K1, G1F3, 10, -1},
                                   {K1, 0x10000, 10, 10}, {K1, G1F3, -32000, 245}, {K2, 0, 0, 0}}))
                  .ok);
  EXPECT_EQ(chain_of(store, K1), (std::vector<Record>{{K1, G1F3, -32000, 245}}));
  EXPECT_EQ(chain_of(store, K2), (std::vector<Record>{{K2, 0, 0, 0}})) << "a zero record is harmless";
}

TEST_F(ExperienceLoad, GarbageRecordsNeverCrash) {
  // The fixed seed gives the same files on every run, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 20; ++round) {
    std::string bytes = "Zelun";
    // Between 0 and 499 whole records, so the size check always passes and the load has to cope
    // with the content. The key copying below gives every second record the key of the first.
    const int n = int(rng() % 500);
    for (int i = 0; i < n * 24; ++i) bytes.push_back(char(rng()));
    // Some keys repeat so that chains and merging see wild values.
    for (int i = 0; i + 24 < n * 24; i += 48) bytes.replace(5 + i, 8, bytes.substr(5, 8));
    ExperienceData fresh;
    write_file(file, bytes);
    ASSERT_TRUE(load_into(fresh, file).ok);
    for (const Record& r : records_of(bytes))
      for (const ExpEntryEx* e = fresh.find(r.key); e; e = e->next) {
        // A node linked to itself would keep this loop from ending, so it is caught first. The
        // next two checks hold the limits that entries in a chain must keep, whatever the file
        // contained.
        ASSERT_NE(e, e->next);
        ASSERT_LE(std::abs(e->value), MateValue);
        ASSERT_TRUE(e->depth >= 0 && e->depth <= MaxSearchPly);
      }
  }
}

TEST_F(ExperienceLoad, HugeFileFailsToAllocateInsteadOfCrashing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator aborts on impossible sizes instead of failing";
#endif
  write_file(file, "Zelun");
  // The file has a size of 6 TiB but takes almost no disk space. Each record needs 32 bytes in
  // memory, so the load asks for 8 TiB and must report the failure instead of ending the process.
  const long long records = 1LL << 38;  // a sparse file far larger than memory
  ASSERT_EQ(::truncate(file.c_str(), 5 + 24 * records), 0);
  const auto r = load_into(store, file);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.lines, std::vector<std::string>{"info string Failed to allocate " + std::to_string(32 * records) +
                                              " bytes for stored experience data from file [" + file + "]"});
}

TEST_F(ExperienceLoad, ClearingDuringALoadStopsIt) {
  write_file(file, "Zelun");
  ASSERT_EQ(::truncate(file.c_str(), 5 + 24 * (1LL << 22)), 0);  // four million zero records
  testing::internal::CaptureStdout();
  // The result is not checked, because the load may be at any point when clear is called. Even if
  // it has already finished, the store must be empty afterwards, so the test does not depend on
  // timing.
  store.load(file, false);
  store.clear();
  EXPECT_EQ(store.position_count(), 0u);
  testing::internal::GetCapturedStdout();
}

}  // namespace
