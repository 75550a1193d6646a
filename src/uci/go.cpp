#include "uci/go.h"

#include <algorithm>
#include <string>

#include "base/misc.h"
#include "core/notation.h"
#include "core/perft.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "uci/uci.h"

namespace UCI {

namespace {
constexpr int64_t MaxClockMs = int64_t(100) * 365 * 24 * 3600 * 1000;
}  // namespace

Search::LimitsType parse_limits(const Position& pos, std::istream& is, bool& ponder) {
  Search::LimitsType limits;
  ponder = false;
  bool readingMoves = false;
  for (std::string token; is >> token;) {
    // The moves after "searchmoves" run up to the first word that is no legal
    // move, which is read as the next keyword.
    if (readingMoves) {
      if (const Move m = to_move(pos, token)) {
        limits.searchmoves.push_back(m);
        continue;
      }
      readingMoves = false;
    }
    if (token == "searchmoves") readingMoves = true;
    else if (token == "wtime") is >> limits.time[White];
    else if (token == "btime") is >> limits.time[Black];
    else if (token == "winc") is >> limits.inc[White];
    else if (token == "binc") is >> limits.inc[Black];
    else if (token == "movetime") is >> limits.movetime;
    else if (token == "nodes") is >> limits.nodes;
    else if (token == "movestogo") is >> limits.movestogo;
    else if (token == "depth") is >> limits.depth;
    else if (token == "mate") is >> limits.mate;
    else if (token == "perft") is >> limits.perft;
    else if (token == "infinite") limits.infinite = 1;
    else if (token == "ponder") ponder = true;
  }
  // Clock values beyond a century of milliseconds (or below minus that) are
  // held there, so the time plan's arithmetic cannot overflow.
  for (int64_t* v : {&limits.time[White], &limits.time[Black], &limits.inc[White], &limits.inc[Black],
                     &limits.movetime})
    *v = std::clamp(*v, -MaxClockMs, MaxClockMs);
  return limits;
}

void go(Position& pos, std::istringstream& is, StateListPtr& states) {
  const TimePoint start = now();
  bool ponder;
  Search::LimitsType limits = parse_limits(pos, is, ponder);
  if (limits.perft > Perft::MaxDepth) {
    sync_cout << "info string Perft depth " << limits.perft << " is deeper than a perft can go (at most "
              << Perft::MaxDepth << ")" << sync_endl;
    return;
  }
  limits.startTime = start;
  Threads.start_search(pos, states, limits, ponder);
}

}  // namespace UCI
