// Every arithmetic path computes the same integers as the plain loops, and
// the engine's evaluation equals a dense evaluation straight from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/simd/simd.h"
#include "network_support.h"

namespace zelun_test {
namespace {

using namespace Eval::NNUE;

// Checks the arithmetic paths at two levels. The typed tests run once per compiled path and feed
// the same inputs to a kernel of that path and to its Simd::Plain counterpart, with random data,
// values at the edges of their ranges, and weights built around the 16-bit limit. The NetworkValue
// tests then evaluate whole positions with a loaded network and compare them with the dense
// reference or with a rotated twin. The position keeps its accumulator between evaluations, so it
// has to be marked for refresh before the next path is tried.
template <typename T>
struct NetworkPath : ::testing::Test {};

using Paths = ::testing::Types<Simd::Plain
#if defined(__SSE2__)
                               , Simd::Sse2
#endif
#if defined(__SSSE3__)
                               , Simd::Ssse3
#endif
#if defined(__AVX2__)
                               , Simd::Avx2
#endif
#if defined(ZELUN_AVX512)
                               , Simd::Avx512
#endif
#if defined(ZELUN_AVX512_VNNI)
                               , Simd::Avx512Vnni
#endif
#if defined(__ARM_NEON) && defined(__aarch64__)
                               , Simd::Neon
#endif
                               >;
// Plain has no guard, so each guarded entry can begin with its own comma and the list stays well
// formed whichever paths are compiled in.
TYPED_TEST_SUITE(NetworkPath, Paths);

// Both bounds must fit T, because the drawn number is narrowed with a plain cast.
template <typename T, std::size_t N>
void randomise(std::array<T, N>& values, Rng& rng, int lo, int hi) {
  for (T& v : values) v = T(rng.between(lo, hi));
}

// Values at the edges of their ranges, where saturating vector instructions
// would part from the plain arithmetic if the clamping were wrong.
template <typename T, std::size_t N>
void randomise_edges(std::array<T, N>& values, Rng& rng, std::initializer_list<int> edges) {
  const std::vector<int> e(edges);
  for (T& v : values) v = T(e[rng.below(int(e.size()))]);
}

TYPED_TEST(NetworkPath, KernelsMatchThePlainLoops) {
  using Arch = TypeParam;
  Rng rng(99);
  // 64 columns of 256 entries, which is why the indices below are drawn below 64. At 32 KiB the
  // table is static to keep it off the stack.
  alignas(64) static std::array<int16_t, 256 * 64> columns;
  randomise(columns, rng, INT16_MIN, INT16_MAX);
  for (int round = 0; round < 200; ++round) {
    const bool edges = round % 2;

    alignas(64) std::array<int16_t, 256> base;
    alignas(64) std::array<int16_t, 256> expected, got;
    randomise(base, rng, INT16_MIN, INT16_MAX);
    Features::IndexList removed, added;
    // Up to 7 removals and 31 additions; either list may be empty and an index may repeat. The
    // columns span the full 16-bit range, so the paths must also agree where sums run past it.
    for (int i = rng.below(8); i > 0; --i) removed.push_back(uint32_t(rng.below(64)));
    for (int i = rng.below(32); i > 0; --i) added.push_back(uint32_t(rng.below(64)));
    Simd::Plain::update(expected.data(), base.data(), columns.data(), removed, added);
    Arch::update(got.data(), base.data(), columns.data(), removed, added);
    ASSERT_EQ(expected, got) << "column update, round " << round;

    std::array<uint8_t, 256> bytesExpected, bytesGot;
    // Replaces the random base only after the column update has used it. 126, 127 and 128 surround
    // the top of the 0 to 127 range that the next layer takes.
    if (edges) randomise_edges(base, rng, {INT16_MIN, -1, 0, 1, 126, 127, 128, 255, 256, INT16_MAX});
    Simd::Plain::transform(bytesExpected.data(), base.data());
    Arch::transform(bytesGot.data(), base.data());
    ASSERT_EQ(bytesExpected, bytesGot) << "transform, round " << round;

    alignas(64) std::array<uint8_t, 512> input;
    alignas(64) std::array<int8_t, 32 * 512> w1;
    alignas(64) std::array<int32_t, 32> b1, out1Expected, out1Got;
    randomise(input, rng, 0, 127);
    // Narrower weights let the kernels sum longer runs in 16 bits.
    const int weightBound = 128 >> (round % 5);
    // The bound goes 128, 64, 32, 16, 8. At 8 a pair of products reaches at most 2 x 8 x 127 =
    // 2032, so all sixteen slices of a row stay within 32512; at 128 a single pair can already
    // reach that. Five bounds against alternating edge rounds give every combination within ten
    // rounds.
    randomise(w1, rng, -weightBound, weightBound - 1);
    if (edges) {
      randomise_edges(input, rng, {0, 127});
      randomise_edges(w1, rng, {-weightBound, weightBound - 1});
    }
    for (auto& b : b1) b = int32_t(uint32_t(rng.next()));
    // Has to come after the last change to w1: a run measured on narrower weights could be too
    // long for these and overflow 16 bits.
    const int run = Simd::exact_pair_run<512>(w1.data(), 32);
    Simd::Plain::affine<512, 32>(out1Expected.data(), input.data(), b1.data(), w1.data(), run);
    Arch::template affine<512, 32>(out1Got.data(), input.data(), b1.data(), w1.data(), run);
    ASSERT_EQ(out1Expected, out1Got) << "first layer, round " << round << ", run " << run;

    alignas(64) std::array<int32_t, 1> out3Expected, out3Got;
    // The output layer reuses the first 32 inputs and weights and the first bias. Its rows are
    // only 32 long, so the run is measured again for that shape.
    const int outputRun = Simd::exact_pair_run<32>(w1.data(), 1);
    Simd::Plain::affine<32, 1>(out3Expected.data(), input.data(), b1.data(), w1.data(), outputRun);
    Arch::template affine<32, 1>(out3Got.data(), input.data(), b1.data(), w1.data(), outputRun);
    ASSERT_EQ(out3Expected, out3Got) << "output layer, round " << round;

    alignas(64) std::array<int32_t, 32> sums;
    randomise(sums, rng, -20000, 20000);
    // The edges lie on both sides of multiples of 64: 8127 and 8128 part at 127 x 64, 8191 and
    // 8192 at 128 x 64. The 32-bit extremes would come out wrong if a narrowing step cut bits off
    // instead of saturating.
    if (edges) randomise_edges(sums, rng, {INT32_MIN, -64, -1, 0, 63, 64, 8127, 8128, 8191, 8192, INT32_MAX});
    std::array<uint8_t, 32> reluExpected, reluGot;
    Simd::Plain::clipped_relu<32>(reluExpected.data(), sums.data());
    Arch::template clipped_relu<32>(reluGot.data(), sums.data());
    ASSERT_EQ(reluExpected, reluGot) << "activation, round " << round;
  }
}

// One lane's weights placed so that a run of slices just fits in 16 bits or
// just does not; with every input at its largest a run one step too long
// would wrap and part from the plain loops.
TYPED_TEST(NetworkPath, ExactRunStopsWhereASixteenBitSumCouldWrap) {
  using Arch = TypeParam;
  struct Case {
    int sign, slice, last, expectedRun;  // weights 127, 127 at slice 0 and `last` at `slice`
  };
  // 127 * (254 + 4) = 32766 fits, 127 * (254 + 5) = 32893 does not.
  const Case cases[] = {{+1, 1, 4, 16}, {+1, 1, 5, 1}, {+1, 2, 5, 2}, {+1, 4, 5, 4},
                        {+1, 8, 5, 8},  {-1, 1, 4, 16}, {-1, 1, 5, 1}, {-1, 3, 5, 2}};
  // The expected runs are powers of two, with slices grouped from slice 0. In the last case slices
  // 0 and 3 share a group of four but not one of two, so the run is 2; slice 8 leaves groups of
  // eight intact.
  for (const Case& c : cases) {
    alignas(64) std::array<int8_t, 32 * 512> w{};
    alignas(64) std::array<uint8_t, 512> input;
    alignas(64) std::array<int32_t, 32> b{}, expected, got;
    input.fill(127);
    const int row = 5, lane = 3;
    // All other weights are zero, so this one lane of row 5 alone sets the run. With a last weight
    // of 5 the true sum is 32893, which would wrap to -32643 in 16 bits.
    w[row * 512 + 2 * lane] = w[row * 512 + 2 * lane + 1] = int8_t(c.sign * 127);
    w[row * 512 + c.slice * 32 + 2 * lane] = int8_t(c.sign * c.last);
    const int run = Simd::exact_pair_run<512>(w.data(), 32);
    EXPECT_EQ(run, c.expectedRun) << "sign " << c.sign << ", slice " << c.slice << ", last " << c.last;
    Simd::Plain::affine<512, 32>(expected.data(), input.data(), b.data(), w.data(), run);
    Arch::template affine<512, 32>(got.data(), input.data(), b.data(), w.data(), run);
    EXPECT_EQ(expected, got) << "sign " << c.sign << ", slice " << c.slice << ", last " << c.last;
  }
}

// Loads no network itself, so each test has to load one before it evaluates.
class NetworkValue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_board_tables(); }
  NetworkSwitch networkOn;
};

// Positions from the test suites and random games, for typical and extreme
// networks: every path and the dense evaluation agree exactly.
TEST_F(NetworkValue, EveryPathEqualsTheDenseEvaluation) {
  const std::vector<std::string> fens = sample_fens(1200);
  const std::pair<uint64_t, WeightProfile> networks[] = {
      {1, WeightProfile::Typical}, {2, WeightProfile::Typical}, {3, WeightProfile::Extreme}};
  for (const auto& [seed, profile] : networks) {
    const NetworkWeights weights = make_network(seed, profile);
    ASSERT_TRUE(load_network(weights));
    int distinct = 0, previous = 0;
    for (const std::string& fen : fens) {
      Game game(fen);
      const int expected = reference_evaluate(weights, game.pos);
      // Counts changes from one position to the next, not different values: 5, 5, 7 counts two.
      distinct += expected != previous;
      previous = expected;
      const auto check = [&](auto arch, const char* name) {
        using Arch = decltype(arch);
        // Without these marks the first path would leave a valid accumulator behind and the others
        // would reuse it, so their column updates would go untested.
        game.pos.state_info()->netAccumulator.computed[White] = AccumulatorRefresh;
        game.pos.state_info()->netAccumulator.computed[Black] = AccumulatorRefresh;
        EXPECT_EQ(evaluate_with<Arch>(game.pos), expected) << name << " network " << seed << " at " << fen;
      };
      check(Simd::Plain{}, "plain");
#if defined(__SSE2__)
      check(Simd::Sse2{}, "SSE2");
#endif
#if defined(__SSSE3__)
      check(Simd::Ssse3{}, "SSSE3");
#endif
#if defined(__AVX2__)
      check(Simd::Avx2{}, "AVX2");
#endif
#if defined(ZELUN_AVX512)
      check(Simd::Avx512{}, "AVX-512");
#endif
#if defined(ZELUN_AVX512_VNNI)
      check(Simd::Avx512Vnni{}, "AVX-512 VNNI");
#endif
#if defined(__ARM_NEON) && defined(__aarch64__)
      check(Simd::Neon{}, "NEON");
#endif
    }
    // Guards against a network that gives nearly the same value everywhere, where agreement
    // between the paths would prove little.
    EXPECT_GT(distinct, int(fens.size()) / 2) << "network " << seed << " should tell positions apart";
  }
}

// The network sees a position and its twin turned by 180 degrees with the
// colours swapped through exactly the same features.
TEST_F(NetworkValue, RotatedColourSwappedTwinHasTheSameValue) {
  const NetworkWeights weights = make_network(5, WeightProfile::Typical);
  ASSERT_TRUE(load_network(weights));
  for (const std::string& fen : sample_fens(300)) {
    Game game(fen);
    Game twin(rotated_fen(game.pos));
    // The values are equal rather than opposite because the side to move is swapped along with the
    // colours. No reference is involved, so this also catches a mistake that the engine and the
    // dense evaluation might share.
    EXPECT_EQ(Eval::NNUE::evaluate(game.pos), Eval::NNUE::evaluate(twin.pos)) << fen;
  }
}

}  // namespace
}  // namespace zelun_test
