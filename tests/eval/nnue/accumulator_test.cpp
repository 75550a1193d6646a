// The accumulator kept along the state chain always equals one computed from
// scratch, whichever path brought it up to date, and so does the evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/movegen.h"
#include "eval/eval_context.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/features/half_kp.h"
#include "network_support.h"

namespace zelun_test {
namespace {

using namespace Eval::NNUE;

// Walks games move by move and compares the engine's evaluation, and the accumulators it leaves in
// the state records, with reference functions working from the same weights. The random games
// check equality on the compiled arithmetic paths, first without and then with a thread's context.
// The tests on marks look at a state between two evaluations to tell a replay from a refresh, so
// they evaluate once before the first move to have a valid state to start from. The loaded network
// outlives a test, hence the fixture loads its own weights again each time.
class Accumulator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    init_board_tables();
    weights = new NetworkWeights(make_network(11, WeightProfile::Typical));
  }
  static void TearDownTestSuite() { delete weights; }
  // One test loads a second network and leaves it in place; without this reload a later test would
  // compare that network with references computed from `weights`.
  void SetUp() override { ASSERT_TRUE(load_network(*weights)); }

  static const int16_t* values(const Position& pos, Color c) {
    return pos.state_info()->netAccumulator.accumulation[c];
  }
  // Shows how an evaluation got its result: a state that a refresh jumped over stays
  // AccumulatorEmpty, one that a replay passed through becomes AccumulatorValid.
  static int mark(const StateInfo& st, Color c) { return st.netAccumulator.computed[c]; }

  static inline NetworkWeights* weights = nullptr;
  NetworkSwitch networkOn;
};

// With a thread's context the refreshes start from its cache, which carries
// over from game to game.
template <typename Arch>
void check_random_games(const std::vector<std::pair<std::string, bool>>& starts, const NetworkWeights& weights,
                        uint64_t seed, Eval::EvalContext* context = nullptr) {
  Rng rng(seed);
  for (const auto& [fen, chess960] : starts) {
    Game game(fen, chess960, context);
    for (int step = 0; step < 160; ++step) {
      Position& pos = game.pos;
      // Two steps in three are evaluated. The gaps leave states without an accumulator, so the
      // next evaluation has to bridge several moves or refresh.
      if (rng.below(3) != 0) {  // sometimes several moves go by unevaluated
        ASSERT_EQ(evaluate_with<Arch>(pos), reference_evaluate(weights, pos)) << Arch::Name << " at " << pos.fen();
        for (const Color c : {White, Black}) {
          // Both perspectives are compared as well as the value, since clamping in the later
          // layers can hide a wrong accumulator entry. This must follow the evaluation, which
          // brings the accumulators up to date.
          const std::vector<int16_t> expected = reference_accumulator(weights, pos, c);
          const int16_t* got = pos.state_info()->netAccumulator.accumulation[c];
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(), got))
              << Arch::Name << " perspective " << c << " after " << game.moves.size() << " plies from " << fen
              << " at " << pos.fen();
        }
      }
      // 0 takes a move back and 1 passes, each once in twelve; the rest play a random move. A
      // choice that is not possible, such as passing in check or twice running, falls through to a
      // random move. With no legal move left the game steps back, so it goes on after mate or
      // stalemate.
      const int choice = rng.below(12);
      if (choice == 0 && !game.moves.empty())
        game.take_back();
      else if (choice == 1 && !pos.checkers() && (game.moves.empty() || game.moves.back() != NullMove))
        game.pass();
      else if (const Move m = random_move(pos, rng); m != NoMove)
        game.play(m);
      else if (!game.moves.empty())
        game.take_back();
    }
  }
}

std::vector<std::pair<std::string, bool>> start_positions() {
  std::vector<std::pair<std::string, bool>> starts;
  for (const std::string& fen : sample_fens(14)) starts.emplace_back(fen, false);
  for (const std::string& fen : chess960_fens(8)) starts.emplace_back(fen, true);
  // Promotions and en passant come quickly from here.
  starts.emplace_back("4k3/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQ d6 0 1", false);
  starts.emplace_back("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false);
  // The pawns on c5 and e5 stand ready to capture en passant when b7, d7 or f7 makes its double
  // step.
  starts.emplace_back("4k3/pp1p1ppp/8/2P1P3/8/8/PP3PPP/4K3 b - - 0 1", false);
  // Both sides have a pawn one step from promotion, on b7 and b2, which can also capture a rook in
  // the corner, and all castling rights are still there.
  starts.emplace_back("r3k2r/1Pppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PpPBBPPP/R3K2R b KQkq - 0 1", false);
  return starts;
}

TEST_F(Accumulator, IncrementalEqualsScratchAlongRandomGamesOnEveryPath) {
  const auto starts = start_positions();
  check_random_games<Simd::Plain>(starts, *weights, 1);
#if defined(__SSE2__)
  check_random_games<Simd::Sse2>(starts, *weights, 2);
#endif
#if defined(__SSSE3__)
  check_random_games<Simd::Ssse3>(starts, *weights, 3);
#endif
#if defined(__AVX2__)
  check_random_games<Simd::Avx2>(starts, *weights, 4);
#endif
#if defined(ZELUN_AVX512)
  check_random_games<Simd::Avx512>(starts, *weights, 5);
#endif
#if defined(ZELUN_AVX512_VNNI)
  check_random_games<Simd::Avx512Vnni>(starts, *weights, 6);
#endif
}

TEST_F(Accumulator, RefreshesFromTheThreadsCacheEqualScratchOnEveryPath) {
  const auto starts = start_positions();
  // `arch` is passed only for its type. Each path gets a fresh context, so no path starts from a
  // cache that another one filled, while all games of one path share it.
  const auto run = [&](auto arch, uint64_t seed) {
    auto context = std::make_unique<Eval::EvalContext>();
    check_random_games<decltype(arch)>(starts, *weights, seed, context.get());
  };
  run(Simd::Plain{}, 11);
#if defined(__SSE2__)
  run(Simd::Sse2{}, 12);
#endif
#if defined(__SSSE3__)
  run(Simd::Ssse3{}, 13);
#endif
#if defined(__AVX2__)
  run(Simd::Avx2{}, 14);
#endif
#if defined(ZELUN_AVX512)
  run(Simd::Avx512{}, 15);
#endif
#if defined(ZELUN_AVX512_VNNI)
  run(Simd::Avx512Vnni{}, 16);
#endif
}

// A cache filled under one network is not used for the next one.
TEST_F(Accumulator, ANewNetworkStartsTheCacheAfresh) {
  auto context = std::make_unique<Eval::EvalContext>();
  const char* const fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8";
  Game first(fen, false, context.get());
  // A new game has no earlier state to replay from, so this evaluation refreshes and fills the
  // cache under the first network.
  EXPECT_EQ(Eval::NNUE::evaluate(first.pos), reference_evaluate(*weights, first.pos));

  const NetworkWeights other = make_network(12, WeightProfile::Typical);
  ASSERT_TRUE(load_network(other));
  // The placement is the cached one but for the king move that follows, so entries kept from the
  // first network would look nearly up to date and give its sums.
  Game second(fen, false, context.get());
  second.play(make_move(SqE1, SqE2));
  EXPECT_EQ(Eval::NNUE::evaluate(second.pos), reference_evaluate(other, second.pos));
  for (const Color c : {White, Black}) {
    const std::vector<int16_t> expected = reference_accumulator(other, second.pos, c);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), values(second.pos, c))) << "perspective " << c;
  }
}

// After a king move by White, White refreshes while Black replays both moves
// from the last valid state and fills in the state right after it.
TEST_F(Accumulator, KingMoveRefreshesOnlyItsOwnPerspective) {
  Game game("r3k3/p7/8/8/8/8/P7/R3K3 w - - 0 1");
  Eval::NNUE::evaluate(game.pos);
  game.play(make_move(SqE1, SqF2));
  // This second move puts states[1] between the evaluated start and the current state; the current
  // state is filled in either way and would show nothing.
  game.play(make_move(SqA7, SqA6));
  Eval::NNUE::evaluate(game.pos);
  EXPECT_EQ(mark(game.states[1], White), AccumulatorEmpty);
  EXPECT_EQ(mark(game.states[1], Black), AccumulatorValid);
}

// Six pieces give a budget of four: two quiet moves (two each) fit, a passed
// turn costs one more and forces a refresh.
TEST_F(Accumulator, ReplayBudgetCountsChangedPiecesPlusOnePerMove) {
  {
    // A quiet move costs one changed piece plus one, so these two cost 2 + 2 = 4, just within the
    // budget.
    Game game("r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1");
    Eval::NNUE::evaluate(game.pos);
    game.play(make_move(SqA1, SqA2));
    game.play(make_move(SqA8, SqA7));
    Eval::NNUE::evaluate(game.pos);
    EXPECT_EQ(mark(game.states[1], White), AccumulatorValid);
    EXPECT_EQ(mark(game.states[1], Black), AccumulatorValid);
  }
  {
    Game game("r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1");
    Eval::NNUE::evaluate(game.pos);
    game.play(make_move(SqA1, SqA2));
    game.pass();
    Eval::NNUE::evaluate(game.pos);
    EXPECT_EQ(mark(game.states[1], White), AccumulatorValid) << "a passed turn costs one";
  }
  {
    // Here the passed turn decides: were it free, 2 + 2 would still fit and states[1] would be
    // filled in.
    Game game("r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1");
    Eval::NNUE::evaluate(game.pos);
    game.play(make_move(SqA1, SqA2));
    game.pass();
    game.play(make_move(SqA2, SqA3));
    Eval::NNUE::evaluate(game.pos);
    EXPECT_EQ(mark(game.states[1], White), AccumulatorEmpty) << "2 + 1 + 2 exceeds four: refreshed";
    EXPECT_EQ(mark(game.states[1], Black), AccumulatorEmpty);
  }
}

TEST_F(Accumulator, ChangedFeaturesOfCapturesAndPromotions) {
  Game game("1n2k3/P7/8/3p4/4P3/8/8/4K3 w - - 0 1");
  // Reads the changed pieces of the current state alone, so the counts describe the last move, not
  // the game so far.
  const auto changes = [&](Color c) {
    Features::IndexList removed, added;
    Features::HalfKP::AppendChangedIndices(game.pos, game.pos.state_info()->changedPieces, c, removed, added);
    return std::pair(removed.size, added.size);
  };
  game.play(make_move(SqE4, SqD5));
  EXPECT_EQ(changes(White), std::pair(2, 1)) << "the captured pawn and the origin go, the destination comes";
  // Asked from White's side, because a king move changes the mover's own features altogether and
  // calls for a refresh there instead.
  game.play(make_move(SqE8, SqD7));
  EXPECT_EQ(changes(White), std::pair(0, 0)) << "kings are no features";
  game.play(make<Promotion>(SqA7, SqB8, Queen));
  EXPECT_EQ(changes(Black), std::pair(2, 1)) << "pawn and captured knight go, the queen comes";
  game.pass();
  EXPECT_EQ(changes(Black), std::pair(0, 0));
}

// The second evaluation of a position does no accumulator work: values
// planted after the first one survive it.
TEST_F(Accumulator, EvaluatingTwiceDoesNoWork) {
  Game game(StartFEN);
  game.play(make_move(SqE2, SqE4));
  Eval::NNUE::evaluate(game.pos);
  int16_t* planted = game.pos.state_info()->netAccumulator.accumulation[White];
  // A recomputation would bring back the old number, so the extra one survives only if the
  // accumulator is left alone. The returned value is not compared, as the planted entry may change
  // it.
  planted[0] = int16_t(planted[0] + 1);
  const int16_t kept = planted[0];
  Eval::NNUE::evaluate(game.pos);
  EXPECT_EQ(planted[0], kept);
}

}  // namespace
}  // namespace zelun_test
