#include "uci/uci.h"

#include <iostream>
#include <string>

#include "experience/experience.h"
#include "uci/misc.h"
#include "uci/ucioption.h"

namespace UCI {

void setoption(std::istringstream& is) {
  std::string token, name, value;

  is >> token;  // the "name" keyword, whatever word stands there
  while (is >> token && token != "value")
    name += (name.empty() ? "" : " ") + token;
  while (is >> token)
    value += (value.empty() ? "" : " ") + token;

  if (Options.count(name))
    Options[name] = value;
  else
    sync_cout << "No such option: " << name << sync_endl;
}

void loop(int argc, char* argv[]) {
  std::string token, cmd;

  for (int i = 1; i < argc; ++i)
    cmd += std::string(argv[i]) + " ";

  do {
    if (argc == 1 && !std::getline(std::cin, cmd))
      cmd = "quit";

    std::istringstream is(cmd);
    token.clear();
    is >> std::skipws >> token;

    if (token == "quit")
      ;
    else if (token == "uci")
      sync_cout << "id name " << engine_info(true) << "\n" << Options << "\nuciok" << sync_endl;
    else if (token == "setoption")
      setoption(is);
    else if (token == "isready") {
      // Ready includes a finished experience load, so its report comes first.
      if (Experience::currentExperience) Experience::currentExperience->await_loading();
      sync_cout << "readyok" << sync_endl;
    }
    else if (token == "compiler")
      sync_cout << compiler_info() << sync_endl;
    else if (token == "defrag" && argc > 1)
      Experience::defrag(argc, argv);
    else if (token == "merge" && argc > 1)
      Experience::merge(argc, argv);
    else
      sync_cout << "Unknown command: " << cmd << sync_endl;

  } while (token != "quit" && argc == 1);
}

}  // namespace UCI
