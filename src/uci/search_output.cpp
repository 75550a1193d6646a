/*
 * Formats search results as protocol text. pv() walks the root moves of the thread attached to pos
 * and builds a line for each variation it shows, taking the score from value(), the optional
 * chances from wdl() and the moves from move(). The position must therefore belong to a thread;
 * the finished string goes back to the caller, which does the printing.
 */
#include "uci/search_output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/movegen.h"
#include "core/position.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "syzygy/tbprobe.h"
#include "uci/notation.h"
#include "uci/ucioption.h"

namespace UCI {

std::string value(Value v) {
  std::ostringstream ss;
  // With a pawn of 208 units, 104 gives "cp 50". Mate distances are halved from plies to moves:
  // MateValue - 3 gives (3 + 1) / 2 = 2, and -MateValue + 4 gives -4 / 2 = -2.
  if (std::abs(v) < MateBound)
    ss << "cp " << v * 100 / PawnValueEg;
  else
    ss << "mate " << (v > 0 ? MateValue + 1 - v : -MateValue - v) / 2;
  return ss.str();
}

// A logistic model of the game result, fitted on self-play games: the score
// that means an even chance shrinks as the game goes on.
int win_rate_model(Value v, int ply) {
  const double m = std::min(ply, 240) / 64.0;
  const double a = ((-8.24404295 * m + 64.23892342) * m - 95.73056462) * m + 153.86478679;
  const double b = ((-3.37154371 * m + 28.44489198) * m - 56.67657741) * m + 72.05858751;
  const double x = std::clamp(double(100 * v) / PawnValueEg, -1000.0, 1000.0);
  return int(0.5 + 1000 / (1 + std::exp((a - x) / b)));
}

std::string wdl(Value v, int ply) {
  const int w = win_rate_model(v, ply);
  const int l = win_rate_model(-v, ply);
  std::ostringstream ss;
  // Draws take the remainder, so the three numbers add up to 1000: a zero score at ply 0 gives 106
  // 788 106.
  ss << " wdl " << w << " " << 1000 - w - l << " " << l;
  return ss.str();
}

std::string pv(const Position& pos, Depth depth, Value alpha, Value beta) {
  const Thread* thisThread = pos.this_thread();
  const Search::RootMoves& rootMoves = thisThread->rootMoveList;
  const bool rootInTB = Tablebases::RootInTB;
  const int64_t elapsed = Time.elapsed();
  const size_t multiPV = std::min(size_t(Options["MultiPV"]), rootMoves.size());
  const uint64_t nodes = Threads.total_nodes();
  const uint64_t tbHits = Threads.total_tablebase_hits() + (rootInTB ? rootMoves.size() : 0);

  std::ostringstream ss;
  for (size_t i = 0; i < multiPV; ++i) {
    const Search::RootMove& rm = rootMoves[i];
    const bool updated = rm.score != -InfiniteValue;
    // At depth 1 a later line without a score has no earlier iteration to fall back on, so it is
    // left out.
    if (depth == 1 && !updated && i > 0) continue;

    const Depth shownDepth = updated ? depth : std::max(1, depth - 1);
    Value v = updated ? rm.score : rm.priorScore;
    if (v == -InfiniteValue) v = 0;
    const bool tb = rootInTB && std::abs(v) < MateBound;
    if (tb) v = rm.tablebaseScore;

    if (ss.tellp() > 0) ss << "\n";
    ss << "info depth " << shownDepth << " seldepth " << rm.selectiveDepth << " multipv " << i + 1
       << " score " << value(v);
    if (Options["ShowWDL"]) ss << wdl(v, pos.game_ply());
    // The window belongs to the line being searched, so no other line gets a bound.
    if (!tb && i == thisThread->pvIndex) ss << (v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "");
    ss << " nodes " << nodes << " nps " << nodes * 1000 / uint64_t(elapsed + 1);
    if (elapsed >= 1000) ss << " hashfull " << TT.hashfull();
    ss << " tbhits " << tbHits << " time " << elapsed + 1 << " pv";
    for (Move m : rm.line) ss << " " << move(m, pos.is_chess960());
  }
  return ss.str();
}

}  // namespace UCI
