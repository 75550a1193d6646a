// The legal move count against the length of the legal move list, at every
// node of small trees from positions full of pins, checks, en passant,
// promotions and castling.
#include <gtest/gtest.h>

#include <string>

#include "core/move_count.h"
#include "core/movegen.h"
#include "core_test_support.h"

namespace {

// Returns the number of nodes where the two disagree.
int mismatches(Position& pos, int depth, std::string& first) {
  const MoveList<LegalMoves> moves(pos);
  int bad = 0;
  if (legal_move_count(pos) != int(moves.size())) {
    ++bad;
    if (first.empty())
      first = pos.fen() + ": counted " + std::to_string(legal_move_count(pos)) + ", listed " +
              std::to_string(moves.size());
  }
  if (depth <= 1) return bad;
  for (const ExtMove& m : moves) {
    StateInfo st;
    pos.do_move(m, st);
    bad += mismatches(pos, depth - 1, first);
    pos.undo_move(m);
  }
  return bad;
}

struct CountCase {
  const char* fen;
  bool chess960;
  int depth;
};

TEST(LegalMoveCount, EqualsTheLegalMoveListEverywhereInTheTree) {
  const CountCase cases[] = {
      {StartFEN, false, 4},
      // Castling both ways, pins and promotions close by.
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, 3},
      // En passant that would uncover a rook's check along the rank.
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 5},
      {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 2", false, 3},
      // Promotions, with captures from both sides onto one square.
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false, 3},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false, 3},
      // Double check, checks by pawns and knights, pinned pieces in check.
      {"rnbqkbnr/ppp2ppp/8/3pp3/4P3/3P1N2/PPP2PPP/RNBQKB1R b KQkq - 0 3", false, 3},
      {"4k3/8/8/8/1b6/8/3P4/R3K2r w Q - 0 1", false, 3},
      {"8/8/8/2k5/3Pp3/8/8/3K4 b - d3 0 1", false, 4},
      {"1k6/8/8/5q2/8/3B4/8/K7 w - - 0 1", false, 4},
      // Chess960 castling with the king and rook next to each other.
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, 3},
  };
  for (const CountCase& c : cases) {
    CoreTest::Board b(c.fen, c.chess960);
    std::string first;
    EXPECT_EQ(mismatches(b.pos, c.depth, first), 0) << c.fen << "\nfirst: " << first;
  }
}

}  // namespace
