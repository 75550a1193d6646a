// Specialised endgame evaluation and scaling functions, reached the way the
// evaluation reaches them: through the material record of a position.
#include <gtest/gtest.h>

#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval_test_support.h"

namespace {

using EvalTest::Board;

struct ValueCase {
  const char* what;
  const char* fen;
  Value expected;  // side to move's view
};

TEST(EndgameEvaluation, WorkedValues) {
  const ValueCase cases[] = {
      // KXK: 2538 + push to edge 90 + push close 100 + known win
      {"queen mates, strong side to move", "7k/5Q2/6K1/8/8/8/8/8 w - - 0 1", 12728},
      {"bare king stalemated with the weak side to move", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0},
      {"two bishops on one colour get no win bonus", "4k3/8/8/8/8/4B3/8/2B1K3 w - - 0 1", 1709},
      {"bishops on both colours do", "4k3/8/8/8/8/3B4/8/2B1K3 w - - 0 1", 11709},
      {"rook against bare king", "7k/8/8/8/8/8/8/R3K3 w - - 0 1", 11366},
      {"rook against bare king, Black strong", "r3k3/8/8/8/8/8/8/7K w - - 0 1", -11366},
      // KBNK: 13520 + push close + 420 x push to corner of the bishop's colour
      {"light bishop, king in the dark corner", "7k/8/8/8/8/8/8/KBN5 w - - 0 1", 13520},
      {"dark bishop, king in the dark corner", "7k/8/8/8/8/8/8/KNB5 w - - 0 1", 16460},
      {"dark bishop, weak side to move", "7k/8/8/8/8/8/8/KNB5 b - - 0 1", -16460},
      // KPK: 10000 + 208 + rank index of the pawn
      {"won king and pawn, weak side to move", "4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -10212},
      {"the same with colours reversed", "8/8/8/8/4p3/4k3/8/4K3 w - - 0 1", -10212},
      {"rook pawn against the cornered king", "k7/8/8/8/8/8/P7/K7 w - - 0 1", 0},
      // KRKP, one case per rule
      {"our king in the pawn's path", "k7/8/8/4p3/8/8/4K3/7R w - - 0 1", 1377},
      {"bare king far from its pawn and our rook", "K7/8/8/4k3/8/p7/8/7R b - - 0 1", -1375},
      {"advanced pawn with its king, ours late", "7R/8/4K3/8/8/1kp5/8/8 b - - 0 1", -56},
      {"the race formula", "7K/8/8/8/2k5/2p5/8/R7 b - - 0 1", -184},
      // KQKP: the stalemate defence of a bishop pawn leaves only push close
      {"queen against a c-pawn on its seventh", "7Q/8/8/8/4K3/8/2p5/1k6 w - - 0 1", 80},
      {"queen against a d-pawn on its seventh", "7Q/8/8/8/4K3/8/3p4/1k6 w - - 0 1", 2554},
      {"queen against rook", "k7/7r/8/8/3K4/8/8/3Q4 w - - 0 1", 1452},
      {"two knights cannot mate", "k7/8/8/8/8/8/8/KNN5 w - - 0 1", 0},
      // KRKB and KRKN: push to edge, and away from the knight
      {"rook against bishop", "k7/8/8/8/8/8/8/1b2K2R w - - 0 1", 90},
      {"rook against knight", "k7/8/8/8/8/8/8/1n2K2R w - - 0 1", 90 + 20 * 7 - 20},
      // KNNKP: 208 + 2 x push to edge - 10 x the pawn's rank from its own side
      {"two knights against a pawn", "k7/8/8/8/8/p7/8/KNN5 w - - 0 1", 208 + 180 - 50},
  };
  for (const auto& c : cases) {
    Board b(c.fen);
    ASSERT_TRUE(Material::probe(b.pos)->specialized_eval_exists()) << c.what;
    EXPECT_EQ(Eval::evaluate(b.pos), c.expected) << c.what;
  }
}

struct ScaleCase {
  const char* what;
  const char* fen;
  Color side;
  int expected;
};

TEST(EndgameScaling, WorkedFactors) {
  const ScaleCase cases[] = {
      {"lone bishop cannot win", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", White, 0},
      {"the bare king cannot win either", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", Black, 0},
      {"rook pawns in front of the bare king", "k7/8/8/8/8/P7/P7/K7 w - - 0 1", White, 0},
      {"a b-pawn is no fortress", "k7/8/8/8/8/P7/1P6/K7 w - - 0 1", White, 64},
      {"pawns only, the pawnless side", "k7/8/8/8/8/P7/1P6/K7 w - - 0 1", Black, 0},
      {"rook pawn with the wrong bishop", "1k6/8/8/8/8/P7/8/B3K3 w - - 0 1", White, 0},
      {"rook pawn with the right bishop", "1k6/8/8/8/8/P7/8/1B2K3 w - - 0 1", White, 64},
      {"third-rank rook and king fortress against the queen", "4k3/8/8/8/3q4/1R6/2P5/2K5 w - - 0 1",
       Black, 0},
      {"rook and pawn: pawn on a7, defender on g7 and a2", "R7/P5k1/8/8/4K3/8/r7/8 w - - 0 1",
       White, 0},
      {"bishop and pawn against opposite bishop", "4k3/8/8/8/3P4/8/4b3/2B1K3 w - - 0 1", White, 0},
      {"bishop and pawn against knight, king in front", "8/3k4/8/3P4/8/8/8/2B1K1n1 w - - 0 1", White,
       0},
      {"king and pawn each, drawn for the table", "k7/8/8/8/8/8/P6p/K7 w - - 0 1", White, 0},
      {"rook and rook pawn on the fifth, king in front", "1k6/2b5/8/P7/8/8/8/4K2R w - - 0 1", White,
       24},
      {"rook and rook pawn on the fifth, king away", "8/2b5/6k1/P7/8/8/8/4K2R w - - 0 1", White, 48},
      {"rook and rook pawn on the sixth, bishop guards", "1k6/8/P7/2b5/8/8/8/4K2R w - - 0 1", White,
       8},
      {"rooks, two blocked pawns against one", "r7/6k1/6p1/5PP1/8/8/8/R3K3 w - - 0 1", White, 28},
      {"rooks, a passed pawn among two", "r7/6k1/6p1/P5P1/8/8/8/R3K3 w - - 0 1", White, 64},
      {"doubled pawns blocked on the bishop's other colour", "8/3k4/8/3P4/3P4/7b/8/2B1K3 w - - 0 1",
       White, 0},
      {"doubled pawns, defending king away", "8/7k/8/3P4/3P4/7b/8/2B1K3 w - - 0 1", White, 64},
  };
  for (const auto& c : cases) {
    Board b(c.fen);
    const Material::Entry* e = Material::probe(b.pos);
    ASSERT_FALSE(e->specialized_eval_exists()) << c.what;
    EXPECT_EQ(int(e->scale_factor(b.pos, c.side)), c.expected) << c.what;
  }
}

TEST(EndgameScaling, KRPKRSquaresAreNormalisedForEitherColour) {
  // The same fortress with the pawn on the h-file, and with Black as the strong side
  const char* fens[] = {"7R/1k5P/8/8/3K4/8/7r/8 w - - 0 1", "8/R7/8/4k3/8/8/p5K1/r7 b - - 0 1"};
  for (const char* fen : fens) {
    Board b(fen);
    const Color strong = b.pos.count(White, Pawn) ? White : Black;
    EXPECT_EQ(int(Material::probe(b.pos)->scale_factor(b.pos, strong)), 0) << fen;
  }
}

}  // namespace
