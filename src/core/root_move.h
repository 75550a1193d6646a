// The moves at the root of a search, each with the result of its latest
// search and the rank the tablebases give it. The search keeps them per
// thread (search/thread.h); the tablebase root ranking (syzygy/tbprobe.h)
// ranks them before the search starts.
#pragma once

#include <vector>

#include "core/types.h"

namespace Search {

// One legal move at the root, with the result of its latest search.
struct RootMove {
  explicit RootMove(Move m) : line(1, m) {}
  bool operator==(Move m) const { return line[0] == m; }
  // Best first: higher score, then higher score of the previous iteration.
  bool operator<(const RootMove& other) const {
    return other.score != score ? other.score < score : other.priorScore < priorScore;
  }

  Value score = -InfiniteValue;
  Value priorScore = -InfiniteValue;
  int selectiveDepth = 0;
  int tablebaseRank = 0;
  Value tablebaseScore = -InfiniteValue;
  // The value learnt for the move from the results of earlier games and the
  // depth of the search it was learnt from (NoValue: none), and whether the
  // score is that value rather than a search's (see search/searchloop.cpp).
  Value learntValue = NoValue;
  Depth learntDepth = 0;
  bool scoreLearnt = false;
  std::vector<Move> line;
};

using RootMoves = std::vector<RootMove>;

}  // namespace Search
