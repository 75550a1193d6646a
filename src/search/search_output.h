// The "info" lines of a search, from the state of the thread that searched.
#pragma once

#include <string>

#include "core/notation.h"
#include "core/types.h"

class Position;

namespace UCI {

// One "info" line per principal variation of the thread that owns pos,
// separated (not ended) by newlines.
std::string pv(const Position& pos, Depth depth, Value alpha, Value beta);

}  // namespace UCI
