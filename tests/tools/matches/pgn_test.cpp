// The match runner's PGN: moves in algebraic notation, with the cases a
// reader cannot do without (which of two pieces moved, promotions, en
// passant, check and mate, and Chess960 castling named by the rook's side),
// and the move text numbered from the start position's move.
#include <gtest/gtest.h>

#include <string>

#include "core/notation.h"
#include "matches/pgn.h"
#include "test_support.h"

namespace {

TEST(Pgn, WritesMovesInAlgebraicNotation) {
  const struct {
    const char* fen;
    const char* uci;
    const char* san;
  } cases[] = {
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "b1d2", "Nbd2"},    // the other knight on another file
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},      // on the same file
      {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a1b2", "Qa1b2"},   // rivals on its file and its rank
      {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a3b4", "Qb4"},     // the others cannot go there
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8q", "axb8=Q+"},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", "a8=N"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "h1h8", "Rh8#"},
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "h1h7", "Rh7"},
      // Chess960 castling: the king takes its own rook.
      {"k3r3/8/8/8/8/3n2p1/6P1/5KRB w G - 0 1", "f1g1", "O-O"},
      {"k4r2/8/8/8/8/7p/7P/6KR w H - 0 1", "g1h1", "O-O"},  // the king stays where it is
      {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "O-O-O"},
      {"rk6/8/8/8/8/8/8/3K4 b a - 0 1", "b8a8", "O-O-O+"},
  };
  for (const auto& c : cases) {
    zelun_test::Board board(c.fen, true);
    const Move m = UCI::to_move(board.pos, c.uci);
    ASSERT_NE(m, NoMove) << c.fen << " " << c.uci;
    EXPECT_EQ(Pgn::san(board.pos, m), c.san) << c.fen;
    EXPECT_EQ(board.pos.fen(), c.fen) << "the position is left as it was";
  }
}

TEST(Pgn, NumbersTheMovesFromTheStartAndWrapsLongLines) {
  EXPECT_EQ(Pgn::game({{"Event", "x"}, {"Result", "1-0"}}, 7, true, {"Kb8", "Rh8#"}, "1-0"),
            "[Event \"x\"]\n[Result \"1-0\"]\n\n7... Kb8 8. Rh8# 1-0\n\n");
  const std::string long_game = Pgn::game({}, 1, false, std::vector<std::string>(60, "Nf3"), "*");
  size_t start = 1;  // after the blank line that ends the tags
  for (size_t end; (end = long_game.find('\n', start)) != std::string::npos && end > start; start = end + 1)
    EXPECT_LE(end - start, Pgn::LineWidth);
  EXPECT_NE(long_game.find("30. Nf3 Nf3 *\n\n"), std::string::npos) << long_game;
}

}  // namespace
