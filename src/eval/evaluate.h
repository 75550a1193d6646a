// The static evaluation used by the search, and the "eval" breakdown.
#pragma once

#include <string>

#include "core/types.h"

class Position;

namespace Eval {

// Bound that keeps a static evaluation out of the tablebase and mate range.
constexpr Value EvaluationBound = TablebaseWinBound - 1;

// From the side to move's view; the side to move must not be in check.
Value evaluate(const Position& pos);

// Damps a value towards zero as the fifty-move counter grows, then clamps it.
Value damp_and_clamp(Value v, int rule50);

// The term-by-term breakdown of the classical evaluation, in pawns.
std::string trace(const Position& pos);

}  // namespace Eval
