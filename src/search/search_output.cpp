/*
 * Builds the report text from the root moves of the thread that owns the position. Scores and
 * lines come from that thread, node and tablebase counts from the whole pool. The text is
 * returned, not printed.
 */
#include "search/search_output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/movegen.h"
#include "core/notation.h"
#include "core/position.h"
#include "search/settings.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "syzygy/tbprobe.h"

namespace UCI {

std::string pv(const Position& pos, Depth depth, Value alpha, Value beta) {
  const Thread* thisThread = owner_thread(pos);
  const Search::RootMoves& rootMoves = thisThread->rootMoveList;
  const bool rootInTB = Tablebases::RootInTB;
  const int64_t elapsed = Time.elapsed();
  const size_t multiPV = std::min(size_t(Search::settings.multiPV), rootMoves.size());
  const uint64_t nodes = Threads.total_nodes();
  const uint64_t tbHits = Threads.total_tablebase_hits() + (rootInTB ? rootMoves.size() : 0);

  std::ostringstream ss;
  for (size_t i = 0; i < multiPV; ++i) {
    const Search::RootMove& rm = rootMoves[i];
    // update_root_move leaves -InfiniteValue on a later move that did not raise alpha; its line
    // then shows the previous iteration, so at depth 12 it reports depth 11 and priorScore.
    const bool updated = rm.score != -InfiniteValue;
    if (depth == 1 && !updated && i > 0) continue;

    const Depth shownDepth = updated ? depth : std::max(1, depth - 1);
    Value v = updated ? rm.score : rm.priorScore;
    if (v == -InfiniteValue) v = 0;
    // Mate scores stay as searched; others give way to the tablebase score, which gets no bound
    // mark.
    const bool tb = rootInTB && std::abs(v) < MateBound;
    if (tb) v = rm.tablebaseScore;

    if (ss.tellp() > 0) ss << "\n";
    ss << "info depth " << shownDepth << " seldepth " << rm.selectiveDepth << " multipv " << i + 1
       << " score " << value(v);
    if (Search::settings.showWDL) ss << wdl(v, pos.game_ply());
    // The window applies only to the line at pvIndex.
    if (!tb && i == thisThread->pvIndex) ss << (v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "");
    // The extra millisecond avoids division by zero: 500 nodes at 0 ms give 500000.
    ss << " nodes " << nodes << " nps " << nodes * 1000 / uint64_t(elapsed + 1);
    if (elapsed >= 1000) ss << " hashfull " << TT.hashfull();
    ss << " tbhits " << tbHits << " time " << elapsed + 1 << " pv";
    for (Move m : rm.line) ss << " " << move(m, pos.is_chess960());
  }
  return ss.str();
}

}  // namespace UCI
