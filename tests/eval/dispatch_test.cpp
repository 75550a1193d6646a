// The per-position choice between the classical evaluation and the network,
// the rescaling of the network value, damping and the bound.
#include <gtest/gtest.h>

#include "eval/dispatch.h"
#include "eval/evaluate.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_support.h"

namespace zelun_test {
namespace {

Value classicalValue = 0;
int classicalCalls = 0;
Value fake_classical(const Position&) {
  ++classicalCalls;
  return classicalValue;
}

class Dispatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_board_tables(); }
  void SetUp() override {
    ASSERT_TRUE(load_network(constant_network(16 * 100), "constant.nnue"));
    classicalCalls = 0;
  }
  static Value dispatch(const std::string& fen, Value classical) {
    classicalValue = classical;
    Game game(fen);
    return Eval::dispatch(game.pos, fake_classical);
  }
};

struct Damping {
  Value classical;
  int rule50;
  Value expected;
};

TEST_F(Dispatch, ClassicalOnlyIsDampedAndBounded) {
  const bool previous = Eval::useNNUE;
  Eval::useNNUE = false;
  const Damping cases[] = {{1000, 0, 1000}, {1000, 50, 500},   {1000, 100, 0},     {-999, 10, -899},
                           {40000, 0, 31507}, {-40000, 0, -31507}, {31508, 0, 31507}, {31507, 0, 31507},
                           {-31508, 0, -31507}, {31600, 2, 30968}, {1000, 150, 0}, {-1000, 120, 0}};
  for (const Damping& c : cases) {
    const std::string fen = "4k3/8/8/8/8/8/3P4/4K3 w - - " + std::to_string(c.rule50) + " 60";
    EXPECT_EQ(dispatch(fen, c.classical), c.expected) << c.classical << " at fifty-move count " << c.rule50;
  }
  Eval::useNNUE = previous;
}

// Start position: material 16604 + 16 pawns, so the scale is 641 + 20636 / 32
// = 1285, and the constant network's 100 becomes 100 * 1285 / 1024 + 28.
TEST_F(Dispatch, BalancedPositionsUseTheRescaledNetwork) {
  NetworkSwitch networkOn;
  Game game(StartFEN);
  EXPECT_EQ(Eval::adjusted_network_value(game.pos), 153);
  EXPECT_EQ(dispatch(StartFEN, 0), 153);
  EXPECT_EQ(classicalCalls, 0);
  // Twenty reversible plies later the scale has shrunk by 80 and the result
  // is damped by a fifth.
  EXPECT_EQ(dispatch("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 20 11", 0),
            (100 * (1285 - 80) / 1024 + 28) * 80 / 100);
}

TEST_F(Dispatch, FewPawnsAndLittleMaterialAlwaysGoClassical) {
  NetworkSwitch networkOn;
  EXPECT_EQ(dispatch("8/8/4k3/2B5/8/4K3/3P4/8 w - - 0 1", 1234), 1234);
  EXPECT_EQ(dispatch("8/8/4k3/8/2b5/4K3/8/8 b - - 0 1", -50), -50) << "no fallback to the network here";
}

// A queen up is a large imbalance: the classical verdict stands unless it
// turns out close, when the network judges instead.
TEST_F(Dispatch, LargeImbalanceFallsBackToTheNetworkWhenClose) {
  NetworkSwitch networkOn;
  const std::string queenUp = "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  Game game(queenUp);
  const Value network = Eval::adjusted_network_value(game.pos);
  EXPECT_EQ(dispatch(queenUp, 2000), 2000);
  EXPECT_EQ(dispatch(queenUp, 176), 176) << "not close: 176 * 16 is not below 176 * 16";
  EXPECT_EQ(dispatch(queenUp, 175), network);
  EXPECT_EQ(dispatch(queenUp, -175), network);
}

}  // namespace
}  // namespace zelun_test
