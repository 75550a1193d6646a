// Runs the search over an EPD suite and counts the positions whose best move
// it finds; prints nodes, time and speed. Developer tool:
//   search_suite FILE.epd depth N [first count]
//   search_suite FILE.epd movetime MS [first count]
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <iostream>
#include <sstream>
#include <string>

#include "common/cli_number.h"
#include "common/engine_tables.h"
#include "common/epd.h"
#include "common/san.h"
#include "core/bitboard.h"
#include "core/notation.h"
#include "core/position.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "uci/uci.h"
#include "uci/ucioption.h"

// Sets up the engine with one search thread, then takes the suite's entries in turn: set up the
// position, search it to the limit, and compare the first root move with the entry's best moves.
// Each entry begins with a new game call and its own state list. Totals for solved entries, nodes
// and time build up across the loop and are printed at the end.
int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::cerr << "usage: search_suite FILE.epd depth|movetime N [first count]\n";
    return 1;
  }
  const std::string mode = argv[2];
  int limit = 0;
  size_t first = 0, count = size_t(-1);
  // A limit of zero would search without end, so it is refused with the rest.
  if ((mode != "depth" && mode != "movetime") || !parse_number(argv[3], limit) || limit <= 0 ||
      (argc > 4 && !parse_number(argv[4], first)) || (argc > 5 && !parse_number(argv[5], count))) {
    std::cerr << "search_suite: expected depth|movetime, a positive limit and counts\n";
    return 2;
  }

  EngineTables::init_positions();
  EngineTables::init_evaluation();
  UCI::init(Options);
  Threads.set(1);
  UCI::new_game();

  const std::vector<Epd::Entry> suite = Epd::read(argv[1]);
  int solved = 0, tried = 0;
  uint64_t nodes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = first; i < suite.size() && i < first + count; ++i) {
    const Epd::Entry& p = suite[i];
    // Entries skipped here are not counted as tried: ten entries with one invalid FEN are reported
    // out of 9.
    if (!Position::valid_fen(p.fen)) continue;
    UCI::new_game();
    StateListPtr states = std::make_unique<std::deque<StateInfo>>(1);
    Position pos;
    pos.set(p.fen, false, &states->back(), Threads.main());

    Search::LimitsType limits;
    if (mode == "depth")
      limits.depth = limit;
    else
      limits.movetime = limit;
    limits.startTime = now();

    std::ostringstream quiet;
    // The search's own output is caught here so that only the result lines show. The old buffer
    // must be put back before this pass ends, because quiet is destroyed with it.
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    Threads.start_search(pos, states, limits, false);
    // The search runs on its own thread, so its root moves and node count are read only after it
    // has finished.
    Threads.main()->wait_until_idle();
    std::cout.rdbuf(old);

    const Move best = Threads.main()->rootMoveList[0].line[0];
    bool ok = false;
    // Matching one of the listed moves is enough; an entry that lists none counts as missed.
    for (const std::string& san : p.bestMoves) ok = ok || San::matches(pos, best, san);
    solved += ok;
    ++tried;
    nodes += Threads.total_nodes();
    std::cout << p.id << " " << (ok ? "solved" : "missed") << " " << UCI::move(best, false) << " bm";
    for (const std::string& san : p.bestMoves) std::cout << " " << san;
    std::cout << std::endl;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The time covers the whole loop, setup included, so 3000000 nodes in 2 s print as 1500000 nps.
  // The lower bound avoids dividing by zero.
  std::cout << "solved " << solved << " of " << tried << ", nodes " << nodes << ", " << seconds << " s, "
            << uint64_t(nodes / std::max(seconds, 1e-9)) << " nps" << std::endl;
  Threads.set(0);
  return 0;
}
