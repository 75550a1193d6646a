// The "go" command: reads the search limits and starts the search.
#pragma once

#include <istream>
#include <sstream>

#include "core/position.h"
#include "search/search.h"

namespace UCI {

// The limits named on a "go" line; `ponder` tells whether it asked to ponder.
// Reading stops at the first value that is not a number.
Search::LimitsType parse_limits(const Position& pos, std::istream& is, bool& ponder);

// Waits for the previous search, hands the root position and the state chain
// to the threads and wakes the main search thread; returns at once.
void go(Position& pos, std::istringstream& is, StateListPtr& states);

}  // namespace UCI
