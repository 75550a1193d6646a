#include "uci/go.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "base/misc.h"
#include "core/notation.h"
#include "core/perft.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "uci/uci.h"

namespace UCI {

namespace {
constexpr int64_t MaxClockMs = int64_t(100) * 365 * 24 * 3600 * 1000;

// The word as a whole number of the field's type (a leading '+' or '-' and
// digits only); a number beyond the type's range is held at its end.
template <typename Number>
bool read_number(const std::string& word, Number& field) {
  const char* first = word.data() + (word.starts_with('+') && word.size() > 1 && word[1] != '-');
  const char* last = word.data() + word.size();
  Number value{};
  const auto [stop, error] = std::from_chars(first, last, value);
  if (stop != last || first == last) return false;
  if (error == std::errc::result_out_of_range)
    value = *first == '-' ? std::numeric_limits<Number>::min() : std::numeric_limits<Number>::max();
  else if (error != std::errc())
    return false;
  field = value;
  return true;
}

}  // namespace

Search::LimitsType parse_limits(const Position& pos, std::istream& is, bool& ponder) {
  Search::LimitsType limits;
  ponder = false;
  bool readingMoves = false;
  std::vector<std::string> words;
  for (std::string word; is >> word;) words.push_back(word);

  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& token = words[i];
    // The moves after "searchmoves" run up to the first word that is no legal
    // move, which is read as the next keyword.
    if (readingMoves) {
      if (const Move m = to_move(pos, token)) {
        limits.searchmoves.push_back(m);
        continue;
      }
      readingMoves = false;
    }
    // A limit reads the word after it; a word that is no number leaves the
    // limit unset and is read as the next keyword, so one bad value cannot
    // drop the limits after it.
    const auto number = [&](auto& field) {
      if (i + 1 < words.size() && read_number(words[i + 1], field))
        ++i;
      else
        sync_cout << "info string No number after " << token
                  << (i + 1 < words.size() ? ": " + words[i + 1] : std::string()) << sync_endl;
    };
    if (token == "searchmoves") readingMoves = true;
    else if (token == "wtime") number(limits.time[White]);
    else if (token == "btime") number(limits.time[Black]);
    else if (token == "winc") number(limits.inc[White]);
    else if (token == "binc") number(limits.inc[Black]);
    else if (token == "movetime") number(limits.movetime);
    else if (token == "nodes") number(limits.nodes);
    else if (token == "movestogo") number(limits.movestogo);
    else if (token == "depth") number(limits.depth);
    else if (token == "mate") number(limits.mate);
    else if (token == "perft") number(limits.perft);
    else if (token == "infinite") limits.infinite = 1;
    else if (token == "ponder") ponder = true;
  }
  // Clock values beyond a century of milliseconds (or below minus that) are
  // held there, so the time plan's arithmetic cannot overflow.
  for (int64_t* v : {&limits.time[White], &limits.time[Black], &limits.inc[White], &limits.inc[Black],
                     &limits.movetime})
    *v = std::clamp(*v, -MaxClockMs, MaxClockMs);
  // No mate is longer than the deepest search; the bound keeps the mate test's
  // arithmetic in range and stops the search exactly as before.
  limits.mate = std::clamp(limits.mate, -MaxSearchPly, MaxSearchPly);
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
