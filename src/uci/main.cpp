#include <iostream>

#include "eval/use_nnue.h"
#include "uci/misc.h"
#include "uci/uci.h"
#include "uci/ucioption.h"

int main(int argc, char* argv[]) {
  Utility::init(argv[0]);
  show_logo();
  std::cout << engine_info() << std::endl;
  std::cout << system_banner() << std::flush;

  UCI::init(Options);
  Eval::NNUE::init();

  UCI::loop(argc, argv);

  return 0;
}
