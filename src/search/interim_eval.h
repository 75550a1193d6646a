// Stand-in for the evaluation until the real one is built: material and
// piece-square values blended by the remaining material. Remove with its .cpp
// when the evaluation lands.
#pragma once

#include "core/types.h"

class Position;

namespace Eval {
Value evaluate(const Position& pos);
}
