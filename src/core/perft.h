// Perft: counts the leaves of the legal move tree.
#pragma once

#include <atomic>
#include <cstdint>

class Position;

namespace Perft {
// Both forms give up as soon as the flag `stop` (when given) rises: a deep
// count may take longer than anyone waits for it.
// Root form: writes "move: count" for each root move and returns the total.
// Stopped, it writes a line saying so and returns the total of the moves it
// wrote.
uint64_t perft(Position& pos, int depth, const std::atomic<bool>* stop = nullptr);
// Inner form, no output; stopped, the count is partial.
uint64_t count(Position& pos, int depth, const std::atomic<bool>* stop = nullptr);
}  // namespace Perft
