// Colour symmetry: a position and its colour-flipped twin evaluate the same
// from the side to move's view, term by term. This catches most sign and
// mirroring faults. Positions come from the shared test suites and from
// random legal playouts starting there.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "core/movegen.h"
#include "eval/classical.h"
#include "eval/evaluate.h"
#include "eval_test_support.h"

namespace {

// A start yields up to 13 positions: itself and one after each ply.
constexpr int PlayoutPlies = 12;
// Never exceeded: the inner loop tests it before each push, and the outer loop stops before
// another start is added.
constexpr size_t MaxPositions = 8000;

// An empty result makes the test skip instead of fail.
std::vector<std::string> suite_positions() {
  std::vector<std::string> fens;
  for (const char* file : {"bratko-kopec.epd", "win_at_chess_test.epd", "STS1-STS15_LAN_v3.epd"})
    for (const auto& fen : EvalTest::read_epd_fens(EvalTest::data_dir() + "/epd/" + file))
      fens.push_back(fen);
  return fens;
}

// The suite positions and every position of a random playout from each.
std::vector<std::string> sample_positions(const std::vector<std::string>& starts) {
  std::vector<std::string> fens;
  // A fixed seed keeps the playouts the same from run to run, so a reported position can be found
  // again.
  std::mt19937 rng(20240601);
  for (const auto& start : starts) {
    EvalTest::Board b(start);
    // A deque leaves its elements in place as it grows, so the references handed to do_move stay
    // valid; a vector could move them.
    std::deque<StateInfo> states;
    fens.push_back(b.pos.fen());
    for (int ply = 0; ply < PlayoutPlies && fens.size() < MaxPositions; ++ply) {
      const MoveList<LegalMoves> moves(b.pos);
      // Mate or stalemate ends the playout early, and the modulo below would otherwise divide by
      // zero.
      if (moves.size() == 0) break;
      const Move m = moves.begin()[rng() % moves.size()];
      b.pos.do_move(m, states.emplace_back());
      fens.push_back(b.pos.fen());
    }
    if (fens.size() >= MaxPositions) break;
  }
  return fens;
}

struct Terms {
  Score scores[Trace::TermCount][ColorCount];
};

Terms traced_terms(const Position& pos) {
  (void)Eval::trace(pos);
  Terms t;
  // The trace leaves its terms in shared storage that the next trace overwrites, so they are
  // copied out before the twin is traced.
  std::memcpy(t.scores, Trace::scores, sizeof(t.scores));
  return t;
}

TEST(EvaluationSymmetry, FlippedPositionsEvaluateTheSame) {
  const std::vector<std::string> starts = suite_positions();
  if (starts.empty()) GTEST_SKIP() << "no EPD suites under " << EvalTest::data_dir() << "/epd" << zelun_test::DataHint;

  const std::vector<std::string> fens = sample_positions(starts);
  int checked = 0, failures = 0;

  for (const auto& fen : fens) {
    EvalTest::Board b(fen);
    // In check the trace gives no breakdown to compare.
    if (b.pos.checkers()) continue;
    EvalTest::Board f(fen);
    f.pos.flip();

    // The values must be equal, not opposite, because the flip also changes the side to move.
    const Value v = Eval::evaluate(b.pos), vf = Eval::evaluate(f.pos);
    const Terms t = traced_terms(b.pos), tf = traced_terms(f.pos);

    bool same = v == vf;
    for (int term = Pawn; term < Trace::TermCount; ++term) {
      // These four terms keep one White-minus-Black score in the White slot, so the flip negates
      // it. The others have a score for each side, so the flip swaps them: 30 and 10 become 10 and
      // 30.
      if (term == Trace::TermMaterial || term == Trace::TermImbalance ||
          term == Trace::TermWinnable || term == Trace::TermTotal)
        same &= t.scores[term][White] == -tf.scores[term][White];
      else
        same &= t.scores[term][White] == tf.scores[term][Black] &&
                t.scores[term][Black] == tf.scores[term][White];
    }
    // Only the first five mismatches are printed, but all are counted.
    if (!same && ++failures <= 5)
      ADD_FAILURE() << fen << ": " << v << " against " << vf << " for " << f.pos.fen();
    ++checked;
  }

  EXPECT_EQ(failures, 0) << "of " << checked << " positions";
  // Guards against a pass that compared hardly anything.
  EXPECT_GT(checked, 1000);
}

}  // namespace
