// Pieces of the search shared by the node, move-loop and iteration files.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/position.h"
#include "core/types.h"
#include "eval/evaluate.h"
#include "search/history.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tuning.h"
#include "search/tt.h"

#define NOINLINE __attribute__((noinline))
#define ALWAYS_INLINE inline __attribute__((always_inline))

namespace Search {

// The main thread prints lines in the middle of an iteration (fail highs and
// lows, the move being searched) only after this many milliseconds.
constexpr int64_t QuietStart = 3000;

// What a node has found before its move loop starts.
struct NodeContext {
  TTRecord* tte;
  Key posKey;
  Move ttMove;
  Value ttValue;
  Move excludedMove;
  Square prevSq;
  Value bestValue;  // a tablebase bound may have raised it
  Value maxValue;   // a tablebase bound may have capped the node's result
  bool improving;
  bool priorCapture;
};

template <NodeType NT>
Value search(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth, bool cutNode);
template <NodeType NT>
Value qsearch(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth);
// The move loop and result of a node of `search`.
template <NodeType NT>
Value search_moves(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth, bool cutNode,
                   const NodeContext& node);

// Draws are scored one point off zero, alternating with the node count, so
// that a repetition does not look the same on every path.
inline Value draw_score(const Thread* th) {
  return (th->nodes.load(std::memory_order_relaxed) & 1) ? 1 : -1;
}

// The static evaluation of a child, computed by its parent right after the
// move so that the work overlaps the fetch of the child's table bucket. The
// child takes it only while the thread's node count and the position key are
// those it was computed at: no move has been made since, so the evaluation
// would be the same.
inline Value static_value(const Position& pos, const Thread* th, const Stack* ss) {
  const bool prepared =
      ss->preparedAt == th->nodes.load(std::memory_order_relaxed) && ss->preparedKey == pos.key();
  return prepared ? ss->preparedValue : Eval::evaluate(pos);
}

// The parent's part, for a child not in check. With the network only the
// accumulator is brought up to date: the layers, wasted on the children that
// find their evaluation in the table, would cost more than they hide.
inline void prepare_child(const Position& pos, const Thread* th, Stack* child) {
  if (Eval::useNNUE) {
    Eval::prepare(pos);
    return;
  }
  child->preparedValue = Eval::evaluate(pos);
  child->preparedAt = th->nodes.load(std::memory_order_relaxed);
  child->preparedKey = pos.key();
}

inline void check_time(Thread* th) {
  if (th == Threads.main()) static_cast<MainThread*>(th)->check_time();
}

inline void update_pv(Move* pv, Move move, const Move* childPv) {
  for (*pv++ = move; childPv && *childPv != NoMove;) *pv++ = *childPv++;
  *pv = NoMove;
}

// The follow-up tables of the moves 1, 2, 4 and 6 plies back.
inline void set_followups(const Stack* ss, const FollowupHistory* (&f)[6]) {
  f[0] = (ss - 1)->followup;
  f[1] = (ss - 2)->followup;
  f[2] = nullptr;
  f[3] = (ss - 4)->followup;
  f[4] = nullptr;
  f[5] = (ss - 6)->followup;
}

// The root window of an iteration: a narrow one around the previous score,
// widened on the failing side whenever the score falls outside it.
struct AspirationWindow {
  static constexpr Value InitialDelta = 17;

  static AspirationWindow around(Value previous) {
    return {std::max(previous - InitialDelta, -InfiniteValue), std::min(previous + InitialDelta, InfiniteValue),
            InitialDelta};
  }
  void fail_low(Value bestValue) {
    beta = (alpha + beta) / 2;
    alpha = std::max(bestValue - delta, -InfiniteValue);
  }
  void fail_high(Value bestValue) { beta = std::min(bestValue + delta, InfiniteValue); }
  void widen() { delta += delta / 4 + 5; }

  Value alpha, beta, delta;
};

// Entry i of the late-move reduction table.
int reduction_entry(int i);

}  // namespace Search
