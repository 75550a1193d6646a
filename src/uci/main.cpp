#include <iostream>

#include "book/polybook.h"
#include "core/bitboard.h"
#include "core/position.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/psqt.h"
#include "eval/use_nnue.h"
#include "experience/experience.h"
#include "search/search.h"
#include "search/thread.h"
#include "uci/misc.h"
#include "uci/uci.h"
#include "uci/ucioption.h"

int main(int argc, char* argv[]) {
  Utility::init(argv[0]);
  show_logo();
  std::cout << engine_info() << std::endl;
  std::cout << system_banner() << std::flush;

  UCI::init(Options);
  PSQT::init();
  Bitboards::init();
  Position::init();
  Bitbases::init();
  Endgames::init();
  // The experience file loads on a thread of its own while start-up goes on.
  Experience::init();
  // Creating the threads also sizes the transposition table from "Hash".
  Threads.set(size_t(Options["Threads"]));
  polybook.init(std::string(Options["BookFile"]));
  polybook2.init(std::string(Options["BookFile2"]));
  Search::clear();
  Eval::NNUE::init();

  const int status = UCI::loop(argc, argv);

  // The search "quit" stopped may still be storing what it learnt: let it
  // finish before the experience store goes away.
  Threads.main()->wait_until_idle();
  Experience::unload();
  Threads.set(0);  // waits for a search still running

  return status;
}
