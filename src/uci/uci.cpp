#include "uci/uci.h"

#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>

#include "base/misc.h"
#include "core/notation.h"
#include "eval/evaluate.h"
#include "experience/experience.h"
#include "experience/experience_game.h"
#include "search/search.h"
#include "search/thread.h"
#include "syzygy/tbprobe.h"
#include "uci/benchmark.h"
#include "uci/ucioption.h"

namespace UCI {

namespace {

void unknown_command(const std::string& cmd) { sync_cout << "Unknown command: " << cmd << sync_endl; }

}  // namespace

bool setoption(std::istringstream& is) {
  std::string token, name, value;

  if (!(is >> token) || token != "name") return false;
  while (is >> token && token != "value")
    name += (name.empty() ? "" : " ") + token;
  while (is >> token)
    value += (value.empty() ? "" : " ") + token;

  if (Options.count(name))
    Options[name] = value;
  else
    sync_cout << "No such option: " << name << sync_endl;
  return true;
}

void new_game() {
  Search::clear();
  Tablebases::init(std::string(Options[OptionName::SyzygyPath]));
  Experience::end_game();
  Experience::reload();
  Experience::learningPaused = false;
}

// The flipped position stands on a chain of its own, as after "position": the
// old chain belongs to the search last started from it, which may still run.
void flip(Position& pos, StateListPtr& states) {
  StateListPtr chain(new std::deque<StateInfo>(1));
  pos.set(pos.flipped_fen(), pos.is_chess960(), &chain->back(), nullptr);
  if (pos.state_info() == &chain->back()) states = std::move(chain);
}

void position(Position& pos, std::istringstream& is, StateListPtr& states) {
  std::string token, fen;

  is >> token;
  if (token == "startpos") {
    fen = StartFEN;
    is >> token;  // normally "moves"
  } else if (token == "fen")
    while (is >> token && token != "moves")
      fen += token + " ";
  else
    return;

  // The position is set on a chain of its own first: a FEN the position
  // rejects leaves the old position standing on its old chain.
  StateListPtr chain(new std::deque<StateInfo>(1));
  pos.set(fen, bool(Options[OptionName::UCI_Chess960]), &chain->back(), nullptr);
  if (pos.state_info() != &chain->back()) {
    if (!fen.empty())
      fen.pop_back();
    sync_cout << "info string Invalid FEN, position unchanged: " << fen << sync_endl;
    return;
  }
  states = std::move(chain);
  const Key setupKey = pos.hash_key();
  Experience::GameLine line;
  line.start(pos);
  std::vector<Key> rawKeys{pos.key()};

  for (Move m; is >> token && (m = UCI::to_move(pos, token)) != NoMove;) {
    states->emplace_back();
    pos.do_move(m, states->back(), pos.gives_check(m));
    line.extend(m, pos);
    rawKeys.push_back(pos.key());
  }
  line.close(pos, rawKeys);

  // A new game from the initial position resumes learning and ends the game
  // before it. Only a search that is stopping is waited for: one still
  // thinking keeps the old game, which then no longer matches the line.
  if (setupKey == StartPositionKey && pos.game_ply() == 0) {
    Experience::learningPaused = false;
    if (Threads.stopFlag) {
      Threads.main()->wait_until_idle();
      Experience::end_game();
    }
  }
  Experience::currentGame.follow(std::move(line));
}

void trace_eval(Position& pos) {
  // The copy evaluates with the main thread's caches and contempt, which a
  // running search is using.
  Threads.wait_for_search_end();

  StateListPtr states(new std::deque<StateInfo>(1));
  Position copy;
  copy.set(pos.fen(), bool(Options[OptionName::UCI_Chess960]), &states->back(), Threads.main());

  Eval::NNUE::verify();

  sync_cout << "\n" << Eval::trace(copy) << sync_endl;
}

int loop(int argc, char* argv[]) {
  int status = EXIT_SUCCESS;
  Position pos;
  std::string token, cmd;
  StateListPtr states(new std::deque<StateInfo>(1));

  // The root position belongs to no search thread: "Threads" may replace the
  // whole pool while the loop keeps its position, and every search works on
  // copies owned by its own threads.
  pos.set(StartFEN, false, &states->back(), nullptr);

  for (int i = 1; i < argc; ++i)
    cmd += std::string(argv[i]) + " ";
  // A command line that names no command it can run is a failed run.
  const auto refuse = [&] {
    unknown_command(cmd);
    if (argc > 1) status = EXIT_FAILURE;
  };

  do {
    if (argc == 1 && !std::getline(std::cin, cmd))
      cmd = "quit";

    std::istringstream is(cmd);
    token.clear();
    is >> std::skipws >> token;

    // These three only set flags: a running search notices them itself.
    if (token == "quit" || token == "stop")
      Threads.stopFlag = true;
    else if (token == "ponderhit")
      Threads.main()->pondering = false;
    else if (token == "uci")
      sync_cout << "id name " << engine_info(true) << "\n" << Options << "\nuciok" << sync_endl;
    else if (token == "setoption") {
      if (!setoption(is)) refuse();
    }
    else if (token == "go")
      go(pos, is, states);
    else if (token == "position")
      position(pos, is, states);
    else if (token == "ucinewgame")
      new_game();
    else if (token == "isready") {
      // Ready includes a finished experience load, so its report comes first.
      if (Experience::currentExperience) Experience::currentExperience->await_loading();
      sync_cout << "readyok" << sync_endl;
    }
    else if (token == "bench") {
      // Rejected arguments on the command line make the run a failure.
      if (!bench(pos, is, states) && argc > 1) status = EXIT_FAILURE;
    }
    else if (token == "flip")
      flip(pos, states);
    else if (token == "d") {
      // Probing may map a table, which can report a damaged file itself:
      // probe before the output lock is taken.
      const std::string probes = Tablebases::display_probes(pos);
      sync_cout << pos << probes << sync_endl;
    }
    else if (token == "eval")
      trace_eval(pos);
    else if (token == "compiler")
      sync_cout << compiler_info() << sync_endl;
    else if (token == "defrag" && argc > 1)
      status = Experience::defrag(argc, argv) ? EXIT_SUCCESS : EXIT_FAILURE;
    else if (token == "merge" && argc > 1)
      status = Experience::merge(argc, argv) ? EXIT_SUCCESS : EXIT_FAILURE;
    else
      refuse();

  } while (token != "quit" && argc == 1);
  return status;
}

}  // namespace UCI
