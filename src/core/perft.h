// Perft: counts the leaves of the legal move tree.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/types.h"

class Position;

namespace Perft {
// The count recurses once a ply on the calling thread's stack, so its depth is
// bounded: deeper than any search, and far beyond any count that could end.
constexpr int MaxDepth = MaxSearchPly;

// Both forms give up as soon as the flag `stop` (when given) rises: a deep
// count may take longer than anyone waits for it.
// Root form: writes "move: count" for each root move and returns the total.
// Stopped, it writes a line saying so and returns nothing: a part of the tree
// must not pass for its count.
std::optional<uint64_t> perft(Position& pos, int depth, const std::atomic<bool>* stop = nullptr);
// Inner form, no output; stopped, the count is partial.
uint64_t count(Position& pos, int depth, const std::atomic<bool>* stop = nullptr);
}  // namespace Perft
