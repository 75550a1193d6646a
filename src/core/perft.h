// Perft: counts the leaves of the legal move tree.
#pragma once

#include <cstdint>

class Position;

namespace Perft {
// Root form: writes "move: count" for each root move and returns the total.
uint64_t perft(Position& pos, int depth);
// Inner form, no output.
uint64_t count(Position& pos, int depth);
}  // namespace Perft
