// Shared set-up for search tests: the engine's start-up tables, one search
// thread, and a way to run a "go" on a position and read what it printed.
#pragma once

#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/notation.h"
#include "core/position.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "test_support.h"
#include "uci/uci.h"
#include "uci/ucioption.h"

namespace SearchTest {

inline void init_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    zelun_test::init_eval_tables();
    zelun_test::init_options();
    Threads.set(1);
    UCI::new_game();
  });
}

// Sets an option for the life of the object and puts the old value back.
class ScopedOption {
 public:
  ScopedOption(const std::string& optionName, const std::string& value) : name(optionName) {
    // A misspelt name would create an empty option and set nothing.
    EXPECT_TRUE(Options.count(name)) << "no such option: " << name;
    old = std::string(Options[name]);
    Options[name] = value;
  }
  ~ScopedOption() { Options[name] = old; }

 private:
  std::string name, old;
};

struct SearchResult {
  std::string output;          // everything the search printed
  std::vector<std::string> info;  // its "info ... pv" lines
  std::string bestmove;        // the move text after "bestmove"
  std::string lastScore;       // "cp N" or "mate N" of the last pv line
  uint64_t nodes = 0;
};

// A position set from FEN and moves, with its own chain of states.
struct Game {
  StateListPtr states = std::make_unique<std::deque<StateInfo>>(1);
  Position pos;
  explicit Game(const std::string& fen, const std::vector<std::string>& moves = {}) {
    init_engine();
    if (!Position::valid_fen(fen)) ADD_FAILURE() << "not a legal position: " << fen;
    pos.set(Position::valid_fen(fen) ? fen : std::string(StartFEN), false, &states->back(), Threads.main());
    for (std::string text : moves) {
      const Move m = UCI::to_move(pos, text);
      if (m == NoMove) break;
      states->emplace_back();
      pos.do_move(m, states->back());
    }
  }
};

inline std::string field_after(const std::string& line, const std::string& word) {
  std::istringstream is(line);
  std::string token;
  while (is >> token)
    if (token == word) {
      std::string a, b;
      is >> a;
      if (word == "score") is >> b, a += " " + b;
      return a;
    }
  return "";
}

// Runs a search as "go" does and waits for its "bestmove".
inline SearchResult go(Game& game, const Search::LimitsType& limitsIn) {
  Search::LimitsType limits = limitsIn;
  limits.startTime = now();
  std::ostringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  Threads.start_search(game.pos, game.states, limits, false);
  Threads.main()->wait_until_idle();
  std::cout.rdbuf(old);

  SearchResult r;
  r.output = captured.str();
  r.nodes = Threads.total_nodes();
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("info", 0) == 0 && line.find(" pv ") != std::string::npos) {
      r.info.push_back(line);
      r.lastScore = field_after(line, "score");
    }
    if (line.rfind("bestmove", 0) == 0) r.bestmove = field_after(line, "bestmove");
  }
  return r;
}

inline SearchResult go_depth(const std::string& fen, int depth, const std::vector<std::string>& moves = {}) {
  Game game(fen, moves);
  Search::LimitsType limits;
  limits.depth = depth;
  return go(game, limits);
}

}  // namespace SearchTest
