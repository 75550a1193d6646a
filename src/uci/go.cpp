// "go": reads the search limits. Until the search threads exist it serves
// perft only, counting on the command thread.
#include <cstdint>
#include <string>

#include "core/perft.h"
#include "uci/misc.h"
#include "uci/uci.h"

namespace UCI {

void go(Position& pos, std::istringstream& is, StateListPtr&) {
  int perftDepth = 0;
  for (std::string token; is >> token && token != "searchmoves";)
    if (token == "perft")
      is >> perftDepth;

  if (perftDepth > 0) {
    const uint64_t nodes = Perft::perft(pos, perftDepth);
    sync_cout << "\nNodes searched: " << nodes << "\n" << sync_endl;
  }
}

}  // namespace UCI
