// Network speed figures, run on request only:
//   zelun_tests --gtest_also_run_disabled_tests --gtest_filter='*NetworkSpeed*'
// Nothing is asserted; the figures are printed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "core/movegen.h"
#include "eval/nnue/evaluate_nnue.h"
#include "network_support.h"

namespace zelun_test {
namespace {

using namespace Eval::NNUE;
using Clock = std::chrono::steady_clock;

const char* const SpeedFens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

// A depth-first walk like a search's: every node is evaluated right after its
// move, so the accumulator comes from the parent's, or, for comparison, is
// computed from scratch at every node.
template <typename Arch, bool Refresh>
long walk(Position& pos, int depth, int64_t& sink) {
  if (Refresh) {
    auto& acc = pos.state_info()->netAccumulator;
    acc.computed[White] = acc.computed[Black] = AccumulatorRefresh;
  }
  sink += evaluate_with<Arch>(pos);
  if (depth == 0) return 1;
  long nodes = 1;
  StateInfo st;
  for (const ExtMove& m : MoveList<LegalMoves>(pos)) {
    pos.do_move(m.move, st);
    nodes += walk<Arch, Refresh>(pos, depth - 1, sink);
    pos.undo_move(m.move);
  }
  return nodes;
}

template <typename Arch>
void measure() {
  int64_t sink = 0;
  long nodes = 0;
  double incrementalSeconds = 0, refreshSeconds = 0;
  for (const char* fen : SpeedFens) {
    Game game(fen);
    const auto t0 = Clock::now();
    nodes += walk<Arch, false>(game.pos, 3, sink);
    const auto t1 = Clock::now();
    walk<Arch, true>(game.pos, 3, sink);
    incrementalSeconds += std::chrono::duration<double>(t1 - t0).count();
    refreshSeconds += std::chrono::duration<double>(Clock::now() - t1).count();
  }
  std::printf("%-12s tree walk of %ld nodes, move generation included: incremental %9.0f nodes/s, refresh %9.0f nodes/s [%d]\n",
              Arch::Name, nodes, nodes / incrementalSeconds, nodes / refreshSeconds, int(sink & 1));
}

TEST(NetworkSpeed, DISABLED_EvaluationsPerSecond) {
  init_board_tables();
  NetworkSwitch networkOn;
  ASSERT_TRUE(load_network(make_network(3, WeightProfile::Typical)));
  measure<Simd::Plain>();
#if defined(__SSE2__)
  measure<Simd::Sse2>();
#endif
#if defined(__SSSE3__)
  measure<Simd::Ssse3>();
#endif
#if defined(__AVX2__)
  measure<Simd::Avx2>();
#endif
#if defined(ZELUN_AVX512)
  measure<Simd::Avx512>();
#endif
#if defined(ZELUN_AVX512_VNNI)
  measure<Simd::Avx512Vnni>();
#endif
#if defined(__ARM_NEON) && defined(__aarch64__)
  measure<Simd::Neon>();
#endif
}

}  // namespace
}  // namespace zelun_test
