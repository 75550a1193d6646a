// Material table: phase, imbalance and the choice of endgame functions.
#include <gtest/gtest.h>

#include "eval/endgame.h"
#include "eval/material.h"
#include "eval_test_support.h"

namespace {

using EvalTest::Board;

// Probes the material table with small positions and checks the record that comes back: phase,
// imbalance, scale factors and endgame function pointers. The fields are read straight from the
// record, so a default factor is seen before a scaling function can override it. The pointer
// returned by the probe leads into the table itself, which the last test uses to plant a stale
// record.
struct PhaseCase {
  const char* what;
  const char* fen;
  int phase;
};

TEST(MaterialTable, GamePhase) {
  const PhaseCase cases[] = {
      {"initial position, clamped to the middlegame limit", StartFEN, 128},
      {"queen and rook each", "3qk2r/8/8/8/8/8/8/3QK2R w - - 0 1", 41},
      {"pawns only", "4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1", 0},
  };
  for (const auto& c : cases) {
    Board b(c.fen);
    EXPECT_EQ(Material::probe(b.pos)->game_phase(), c.phase) << c.what;
  }
}

TEST(MaterialTable, InitialPositionIsBalanced) {
  Board b(StartFEN);
  const Material::Entry* e = Material::probe(b.pos);
  EXPECT_EQ(e->imbalance(), ScoreZero);
  EXPECT_FALSE(e->specialized_eval_exists());
  EXPECT_EQ(e->scalingFunction[White], nullptr);
  EXPECT_EQ(e->scalingFunction[Black], nullptr);
  EXPECT_EQ(e->factor[White], ScaleFactorNormal);
  EXPECT_EQ(e->factor[Black], ScaleFactorNormal);
}

TEST(MaterialTable, ImbalanceIsTruncatedTowardZeroForEitherSide) {
  // Knight and pawn against pawn: (306, 209) / 16 for the knight's side
  Board white("4k3/4p3/8/8/8/8/4P3/4KN2 w - - 0 1");
  Board black("4kn2/4p3/8/8/8/8/4P3/4K3 w - - 0 1");
  EXPECT_EQ(Material::probe(white.pos)->imbalance(), make_score(19, 13));
  // Rounding must be alike for both colours: -306 / 16 becomes -19 and -209 / 16 becomes -13.
  // Rounding down, as an arithmetic shift does, would give -20 and -14.
  EXPECT_EQ(Material::probe(black.pos)->imbalance(), make_score(-19, -13));
}

TEST(MaterialTable, BishopPairAgainstOneBishop) {
  // The pair's own term (1419, 1455) once, less the lone bishop's term
  // against the pair (75, 35), divided by 16
  Board b("4kb2/8/8/8/8/8/8/2B1KB2 w - - 0 1");
  // (1419 - 75) / 16 is exactly 84, and (1455 - 35) / 16 is 88.75, truncated to 88.
  EXPECT_EQ(Material::probe(b.pos)->imbalance(), make_score(84, 88));
}

TEST(MaterialTable, KXKIsChosenBeforeAnyScalingAndLeavesNoImbalance) {
  Board b("7k/8/8/8/8/8/8/R3K3 w - - 0 1");
  const Material::Entry* e = Material::probe(b.pos);
  // An assertion, because the next line dereferences the function pointer.
  ASSERT_TRUE(e->specialized_eval_exists());
  EXPECT_EQ(e->evaluationFunction->strongSide, White);
  EXPECT_EQ(e->imbalance(), ScoreZero);
}

TEST(MaterialTable, RegisteredEndgameComesFromTheMap) {
  Board b("k7/8/8/8/8/8/8/KNN5 w - - 0 1");
  const Material::Entry* e = Material::probe(b.pos);
  EXPECT_EQ(e->evaluationFunction, Endgames::probe<Value>(b.pos.material_key()));
  // Without this, the comparison above would also pass with two null pointers.
  EXPECT_NE(e->evaluationFunction, nullptr);
}

TEST(MaterialTable, PawnEndingsGetTheirScalingFunctions) {
  Board twoPawns("4k3/8/8/8/8/8/PP6/4K3 w - - 0 1");
  const Material::Entry* e = Material::probe(twoPawns.pos);
  EXPECT_NE(e->scalingFunction[White], nullptr);
  EXPECT_EQ(e->scalingFunction[Black], nullptr);
  // Black has neither pawns nor pieces to win with, so a fixed draw factor is enough and no
  // function is needed.
  EXPECT_EQ(e->factor[Black], ScaleFactorDraw);

  Board onePawnEach("4k3/p7/8/8/8/8/P7/4K3 w - - 0 1");
  e = Material::probe(onePawnEach.pos);
  EXPECT_NE(e->scalingFunction[White], nullptr);
  EXPECT_NE(e->scalingFunction[Black], nullptr);
}

struct FactorCase {
  const char* what;
  const char* fen;
  int white, black;
};

// In these rows a side without pawns is cut to 0, 4 or 14 depending on the pieces; the side owning
// the pawn, Black in the second and fourth rows, keeps 64.
TEST(MaterialTable, DefaultFactorsWithoutPawns) {
  const FactorCase cases[] = {
      {"lone bishop", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 0, 0},
      {"rook against bishop and pawn", "4k3/4p3/8/8/8/8/8/3RK1b1 w - - 0 1", 4, 64},
      {"rook and knight against rook", "4k2r/8/8/8/8/8/8/2NRK3 w - - 0 1", 14, 14},
      {"queen against two rooks and a pawn", "r3k2r/4p3/8/8/8/8/8/3QK3 w - - 0 1", 14, 64},
  };
  for (const auto& c : cases) {
    Board b(c.fen);
    const Material::Entry* e = Material::probe(b.pos);
    EXPECT_EQ(e->factor[White], c.white) << c.what;
    EXPECT_EQ(e->factor[Black], c.black) << c.what;
  }
}

TEST(MaterialTable, CollidingKeysReplaceTheRecord) {
  Board a(StartFEN);
  Board other("4k3/8/8/8/8/8/8/2B1K3 w - - 0 1");
  Material::Entry* first = Material::probe(a.pos);
  const Key key = a.pos.material_key();
  EXPECT_EQ(first->key, key);

  // Force the slot to hold another configuration, then ask again
  first->key = other.pos.material_key();
  // A probe that trusted the slot without comparing keys would hand back this planted phase of 0
  // instead of 128.
  first->gamePhase = 0;
  EXPECT_EQ(Material::probe(a.pos)->game_phase(), 128);
  EXPECT_EQ(Material::probe(a.pos)->key, key);
}

}  // namespace
