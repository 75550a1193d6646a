// Legality, checks, exchange evaluation and draws.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>

#include "core/movegen.h"
#include "core/notation.h"
#include "core_test_support.h"

namespace {

using CoreTest::Board;

Move parse(const Position& pos, const std::string& text) {
  for (const ExtMove& m : MoveList<AllNonEvasions>(pos))
    if (UCI::move(m, pos.is_chess960()) == text) return m;
  return NoMove;
}

TEST(MoveTests, PinnedPiecesStayOnTheirLine) {
  Board pawn("4r2k/8/8/8/8/8/4P3/4K3 w - - 0 1");
  EXPECT_TRUE(pawn.pos.legal(make_move(SqE2, SqE3)));
  EXPECT_TRUE(pawn.pos.legal(make_move(SqE2, SqE4)));

  Board knight("4r2k/8/8/8/8/8/4N3/4K3 w - - 0 1");
  for (const ExtMove& m : MoveList<LegalMoves>(knight.pos)) EXPECT_NE(from_sq(m), SqE2);
  EXPECT_FALSE(knight.pos.legal(make_move(SqE2, SqC3)));
}

TEST(MoveTests, EnPassantThatOpensTheRankIsIllegal) {
  // After c7c5 both pawns would leave the fifth rank between a5 and h5.
  Board b("7k/2p5/8/KP5r/8/8/8/8 b - - 0 1");
  StateInfo st;
  b.pos.do_move(make_move(SqC7, SqC5), st);
  const Move ep = make<EnPassant>(SqB5, SqC6);
  ASSERT_TRUE(MoveList<AllNonEvasions>(b.pos).contains(ep));
  EXPECT_FALSE(b.pos.legal(ep));
  EXPECT_FALSE(MoveList<LegalMoves>(b.pos).contains(ep));

  Board text("7k/8/8/KPp4r/8/8/8/8 w - c6 0 2");
  ASSERT_EQ(text.pos.ep_square(), SqC6);
  EXPECT_FALSE(text.pos.legal(ep));

  Board free("7k/8/8/1Pp4r/K7/8/8/8 w - c6 0 2");
  EXPECT_TRUE(free.pos.legal(ep));
}

TEST(MoveTests, EnPassantChecks) {
  struct Case {
    const char* fen;
    const char* move;
    bool check;
  } cases[] = {
      {"8/7k/8/4pP2/8/8/8/1B2K3 w - e6 0 2", "f5e6", true},    // uncovers the bishop on b1
      {"8/8/8/2k1pP1R/8/8/8/4K3 w - e6 0 2", "f5e6", true},    // rank opens towards c5
      {"2k5/8/8/3pP3/8/8/8/K7 w - d6 0 2", "e5d6", false},
      {"8/2k5/8/3pP3/8/8/8/K7 w - d6 0 2", "e5d6", true},      // the new pawn attacks c7
      {"3k4/8/8/3pP3/8/8/8/K2R4 w - d6 0 2", "e5d6", false},   // lands on the rook's file
      {"B4rk1/p5pp/Qb1q1n2/1b2p3/1ppP4/2N2NBn/RPP2PPP/3K3R b - d3 0 10", "c4d3", false},
  };
  for (const Case& c : cases) {
    Board b(c.fen);
    const Move m = parse(b.pos, c.move);
    ASSERT_EQ(kind_of(m), EnPassant) << c.fen;
    EXPECT_EQ(b.pos.gives_check(m), c.check) << c.fen;
    StateInfo st;
    b.pos.do_move(m, st, true);
    EXPECT_EQ(bool(b.pos.checkers()), c.check) << c.fen;
  }
}

TEST(MoveTests, PromotionCheckSeesThroughTheVacatedSquare) {
  Board b("8/1P6/8/8/8/8/1k6/7K w - - 0 1");
  EXPECT_TRUE(b.pos.gives_check(make<Promotion>(SqB7, SqB8, Queen)));
  EXPECT_TRUE(b.pos.gives_check(make<Promotion>(SqB7, SqB8, Rook)));
  EXPECT_FALSE(b.pos.gives_check(make<Promotion>(SqB7, SqB8, Bishop)));
  EXPECT_FALSE(b.pos.gives_check(make<Promotion>(SqB7, SqB8, Knight)));
}

TEST(MoveTests, CastlingChecksTheKingsPathOnly) {
  const Move longCastle = make<Castling>(SqE1, SqA1);
  Board b1Attacked("1r2k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
  EXPECT_TRUE(b1Attacked.pos.legal(longCastle));
  Board d1Attacked("3rk3/8/8/8/8/8/8/R3K3 w Q - 0 1");
  EXPECT_FALSE(d1Attacked.pos.legal(longCastle));
  Board c1Attacked("2r1k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
  EXPECT_FALSE(c1Attacked.pos.legal(longCastle));

  // Chess960: the rook on b1 shields the king from the queen on a1.
  Board shield("4k3/8/8/8/8/8/8/qRK5 w B - 0 1", true);
  const Move shielded = make<Castling>(SqC1, SqB1);
  EXPECT_TRUE(MoveList<AllNonEvasions>(shield.pos).contains(shielded));
  EXPECT_FALSE(shield.pos.legal(shielded));

  Board rookCheck("5k2/8/8/8/8/8/8/4K2R w K - 0 1");
  EXPECT_TRUE(rookCheck.pos.gives_check(make<Castling>(SqE1, SqH1)));
  Board noCheck("6k1/8/8/8/8/8/8/4K2R w K - 0 1");
  EXPECT_FALSE(noCheck.pos.gives_check(make<Castling>(SqE1, SqH1)));
}

struct SeeCase {
  const char* fen;
  const char* move;
  Value threshold;
  bool expected;
};

TEST(MoveTests, StaticExchange) {
  const SeeCase cases[] = {
      // A pawn takes a defended knight.
      {"4k3/8/3p4/4n3/3P4/8/8/4K3 w - - 0 1", "d4e5", 0, true},
      {"4k3/8/3p4/4n3/3P4/8/8/4K3 w - - 0 1", "d4e5", 781 - 126, true},
      {"4k3/8/3p4/4n3/3P4/8/8/4K3 w - - 0 1", "d4e5", 781 - 126 + 1, false},
      // A queen takes a pawn defended by a pawn.
      {"4k3/8/3p4/4p3/8/8/8/4KQ2 w - - 0 1", "f1f5", 0, true},
      {"4k3/8/5p2/4p3/8/8/8/Q3K3 w - - 0 1", "a1e5", 0, false},
      // An undefended rook.
      {"4k3/8/8/4r3/8/8/8/4RK2 w - - 0 1", "e1e5", 1276, true},
      // Rook takes a pawn, the rook recaptures, the queen behind recaptures.
      {"4k3/4r3/8/4p3/8/8/4R3/4QK2 w - - 0 1", "e2e5", 126, true},
      {"4k3/4r3/8/4p3/8/8/4R3/4QK2 w - - 0 1", "e2e5", 127, false},
      // A knight onto a square covered only by a pawn: lost, unless the pawn is pinned.
      {"4k3/8/8/8/1b6/2p5/8/4KN2 w - - 0 1", "f1d2", 0, false},
      {"4K3/8/8/8/8/k1p4R/8/5N2 w - - 0 1", "f1d2", 0, true},
      // The king may only capture last.
      {"3k4/4n3/8/8/8/8/4R3/4QK2 w - - 0 1", "e2e7", 0, true},
      {"3k4/4n3/8/8/8/8/4R3/5K2 w - - 0 1", "e2e7", 0, false},
  };
  for (const SeeCase& c : cases) {
    Board b(c.fen);
    const Move m = parse(b.pos, c.move);
    ASSERT_NE(m, NoMove) << c.fen << " " << c.move;
    EXPECT_EQ(b.pos.see_ge(m, c.threshold), c.expected) << c.fen << " " << c.move << " " << c.threshold;
  }

  // Special moves count as even exchanges.
  Board castle("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
  Board ep("4k3/8/8/4Pp2/8/7K/8/8 w - f6 0 2");
  Board promo("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
  const std::pair<const Position*, Move> specials[] = {
      {&castle.pos, make<Castling>(SqE1, SqH1)},
      {&ep.pos, make<EnPassant>(SqE5, SqF6)},
      {&promo.pos, make<Promotion>(SqB7, SqB8, Queen)}};
  for (const auto& [pos, m] : specials) {
    EXPECT_TRUE(pos->see_ge(m, 0));
    EXPECT_FALSE(pos->see_ge(m, 1));
  }
}

TEST(MoveTests, FiftyMoveRuleYieldsToMate) {
  Board mated("7k/6Q1/6K1/8/8/8/8/8 b - - 100 80");
  ASSERT_TRUE(mated.pos.checkers());
  EXPECT_FALSE(mated.pos.is_draw(0));
  Board checked("7k/8/6K1/8/8/8/8/7Q b - - 100 80");
  EXPECT_TRUE(checked.pos.is_draw(0));
  Board quiet("7k/8/6K1/8/8/8/8/6Q1 b - - 100 80");
  EXPECT_TRUE(quiet.pos.is_draw(0));
  Board early("7k/8/6K1/8/8/8/8/6Q1 b - - 99 80");
  EXPECT_FALSE(early.pos.is_draw(0));
}

TEST(MoveTests, RepetitionsAndUpcomingCycles) {
  CoreTest::init_tables();
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(StartFEN, false, &states.back(), nullptr);
  auto play = [&](const char* moves) {
    std::istringstream ss(moves);
    for (std::string text; ss >> text;) {
      states.emplace_back();
      pos.do_move(UCI::to_move(pos, text), states.back());
    }
  };

  play("g1f3 g8f6 f3g1");
  // Black can return to the initial position with f6g8.
  EXPECT_TRUE(pos.has_game_cycle(5));
  EXPECT_FALSE(pos.has_game_cycle(1));  // reaching before the root needs an earlier repetition
  play("f6g8");
  EXPECT_TRUE(pos.is_draw(5));
  EXPECT_FALSE(pos.is_draw(4));
  EXPECT_FALSE(pos.is_draw(3));
  play("g1f3 g8f6 f3g1 f6g8");
  EXPECT_EQ(pos.state_info()->repetitionDistance, -4);
  EXPECT_TRUE(pos.is_draw(0));

  // A blocked return path is no cycle.
  Board rooks("r3k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  EXPECT_FALSE(rooks.pos.has_game_cycle(10));
}

}  // namespace
