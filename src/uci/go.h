// The limits of a "go" command; the command itself is declared with the
// other command handlers.
#pragma once

#include <istream>

#include "core/position.h"
#include "search/search.h"

namespace UCI {

// The limits named on a "go" line; `ponder` tells whether it asked to ponder.
// A number too large for its limit is held at the largest value of its kind;
// a value that is no number is refused with an "info string" line and the
// reading goes on with the next word.
Search::LimitsType parse_limits(const Position& pos, std::istream& is, bool& ponder);

}  // namespace UCI
