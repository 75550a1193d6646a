// Move encoding and its text form.
#include <gtest/gtest.h>

#include "core/movegen.h"
#include "core/notation.h"
#include "core_test_support.h"

namespace {

// The packed value holds the destination in bits 0-5, the origin in bits 6-11, the promotion piece
// in bits 12-13 (3 for Queen) and the move kind above them: 60 + 52 * 64 + 3 * 4096 + 16384 =
// 32060.
TEST(MoveEncoding, ValuesAndText) {
  const Move promotion = make<Promotion>(SqE7, SqE8, Queen);
  EXPECT_EQ(int(promotion), 32060);
  EXPECT_EQ(UCI::move(promotion, false), "e7e8q");
  EXPECT_EQ(promotion_type(promotion), Queen);
  EXPECT_EQ(from_to(promotion), 52 * 64 + 60);

  // Castling is stored as the king moving onto its own rook: 49152 + 4 * 64 + 7 = 49415. Standard
  // text names the king's landing square instead, so a king on b1 with its rook on a1 reads b1c1.
  const Move castling = make<Castling>(SqE1, SqH1);
  EXPECT_EQ(int(castling), 49415);
  EXPECT_EQ(UCI::move(castling, false), "e1g1");
  EXPECT_EQ(UCI::move(castling, true), "e1h1");
  EXPECT_EQ(UCI::move(make<Castling>(SqE8, SqA8), false), "e8c8");
  EXPECT_EQ(UCI::move(make<Castling>(SqB1, SqA1), false), "b1c1");

  EXPECT_EQ(UCI::move(NoMove, false), "(none)");
  EXPECT_EQ(UCI::move(NullMove, true), "0000");
  EXPECT_FALSE(is_ok(NoMove));
  EXPECT_FALSE(is_ok(NullMove));
  EXPECT_EQ(UCI::move(make<Promotion>(SqB2, SqA1, Knight), false), "b2a1n");
  EXPECT_EQ(UCI::square(SqE4), "e4");
  EXPECT_EQ(UCI::square(SqH8), "h8");
}

TEST(ScoreEncoding, PacksBothHalves) {
  // The second half is scaled by 65536 and the first is added as a signed number, so this packs to
  // 65536 - 1. The borrow leaves zero in the upper 16 bits, and eg_value has to make up for it to
  // return 1.
  const Score s = make_score(-1, 1);
  EXPECT_EQ(int(s), 65535);
  EXPECT_EQ(mg_value(s), -1);
  EXPECT_EQ(eg_value(s), 1);
  const Score t = make_score(-300, -7) * 3 - make_score(10, 20);
  EXPECT_EQ(mg_value(t), -910);
  EXPECT_EQ(eg_value(t), -41);
  EXPECT_EQ(mg_value(make_score(-301, 99) / 2), -150);
  EXPECT_EQ(eg_value(make_score(-301, 99) / 2), 49);
  // Each pair of comparisons pins its bound to one exact integer.
  EXPECT_TRUE(31754 >= MateBound && 31753 < MateBound);
  EXPECT_TRUE(31508 >= TablebaseWinBound && 31507 < TablebaseWinBound);
}

TEST(MoveText, ParsesOnlyLegalMovesInTheBoardsCastlingStyle) {
  CoreTest::Board promo("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(UCI::to_move(promo.pos, "b7b8Q"), make<Promotion>(SqB7, SqB8, Queen));
  EXPECT_EQ(UCI::to_move(promo.pos, "b7b8n"), make<Promotion>(SqB7, SqB8, Knight));
  // Without its piece letter the text matches no legal move.
  EXPECT_EQ(UCI::to_move(promo.pos, "b7b8"), NoMove);
  EXPECT_EQ(UCI::to_move(promo.pos, "e1e3"), NoMove);
  EXPECT_EQ(UCI::to_move(promo.pos, ""), NoMove);
  EXPECT_EQ(UCI::to_move(promo.pos, "b7b8qq"), NoMove);

  const std::string castlingFen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  CoreTest::Board standard(castlingFen);
  EXPECT_EQ(UCI::to_move(standard.pos, "e1g1"), make<Castling>(SqE1, SqH1));
  // Each castling style accepts only its own spelling, so e1h1 is no move on a standard board.
  EXPECT_EQ(UCI::to_move(standard.pos, "e1h1"), NoMove);
  CoreTest::Board chess960(castlingFen, true);
  EXPECT_EQ(UCI::to_move(chess960.pos, "e1h1"), make<Castling>(SqE1, SqH1));
  EXPECT_EQ(UCI::to_move(chess960.pos, "e1g1"), NoMove);
  EXPECT_EQ(UCI::to_move(chess960.pos, "e1f1"), make_move(SqE1, SqF1));
}

}  // namespace
