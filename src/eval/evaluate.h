// The static evaluation used by the search, and the "eval" breakdown.
#pragma once

#include <string>

#include "core/types.h"

class Position;

namespace Eval {

// The bonus for having the move, added by the classical evaluation and by the
// network's alike.
constexpr Value Tempo = 28;

// From the side to move's view; the side to move must not be in check.
Value evaluate(const Position& pos);

// The classical evaluation alone, undamped, from the side to move's view.
Value classical_value(const Position& pos);

// The term-by-term breakdown of the classical evaluation, in pawns.
std::string trace(const Position& pos);

}  // namespace Eval
