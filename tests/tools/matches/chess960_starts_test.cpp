// The Chess960 starts by number: the known ends of the numbering, and every
// start a legal Chess960 setup of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "matches/chess960_starts.h"
#include "test_support.h"

namespace {

TEST(Chess960Starts, NumbersTheStartsAsTheStandardNumbering) {
  EXPECT_EQ(Chess960::back_rank(0), "BBQNNRKR");
  EXPECT_EQ(Chess960::back_rank(518), "RNBQKBNR");
  EXPECT_EQ(Chess960::back_rank(959), "RKRNNQBB");
  EXPECT_EQ(Chess960::start_fen(518), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1");
}

TEST(Chess960Starts, GivesNineHundredAndSixtyLegalSetups) {
  zelun_test::init_eval_tables();
  std::set<std::string> seen;
  for (int n = 0; n < Chess960::StartCount; ++n) {
    const std::string rank = Chess960::back_rank(n);
    seen.insert(rank);
    const auto king = rank.find('K');
    EXPECT_LT(rank.find('R'), king) << n;
    EXPECT_GT(rank.rfind('R'), king) << n;
    EXPECT_NE(rank.find('B') % 2, rank.rfind('B') % 2) << n;  // one bishop on each colour
    const std::string fen = Chess960::start_fen(n);
    ASSERT_TRUE(Position::valid_fen(fen)) << fen;
    zelun_test::Board board(fen, true);
    EXPECT_EQ(board.pos.fen(), fen);
  }
  EXPECT_EQ(seen.size(), 960u);
}

}  // namespace
