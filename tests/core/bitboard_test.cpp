/*
 * Tests the bitboard tables and helpers: lines between squares, step attacks, magic slider
 * lookups, distances and shifts. The fixture has the tables initialised before each test, because
 * the lookups read them. Expected sets are written out as squares or, for sliders, computed by a
 * slow ray walk that shares no table with the code under test. The cases lean towards edges and
 * corners, where a shift or step could wrap to the other side of the board.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "core/bitboard.h"
#include "core_test_support.h"

namespace {

Bitboard squares(std::initializer_list<Square> list) {
  Bitboard b = 0;
  for (Square s : list) b |= s;
  return b;
}

// Slider attacks by walking each ray square by square, for comparison with
// the magic lookups.
Bitboard walk_rays(Square from, Bitboard occupied, bool diagonal) {
  // The two arrays are read in pairs. Straight rays give (1,0), (-1,0), (0,1), (0,-1) as file and
  // rank steps; diagonal ones give (1,1), (-1,-1), (1,-1), (-1,1).
  const int fileSteps[4] = {1, -1, diagonal ? 1 : 0, diagonal ? -1 : 0};
  const int rankSteps[4] = {diagonal ? 1 : 0, diagonal ? -1 : 0, diagonal ? -1 : 1, diagonal ? 1 : -1};
  Bitboard attacks = 0;
  for (int d = 0; d < 4; ++d) {
    int f = file_of(from) + fileSteps[d], r = rank_of(from) + rankSteps[d];
    for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += fileSteps[d], r += rankSteps[d]) {
      const Square s = make_square(File(f), Rank(r));
      attacks |= s;
      // The blocker is added before the walk stops, so the first occupied square on a ray counts
      // as attacked, whatever its colour.
      if (occupied & s) break;
    }
  }
  return attacks;
}

class BitboardTest : public testing::Test {
 protected:
  void SetUp() override { CoreTest::init_tables(); }
};

TEST_F(BitboardTest, LinesAndSquaresBetween) {
  EXPECT_EQ(line_bb(SqA1, SqH8), squares({SqA1, SqB2, SqC3, SqD4, SqE5, SqF6, SqG7, SqH8}));
  // Squares that share no rank, file or diagonal have an empty line, and so does a square with
  // itself.
  EXPECT_EQ(line_bb(SqA1, SqB3), 0u);
  EXPECT_EQ(line_bb(SqE4, SqE4), 0u);
  EXPECT_EQ(line_bb(SqC1, SqC5), FileCBB);
  EXPECT_EQ(between_bb(SqA1, SqH8), squares({SqB2, SqC3, SqD4, SqE5, SqF6, SqG7}));
  EXPECT_EQ(between_bb(SqH8, SqA1), between_bb(SqA1, SqH8));
  // Both end squares are left out, so neighbours have nothing between them.
  EXPECT_EQ(between_bb(SqE1, SqE2), 0u);
  EXPECT_EQ(between_bb(SqA1, SqB3), 0u);
  EXPECT_TRUE(aligned(SqA1, SqH8, SqD4));
  EXPECT_FALSE(aligned(SqA1, SqH8, SqD5));
}

TEST_F(BitboardTest, StepAttacksStayOnTheBoard) {
  EXPECT_EQ(PseudoAttacks[Knight][SqA1], squares({SqB3, SqC2}));
  EXPECT_EQ(PseudoAttacks[King][SqH8], squares({SqG8, SqG7, SqH7}));
  EXPECT_EQ(PseudoAttacks[Knight][SqH4], squares({SqG6, SqF5, SqF3, SqG2}));
  EXPECT_EQ(PawnAttacks[White][SqA2], squares({SqB3}));
  EXPECT_EQ(PawnAttacks[Black][SqH7], squares({SqG6}));
  EXPECT_EQ(PawnAttacks[White][SqE8], 0u);
  // Pawn attacks depend on colour and live in PawnAttacks, so the pawn row of this table stays
  // empty.
  EXPECT_EQ(PseudoAttacks[Pawn][SqE4], 0u);
  EXPECT_EQ(PseudoAttacks[Queen][SqD4], PseudoAttacks[Rook][SqD4] | PseudoAttacks[Bishop][SqD4]);
}

TEST_F(BitboardTest, MagicMasksAndTableLayout) {
  // The last square of a ray is not in the mask, since a piece there does not change the attacks.
  // From a1 that leaves b1 to g1 and a2 to a7, 12 squares; from e4 it leaves five on the file and
  // five on the rank.
  EXPECT_EQ(popcount(RookMagics[SqA1].mask), 12);
  EXPECT_EQ(RookMagics[SqA1].mask, squares({SqB1, SqC1, SqD1, SqE1, SqF1, SqG1, SqA2, SqA3, SqA4, SqA5, SqA6, SqA7}));
  EXPECT_EQ(popcount(RookMagics[SqE4].mask), 10);
  EXPECT_EQ(popcount(BishopMagics[SqA1].mask), 6);

  size_t rookEntries = 0, bishopEntries = 0;
  for (Square s = SqA1; s <= SqH8; ++s) {
    EXPECT_EQ(RookMagics[s].shift, unsigned(64 - popcount(RookMagics[s].mask)));
    // Squares share one table, each starting where the one before ends. A square takes 2 to the
    // power of its mask bits, so a1 uses 4096 rook entries and b1 starts at offset 4096.
    EXPECT_EQ(RookMagics[s].attacks, RookMagics[SqA1].attacks + rookEntries);
    EXPECT_EQ(BishopMagics[s].attacks, BishopMagics[SqA1].attacks + bishopEntries);
    rookEntries += size_t(1) << popcount(RookMagics[s].mask);
    bishopEntries += size_t(1) << popcount(BishopMagics[s].mask);
  }
  // Four corners with 12 bits, 24 other edge squares with 11 and 36 inner squares with 10 make
  // 16384 + 49152 + 36864.
  EXPECT_EQ(rookEntries, 102400u);
  EXPECT_EQ(bishopEntries, 5248u);
}

TEST_F(BitboardTest, SliderLookupsMatchRayWalks) {
  EXPECT_EQ(attacks_bb<Rook>(SqA1, squares({SqB1, SqA2})), squares({SqB1, SqA2}));
  SeededRandom rng(4242);
  for (Square s = SqA1; s <= SqH8; ++s)
    for (int i = 0; i < 200; ++i) {
      // Joining two random boards with AND leaves a square occupied one time in four, about 16
      // pieces, so rays have room to run before they are blocked.
      const Bitboard occupied = rng.rand<Bitboard>() & rng.rand<Bitboard>();
      ASSERT_EQ(attacks_bb<Rook>(s, occupied), walk_rays(s, occupied, false)) << int(s);
      ASSERT_EQ(attacks_bb<Bishop>(s, occupied), walk_rays(s, occupied, true)) << int(s);
    }
}

TEST_F(BitboardTest, DistancesAndShifts) {
  EXPECT_EQ(distance(SqA1, SqH8), 7);
  // The distance is the larger of the file and rank steps: one file and two ranks give 2.
  EXPECT_EQ(distance(SqE4, SqF6), 2);
  EXPECT_EQ(distance<File>(SqA1, SqH8), 7);
  EXPECT_EQ(distance<Rank>(SqE4, SqF6), 2);
  // Squares pushed over the edge must vanish and not reappear on the opposite file.
  EXPECT_EQ(shift<Right>(FileHBB), 0u);
  EXPECT_EQ(shift<Left>(FileABB), 0u);
  EXPECT_EQ(shift<UpRight>(square_bb(SqH4)), 0u);
  EXPECT_EQ(shift<DownLeft>(square_bb(SqB2)), square_bb(SqA1));
  EXPECT_EQ(shift<Up>(Rank8BB), 0u);
  EXPECT_EQ(pawn_attacks_bb<White>(square_bb(SqA2) | SqH2), squares({SqB3, SqG3}));
  EXPECT_EQ(pawn_attacks_bb<Black>(square_bb(SqA7) | SqH7), squares({SqB6, SqG6}));
}

TEST_F(BitboardTest, SeededRandomFirstDrawIsTheFirstPieceKey) {
  SeededRandom rng(1070372);
  // Seed and result are both fixed, so a change in the generator's sequence shows up here.
  EXPECT_EQ(rng.rand<uint64_t>(), 0x083610FB1CD7C6A5ULL);
}

}  // namespace
