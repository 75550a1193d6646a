// Classical evaluation terms, read back through the tracing evaluation.
#include <gtest/gtest.h>

#include "eval/classical.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval_test_support.h"

namespace {

using EvalTest::Board;

// Runs the tracing evaluation so that Trace::scores holds every term.
void run_trace(const Position& pos) { (void)Eval::trace(pos); }

struct TermCase {
  const char* what;
  const char* fen;
  int term;
  Color side;
  Score expected;
};

TEST(ClassicalTerms, WorkedPieceTerms) {
  const TermCase cases[] = {
      // Rook d1; both sides keep pawns on the a, b, f, g and h files
      {"rook on an open file", "r5k1/pp3ppp/8/8/8/8/PP3PPP/3R2K1 w - - 0 1", Rook, White,
       make_score(47, 26)},
      {"rook on a semi-open file", "r5k1/pp1p1ppp/8/8/8/8/PP3PPP/3R2K1 w - - 0 1", Rook, White,
       make_score(19, 6)},
      {"rook behind its own blocked pawn, mobility 7",
       "r5k1/pp3ppp/8/3p4/3P4/8/PP3PPP/3R2K1 w - - 0 1", Rook, White, make_score(-10, -5)},
      // Bishop b2 alone: long diagonal (45, 0), king protector 3 x (6, 9)
      {"bishop on the long diagonal", "4k3/8/8/8/8/8/1B6/4K3 w - - 0 1", Bishop, White,
       make_score(27, -27)},
      {"bishop on a centre square", "4k3/8/8/8/3B4/8/8/4K3 w - - 0 1", Bishop, White,
       make_score(-18, -27)},
      {"bishop on the long diagonal, Black", "4k3/1b6/8/8/8/8/8/4K3 b - - 0 1", Bishop, Black,
       make_score(27, -27)},
      // A knight shielding its king from a rook has no move left
      {"pinned knight has no mobility", "4k3/p3r3/8/8/8/8/P3N3/4K3 w - - 0 1",
       Trace::TermMobility, White, make_score(-62, -79)},
      // Knight takes the undefended rook: minor threat (89, 119), hanging
      // (69, 36), and three restricted squares d1, d2, f6 at (7, 7)
      {"knight attacks a hanging rook", "4k3/7p/3r4/8/4N3/8/7P/4K3 w - - 0 1", Trace::TermThreats,
       White, make_score(179, 176)},
      // e5: rank bonus (64, 71), kings (0, -7 - 35), path to the king's
      // squares (49, 49), file (-33, -24)
      {"passed pawn on the fifth", "4k3/p7/8/4P3/8/8/P7/4K3 w - - 0 1", Trace::TermPassed, White,
       make_score(80, 54)},
      {"passed pawn on the third: rank and file only", "4k3/p7/8/8/8/4P3/P7/4K3 w - - 0 1",
       Trace::TermPassed, White, make_score(-17, 8)},
      // Eight safe centre squares, weight 16 - 3: 8 x 13 x 13 / 16
      {"space in the initial position", StartFEN, Trace::TermSpace, White, make_score(84, 0)},
      {"no space term with little material", "r5k1/pp3ppp/8/8/8/8/PP3PPP/3R2K1 w - - 0 1",
       Trace::TermSpace, White, ScoreZero},
  };
  for (const auto& c : cases) {
    Board b(c.fen);
    run_trace(b.pos);
    EXPECT_EQ(Trace::scores[c.term][c.side], c.expected) << c.what;
  }
}

TEST(ClassicalTerms, CorneredChess960Bishop) {
  // The same board read as Chess960 and as standard chess: only the corner
  // bishop term differs, by (50, 50) doubled or quadrupled
  const std::pair<const char*, Score> cases[] = {
      {"4k3/8/8/8/8/1p6/1P6/B3K3 w - - 0 1", make_score(-200, -200)},
      {"4k3/8/8/8/8/2P5/1P6/B3K3 w - - 0 1", make_score(-100, -100)},
      {"4k3/8/8/8/8/8/1P6/B3K3 w - - 0 1", make_score(-50, -50)},
  };
  for (const auto& [fen, penalty] : cases) {
    Board standard(fen), chess960(fen, true);
    run_trace(standard.pos);
    const Score plain = Trace::scores[Bishop][White];
    run_trace(chess960.pos);
    EXPECT_EQ(Trace::scores[Bishop][White] - plain, penalty) << fen;
  }
}

TEST(ClassicalTerms, KingDangerCountsAboveOneHundred) {
  EXPECT_EQ(Eval::king_danger_penalty(100), ScoreZero);
  EXPECT_EQ(Eval::king_danger_penalty(101), make_score(2, 6));
  EXPECT_EQ(Eval::king_danger_penalty(640), make_score(100, 40));
}

struct ScaleCase {
  const char* what;
  const char* fen;
  int expected;
};

TEST(ClassicalTerms, EndgameScaleRefinement) {
  const ScaleCase cases[] = {
      {"opposite bishops, two passers on both wings", "4k3/3b4/8/8/P6P/8/3B4/4K3 w - - 0 1", 26},
      {"opposite bishops, two passers on one wing", "4k3/3b4/8/8/P1P5/8/3B4/4K3 w - - 0 1", 22},
      // 22 + 3 x 5 pieces with a rook each as well
      {"opposite bishops with rooks", "r3k3/3b4/8/8/P6P/8/3B4/R3K3 w - - 0 1", 37},
      // min(64, 36 + 7 x 3) with pawns on both wings, less 4 without
      {"knights, three pawns against two", "4k3/pn4p1/8/8/8/8/PN4PP/4K3 w - - 0 1", 57},
      {"knights, three pawns on one wing", "4k3/1n3pp1/8/8/8/8/1N3PPP/4K3 w - - 0 1", 49},
  };
  for (const auto& c : cases) {
    Board b(c.fen);
    const Material::Entry* me = Material::probe(b.pos);
    const Pawns::Entry* pe = Pawns::probe(b.pos);
    EXPECT_EQ(Eval::scale_factor(b.pos, *me, *pe, White), c.expected) << c.what;
  }
}

TEST(ClassicalEvaluation, LazyExitLeavesTheFineTermsAtZero) {
  Board b("4k3/p7/8/8/8/8/8/RQQ1K3 w - - 0 1");
  const std::string text = Eval::trace(b.pos);
  for (int t : {int(Knight), int(Bishop), int(Rook), int(Queen), int(King),
                int(Trace::TermMobility), int(Trace::TermThreats), int(Trace::TermPassed),
                int(Trace::TermSpace)}) {
    EXPECT_EQ(Trace::scores[t][White], ScoreZero) << "term " << t;
    EXPECT_EQ(Trace::scores[t][Black], ScoreZero) << "term " << t;
  }
  EXPECT_NE(Trace::scores[Trace::TermMaterial][White], ScoreZero);
  EXPECT_NE(text.find("     Knights |  0.00  0.00 |  0.00  0.00 |  0.00  0.00\n"),
            std::string::npos);
}

TEST(ClassicalEvaluation, ValueIsAGrainMultiplePlusTempo) {
  const char* fens[] = {StartFEN, "r5k1/pp3ppp/8/3p4/3P4/8/PP3PPP/3R2K1 b - - 0 1",
                        "4k3/3b4/8/8/P6P/8/3B4/4K3 w - - 0 1"};
  for (const char* fen : fens) {
    Board b(fen);
    const Value v = Eval::classical_value(b.pos) - 28;
    EXPECT_EQ(v % 16, 0) << fen;
  }
  // The initial position is balanced, so only the tempo remains
  Board start(StartFEN);
  EXPECT_EQ(Eval::classical_value(start.pos), 28);
}

TEST(ClassicalEvaluation, FiftyMoveCounterDampsTheValue) {
  Board fresh("r5k1/pp3ppp/8/8/8/8/PP3PPP/3R2K1 w - - 0 1");
  Board halfway("r5k1/pp3ppp/8/8/8/8/PP3PPP/3R2K1 w - - 50 60");
  Board spent("r5k1/pp3ppp/8/8/8/8/PP3PPP/3R2K1 w - - 100 80");
  const Value v = Eval::classical_value(fresh.pos);
  EXPECT_EQ(Eval::evaluate(fresh.pos), v);
  EXPECT_EQ(Eval::evaluate(halfway.pos), v * 50 / 100);
  EXPECT_EQ(Eval::evaluate(spent.pos), 0);
}

}  // namespace
