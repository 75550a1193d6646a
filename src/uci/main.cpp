#include <iostream>

#include "base/misc.h"
#include "base/platform.h"
#include "base/processor_check.h"
#include "book/polybook.h"
#include "core/bitboard.h"
#include "core/position.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/psqt.h"
#include "experience/experience.h"
#include "experience/experience_game.h"
#include "search/search.h"
#include "search/thread.h"
#include "uci/command_line.h"
#include "uci/uci.h"
#include "uci/ucioption.h"

int main(int argc, char* argv[]) {
  ProcessorCheck::link_check();
  Platform::init_console();
  if (const auto status = UCI::answer_program_option(argc, argv)) return *status;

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
  Threads.set(size_t(Options[UCI::OptionName::Threads]));
  polybook.init(std::string(Options[UCI::OptionName::BookFile]));
  polybook2.init(std::string(Options[UCI::OptionName::BookFile2]));
  UCI::new_game();
  Eval::NNUE::init();

  const int status = UCI::loop(argc, argv);

  // The search "quit" stopped may still be storing what it learnt: let it
  // finish before the experience store goes away.
  Threads.main()->wait_until_idle();
  Experience::end_game();
  Experience::unload();
  Threads.set(0);  // waits for a search still running

  return status;
}
