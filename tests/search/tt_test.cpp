#include "search/tt.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "search/search_test_support.h"

namespace {

// Keys that fall into bucket 0 with chosen tags: the high bits pick the
// bucket, the low 16 bits are the tag.
Key key_in_first_bucket(uint16_t tag) { return Key(tag); }

// Starts and ends each test with a zeroed table at generation 0. The generation is set separately
// because the tests rely on exact age values, and a cleared record, whose age is 0, then counts as
// current.
class TranspositionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SearchTest::init_engine();
    TT.clear(1);
    TT.generation = 0;
  }
  void TearDown() override {
    TT.clear(1);
    TT.generation = 0;
  }
  TTRecord* lookup(Key k, bool& found) { return TT.lookup(k, found); }
};

// Three records of 10 bytes fill 30 of a bucket's 32 bytes, so two buckets fit in a 64-byte cache
// line.
TEST(TranspositionTableLayout, RecordsAndBucketsHaveTheirFileSizes) {
  EXPECT_EQ(sizeof(TTRecord), 10u);
  EXPECT_EQ(offsetof(TTRecord, tag), 0u);
  EXPECT_EQ(offsetof(TTRecord, depthCode), 2u);
  EXPECT_EQ(offsetof(TTRecord, ageBound), 3u);
  EXPECT_EQ(offsetof(TTRecord, move), 4u);
  EXPECT_EQ(offsetof(TTRecord, value), 6u);
  EXPECT_EQ(offsetof(TTRecord, eval), 8u);
  EXPECT_EQ(sizeof(TTBucket), 32u);
}

TEST_F(TranspositionTableTest, FreshTableFindsNothingAndIsEmpty) {
  EXPECT_EQ(TT.bucketCount, 16u * 32768u);  // the default 16 MB
  EXPECT_EQ(reinterpret_cast<uintptr_t>(TT.table) % 4096, 0u);
  // Key 0 has the same tag as a zeroed record, so a tag match alone must not count as found.
  // Starting found at true proves that lookup writes the flag on a miss too.
  for (Key k : {Key(0), Key(0x123456789ABCDEFULL), ~Key(0)}) {
    bool found = true;
    TTRecord* r = lookup(k, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(r, &TT.bucket_for(k)->record[0]);
  }
  EXPECT_EQ(TT.hashfull(), 0);
}

// The index is the upper 64 bits of key * bucketCount. With 524288 buckets, a key of 2^63 gives
// 262144, and the largest key gives the last bucket, not one past the end.
TEST_F(TranspositionTableTest, BucketIsChosenByTheHighBitsOfTheProduct) {
  const Key k = 0x8000000000000000ULL;  // half of the key range: the middle bucket
  EXPECT_EQ(TT.bucket_for(k), &TT.table[TT.bucketCount / 2]);
  EXPECT_EQ(TT.bucket_for(~Key(0)), &TT.table[TT.bucketCount - 1]);
}

TEST_F(TranspositionTableTest, StoredRecordIsFoundWithItsFields) {
  const Key k = 0xABCDEF0123456789ULL;
  bool found;
  lookup(k, found)->store(k, -345, true, LowerBound, 12, Move(0x1234), 77);
  TTRecord* r = lookup(k, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(r->tag, 0x6789);
  EXPECT_EQ(r->depth(), 12);
  // Depths are stored plus 7, which leaves code 0 free to mean an empty record.
  EXPECT_EQ(r->depthCode, 19);
  EXPECT_EQ(r->bound(), LowerBound);
  EXPECT_TRUE(r->is_pv());
  EXPECT_EQ(Move(r->move), Move(0x1234));
  EXPECT_EQ(r->value, -345);
  EXPECT_EQ(r->eval, 77);
}

TEST_F(TranspositionTableTest, EvaluationOnlyRecordIsNotEmpty) {
  const Key k = key_in_first_bucket(5);
  bool found;
  lookup(k, found)->store(k, NoValue, false, NoBound, NoDepth, NoMove, 40);
  TTRecord* r = lookup(k, found);
  EXPECT_TRUE(found);
  // NoDepth becomes 1 rather than 0, which is what keeps this record from looking empty.
  EXPECT_EQ(r->depthCode, 1);
  EXPECT_EQ(r->value, NoValue);
}

TEST_F(TranspositionTableTest, FoundRecordGetsTheCurrentGeneration) {
  const Key k = key_in_first_bucket(9);
  bool found;
  lookup(k, found)->store(k, 10, true, ExactBound, 5, NoMove, 0);
  TT.new_generation();
  TT.new_generation();
  TTRecord* r = lookup(k, found);
  EXPECT_TRUE(found);
  // The upper five bits hold the generation, which grows by 8 per search; the lower three hold the
  // bound and the pv flag.
  EXPECT_EQ(r->ageBound & 0xF8, 16);
  EXPECT_EQ(r->bound(), ExactBound);  // bound and pv flag are kept
  EXPECT_TRUE(r->is_pv());
}

// Lookup goes through the bucket from index 0 and stops at the first empty record, so the match in
// record 1 is not reached.
TEST_F(TranspositionTableTest, EmptyRecordAheadOfAMatchIsReturnedAsNotFound) {
  TTBucket* b = TT.bucket_for(0);
  b->record[1].tag = 7;
  b->record[1].depthCode = 20;
  bool found = true;
  EXPECT_EQ(lookup(key_in_first_bucket(7), found), &b->record[0]);
  EXPECT_FALSE(found);
}

TEST_F(TranspositionTableTest, ReplacementOfExplicitBuckets) {
  TTBucket* b = TT.bucket_for(0);
  // Takes a depth code and an age byte for each record. Tag 999 matches none of the tags set here
  // and no depth code is 0, so each lookup has to choose a victim: the record with the lowest
  // depth code minus age.
  auto fill = [&](int d0, int g0, int d1, int g1, int d2, int g2) {
    const int d[3] = {d0, d1, d2}, g[3] = {g0, g1, g2};
    for (int i = 0; i < 3; ++i) {
      b->record[i].tag = uint16_t(100 + i);
      b->record[i].depthCode = uint8_t(d[i]);
      b->record[i].ageBound = uint8_t(g[i]);
    }
  };
  bool found;
  TT.generation = 0;
  fill(30, 0, 20, 0, 25, 0);
  EXPECT_EQ(lookup(999, found), &b->record[1]);
  fill(20, 0, 20, 0, 20, 0);
  EXPECT_EQ(lookup(999, found), &b->record[0]);
  // Two generations old (worth 30 - 16) loses to a current record of depth 20.
  TT.generation = 16;
  fill(20, 16, 30, 0, 25, 16);
  EXPECT_EQ(lookup(999, found), &b->record[1]);
  // Equal worth after ageing (28 - 8, 20 - 0, 36 - 16): the lower index stays chosen.
  fill(28, 8, 20, 16, 36, 0);
  EXPECT_EQ(lookup(999, found), &b->record[0]);
  // Relative age is taken modulo 256: a record from generation 248 is one search old at 0.
  TT.generation = 0;
  fill(40, 0, 30, 248, 32, 0);
  // The age is 0 - 248 = 8 modulo 256, so record 1 is worth 30 - 8 = 22 against 40 and 32.
  EXPECT_EQ(lookup(999, found), &b->record[1]);
  // The bound and pv bits of a record do not change its age.
  fill(40, 0 | 7, 45, 248 | 7, 39, 0);
  // Record 1 is worth 45 - 8 = 37 against 40 and 39.
  EXPECT_EQ(lookup(999, found), &b->record[1]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b->record[i].tag, 100 + i);  // nothing was changed
}

// For the same key, a bound replaces a record of depth 20 only from depth 17 up, since 16 + 4 is
// not more than 20. The stores go through one kept pointer, so this tests store's own rule without
// lookup.
TEST_F(TranspositionTableTest, OverwriteRuleForTheSamePosition) {
  const Key k = key_in_first_bucket(42);
  bool found;
  TTRecord* r = lookup(k, found);
  r->store(k, 100, false, LowerBound, 20, Move(0x0AAA), 5);

  // 4 plies shallower and not exact: only a non-zero move is taken.
  r->store(k, 200, false, UpperBound, 16, Move(0x0BBB), 6);
  EXPECT_EQ(r->depth(), 20);
  EXPECT_EQ(r->value, 100);
  EXPECT_EQ(Move(r->move), Move(0x0BBB));

  // A zero move never wipes the stored one; 3 plies shallower overwrites the rest.
  r->store(k, 300, true, UpperBound, 17, NoMove, 7);
  EXPECT_EQ(r->depth(), 17);
  EXPECT_EQ(r->value, 300);
  EXPECT_EQ(r->bound(), UpperBound);
  EXPECT_EQ(Move(r->move), Move(0x0BBB));

  // An exact result always overwrites.
  r->store(k, 400, false, ExactBound, 1, NoMove, 8);
  EXPECT_EQ(r->depth(), 1);
  EXPECT_EQ(r->value, 400);

  // Another position takes the record over, move included (even a zero move).
  const Key other = key_in_first_bucket(43);
  r->store(other, 500, false, UpperBound, 0, NoMove, 9);
  EXPECT_EQ(r->tag, 43);
  EXPECT_EQ(Move(r->move), NoMove);
  EXPECT_EQ(r->value, 500);
}

// 32 steps of 8 make 256, which brings the 8-bit counter back to its start with the three low bits
// still clear.
TEST_F(TranspositionTableTest, GenerationWrapsAfter32Searches) {
  const uint8_t start = TT.generation;
  for (int i = 0; i < 32; ++i) {
    TT.new_generation();
    EXPECT_EQ(TT.generation & 7, 0);
  }
  EXPECT_EQ(TT.generation, start);
}

TEST_F(TranspositionTableTest, HashfullCountsCurrentRecordsOfTheFirstThousandBuckets) {
  for (int i = 0; i < 600; ++i) {
    TT.table[i].record[0].depthCode = 5;
    TT.table[i].record[1].depthCode = 5;
  }
  // The result is in thousandths: 1200 * 1000 / 3000 = 400.
  EXPECT_EQ(TT.hashfull(), 400);  // 1200 records of 3000
  TT.new_generation();
  EXPECT_EQ(TT.hashfull(), 0);    // all of them now belong to the previous search
  TT.table[1000].record[0].depthCode = 5;  // beyond the sample
  TT.table[1000].record[0].ageBound = TT.generation;
  EXPECT_EQ(TT.hashfull(), 0);
  for (int i = 0; i < 1000; ++i)
    for (TTRecord& r : TT.table[i].record) r.depthCode = 1, r.ageBound = TT.generation;
  EXPECT_EQ(TT.hashfull(), 1000);
}

// The 0xA5 fill leaves no byte zero beforehand, so a missed slice shows up. Neither 3 nor 7
// divides the 524288 buckets evenly, which also tests that the remainder of 2 is cleared.
TEST_F(TranspositionTableTest, ClearZeroesEverySliceWhateverTheWorkerCount) {
  for (size_t workers : {1u, 3u, 7u}) {
    std::memset(static_cast<void*>(TT.table), 0xA5, TT.bucketCount * sizeof(TTBucket));
    TT.clear(workers);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(TT.table);
    size_t nonZero = 0;
    for (size_t i = 0; i < TT.bucketCount * sizeof(TTBucket); ++i) nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u) << workers << " workers";
  }
}

TEST_F(TranspositionTableTest, ResizeSetsTheBucketCount) {
  TT.resize(2);
  EXPECT_EQ(TT.bucketCount, 65536u);
  EXPECT_EQ(TT.hashfull(), 0);
  // Restores the default size for the tests that follow.
  TT.resize(16);
  EXPECT_EQ(TT.bucketCount, 16u * 32768u);
}

TEST(TranspositionTable, HashBeyondMemoryKeepsThePreviousTable) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers end the process themselves on an allocation this large";
#endif
  SearchTest::init_engine();
  ASSERT_TRUE(TT.resize(2));
  // This asks for 2^25 MB, or 32 TiB. The failed call must leave a usable 2 MB table, though its
  // old contents are gone.
  EXPECT_FALSE(TT.resize(33554432));
  EXPECT_EQ(TT.size_mb(), 2u);
  bool found = true;
  TTRecord* r = TT.lookup(0x1234567890ABCDEFull, found);
  EXPECT_FALSE(found) << "the kept table is cleared";
  r->store(0x1234567890ABCDEFull, 55, false, ExactBound, 7, NoMove, 40);
  EXPECT_EQ(TT.lookup(0x1234567890ABCDEFull, found), r);
  EXPECT_TRUE(found);
  ASSERT_TRUE(TT.resize(16));
}

// A first table of a size the machine cannot give still leaves a table to
// search with, the smallest one, rather than ending the engine.
TEST(TranspositionTable, AFirstTableThatCannotBeHadIsTheSmallest) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers end the process themselves on an allocation this large";
#endif
  SearchTest::init_engine();
  TranspositionTable fresh;
  EXPECT_FALSE(fresh.resize(33554432));
  EXPECT_EQ(fresh.size_mb(), 1u);
  bool found = true;
  fresh.lookup(0x1234567890ABCDEFull, found);
  EXPECT_FALSE(found);
}

// One reading of a stored score: the value in the record, the ply and fifty-move counter at the
// node, and the value the search should get.
struct Conversion {
  Value stored;
  int ply;
  int rule50;
  Value used;
};

// Scores counted from the root are stored as counted from the node, so one record serves the same
// position at different plies: a mate in 5 seen at ply 3 is stored as a mate in 2. Reading adds
// the ply back.
TEST(TranspositionValues, MateAndTablebaseScoresAreNodeRelative) {
  EXPECT_EQ(value_to_record(100, 7), 100);
  EXPECT_EQ(value_to_record(mate_in(5), 3), mate_in(2));
  EXPECT_EQ(value_to_record(mated_in(5), 3), mated_in(2));
  EXPECT_EQ(value_to_record(TablebaseWinBound, 4), TablebaseWinBound + 4);
  EXPECT_EQ(value_to_record(-TablebaseWinBound, 4), -TablebaseWinBound - 4);
  EXPECT_EQ(value_to_record(TablebaseWinBound - 1, 4), TablebaseWinBound - 1);

  const Conversion cases[] = {
      {NoValue, 3, 0, NoValue},
      {250, 10, 50, 250},
      {mate_in(2), 3, 0, mate_in(5)},
      {mated_in(2), 3, 0, mated_in(5)},
      {mate_in(99), 0, 0, mate_in(99)},        // exactly reachable
      {mate_in(100), 0, 0, MateBound - 1},     // 100 plies away: beyond the fifty-move rule
      {mate_in(20), 5, 80, MateBound - 1},     // 20 > 99 - 80
      {mate_in(19), 5, 80, mate_in(24)},       // 19 = 99 - 80
      {mated_in(20), 5, 80, -MateBound + 1},
      {mated_in(19), 5, 80, mated_in(24)},
      {TablebaseWinBound + 10, 4, 99, TablebaseWinBound + 6},  // tablebase wins are not capped
      {-TablebaseWinBound - 10, 4, 99, -TablebaseWinBound - 6},
  };
  // A mate further off than 99 minus the counter cannot be relied on, so it is read as the value
  // just inside the mate bound, with the sign kept.
  for (const Conversion& c : cases)
    EXPECT_EQ(value_from_record(c.stored, c.ply, c.rule50), c.used)
        << c.stored << " at ply " << c.ply << " with counter " << c.rule50;
  EXPECT_EQ(MateBound - 1, 31753);
}

}  // namespace
