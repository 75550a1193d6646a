// Pawn table: structure scores, passed candidates and king shelter.
#include <gtest/gtest.h>

#include "eval/pawns.h"
#include "eval_test_support.h"

namespace {

using EvalTest::Board;

struct StructureCase {
  const char* what;
  const char* fen;
  Score white, black;
};

TEST(PawnStructure, WorkedScores) {
  const StructureCase cases[] = {
      // Every pawn has a phalanx neighbour: 8 x (10, -2)
      {"initial position", StartFEN, make_score(80, -16), make_score(80, -16)},
      {"lone pawn: isolated and weak unopposed", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1",
       make_score(-16, -39), ScoreZero},
      // e3: doubled twice and doubled early; e2: isolated; e6: isolated (opposed)
      {"doubled pawns against one", "4k3/8/4p3/8/8/4P3/4P3/4K3 w - - 0 1", make_score(-49, -124),
       make_score(-3, -15)},
      {"blocked on the fifth rank", "4k3/8/4p3/4P3/8/8/8/4K3 w - - 0 1", make_score(-20, -21),
       make_score(-3, -15)},
      {"blocked on the sixth rank", "4k3/4p3/4P3/8/8/8/8/4K3 w - - 0 1", make_score(-12, -13),
       make_score(-3, -15)},
      // d3 backs e4: (11 x 2 + 22, 44 x 1 / 4); d3 has a neighbour and is not backward
      {"supported pawn", "4k3/8/8/8/4P3/3P4/8/4K3 w - - 0 1", make_score(44, 11), ScoreZero},
  };
  for (const auto& c : cases) {
    Board b(c.fen);
    const Pawns::Entry* e = Pawns::probe(b.pos);
    EXPECT_EQ(e->pawn_score(White), c.white) << c.what;
    EXPECT_EQ(e->pawn_score(Black), c.black) << c.what;
  }
}

TEST(PawnStructure, PassedCandidatesAndBlockedCount) {
  Board b("4k3/8/p7/8/2P1p3/4P3/8/4K3 w - - 0 1");
  const Pawns::Entry* e = Pawns::probe(b.pos);
  // c4 has no stopper; e3 is blocked by e4, which is blocked in turn
  EXPECT_EQ(e->passed_pawns(White), square_bb(SqC4));
  EXPECT_EQ(e->passed_pawns(Black), square_bb(SqA6));
  EXPECT_EQ(e->passed_count(), 2);
  EXPECT_EQ(e->blocked_count(), 2);
}

TEST(KingShelter, WorkedExample) {
  // King g1 behind f2, g2, h2 with no Black pawns:
  // (5, 5) + (77 + 63 + 82, 0) - (-8 + 42 + 87, 0) - (-7, 1)
  Board b("4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1");
  Pawns::Entry* e = Pawns::probe(b.pos);
  EXPECT_EQ(e->evaluate_shelter<White>(b.pos, SqG1), make_score(113, 4));

  // The g2 pawn is adjacent, so the pawn distance is 1
  EXPECT_EQ(e->king_safety<White>(b.pos), make_score(113, -12));
}

TEST(KingShelter, CastlingRightsOfferTheBetterShelter) {
  // King e1 in the open; the king-side right offers the g1 shelter instead
  Board noRights("4k3/8/8/8/8/8/5PPP/4K2R w - - 0 1");
  Board withRight("4k3/8/8/8/8/8/5PPP/4K2R w K - 0 1");
  ASSERT_EQ(noRights.pos.pawn_key(), withRight.pos.pawn_key());

  // On e1: (5, 5) + (-39 + 17) x 2 + (77 + 8, 0) - (9, -4); f2 is adjacent
  EXPECT_EQ(Pawns::probe(noRights.pos)->king_safety<White>(noRights.pos), make_score(37, -7));
  // The same record, recomputed because the rights differ
  EXPECT_EQ(Pawns::probe(withRight.pos)->king_safety<White>(withRight.pos), make_score(113, -12));
  EXPECT_EQ(Pawns::probe(noRights.pos)->king_safety<White>(noRights.pos), make_score(37, -7));
}

TEST(KingShelter, CacheFollowsTheKingSquare) {
  Board b("4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1");
  Pawns::Entry* e = Pawns::probe(b.pos);
  const Score onG1 = e->king_safety<White>(b.pos);

  Board moved("4k3/8/8/8/8/8/5PPP/3K4 w - - 0 1");
  ASSERT_EQ(moved.pos.pawn_key(), b.pos.pawn_key());
  Pawns::Entry* same = Pawns::probe(moved.pos);
  ASSERT_EQ(same, e);
  EXPECT_NE(same->king_safety<White>(moved.pos), onG1);
  EXPECT_EQ(same->king_safety<White>(b.pos), onG1);
}

}  // namespace
