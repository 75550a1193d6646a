/*
 * Pins the piece-square table to hand-written middlegame and endgame values, then checks its
 * colour antisymmetry, and last that the score a position sums from it cancels out in the start
 * position.
 */
#include "eval/psqt.h"

#include <gtest/gtest.h>

#include "core/position.h"
#include "core/core_test_support.h"

namespace {

struct PsqCase {
  Piece piece;
  Square square;
  int mg, eg;
};

TEST(PieceSquareTable, EntriesAreMaterialPlusBonus) {
  CoreTest::init_tables();
  // Sums are written as material plus bonus: a white pawn on e4 is 126 + 40 = 166 and 208 - 13 =
  // 195, so its mirror on e5 must give -166 and -195.
  const PsqCase cases[] = {
      {WhitePawn, SqE4, 126 + 40, 208 - 13},  {BlackPawn, SqE5, -166, -195},
      {WhiteKnight, SqA1, 606, 758},          {WhiteKnight, SqH1, 606, 758},
      {WhiteKing, SqG1, 327, 45},             {BlackKing, SqG8, -327, -45},
      {WhiteQueen, SqD1, 2538 + 4, 2682 - 26}, {WhitePawn, SqA1, 126, 208},
      {BlackRook, SqH8, -(1276 - 31), -(1380 - 9)}};
  for (const PsqCase& c : cases) {
    EXPECT_EQ(mg_value(PSQT::psq[c.piece][c.square]), c.mg) << int(c.piece) << " " << int(c.square);
    EXPECT_EQ(eg_value(PSQT::psq[c.piece][c.square]), c.eg) << int(c.piece) << " " << int(c.square);
  }
}

TEST(PieceSquareTable, BlackMirrorsWhiteAndEmptyCodesStayZero) {
  CoreTest::init_tables();
  for (PieceType pt = Pawn; pt <= King; ++pt)
    for (Square s = SqA1; s <= SqH8; ++s)
      EXPECT_EQ(PSQT::psq[make_piece(Black, pt)][flip_rank(s)], -PSQT::psq[make_piece(White, pt)][s]);
  // The table has rows for these codes too, and they must hold zero.
  for (Piece pc : {NoPiece, Piece(7), Piece(8), Piece(15)})
    for (Square s = SqA1; s <= SqH8; ++s) EXPECT_EQ(PSQT::psq[pc][s], ScoreZero);
}

TEST(PieceSquareTable, InitialPositionSumsToZero) {
  CoreTest::Board b(StartFEN);
  EXPECT_EQ(mg_value(b.pos.psq_score()), 0);
  EXPECT_EQ(eg_value(b.pos.psq_score()), 0);
}

}  // namespace
