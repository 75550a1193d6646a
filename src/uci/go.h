// The limits of a "go" command; the command itself is declared with the
// other command handlers.
#pragma once

#include <istream>

#include "core/position.h"
#include "search/search.h"

namespace UCI {

// The limits named on a "go" line; `ponder` tells whether it asked to ponder.
// Reading stops at the first value that is not a number.
Search::LimitsType parse_limits(const Position& pos, std::istream& is, bool& ponder);

}  // namespace UCI
