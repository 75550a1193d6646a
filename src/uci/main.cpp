#include <iostream>

#include "book/polybook.h"
#include "experience/experience.h"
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
  Experience::init();
  polybook.init(std::string(Options["BookFile"]));
  polybook2.init(std::string(Options["BookFile2"]));
  Eval::NNUE::init();

  UCI::loop(argc, argv);

  Experience::unload();

  return 0;
}
