// One thread's accumulators for every king square and perspective, each with
// the pieces it was built for. A refresh starts from the entry of its king
// square and applies only the pieces that differ from it, which after a king
// move are a few, not the whole board.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/accumulator.h"
#include "core/types.h"

namespace Eval::NNUE {

struct RefreshCache {
  struct alignas(64) Entry {
    int16_t accumulation[TransformedFeatureDimensions];
    Bitboard byColor[ColorCount];
    Bitboard byType[King];  // Pawn..Queen; kings are no features
  };

  // Every entry becomes the empty board's accumulator, the biases of the
  // network that `generation` names.
  void reset(const int16_t* biases, uint32_t generation) {
    for (auto& perKing : entries)
      for (Entry& e : perKing) {
        std::memcpy(e.accumulation, biases, sizeof e.accumulation);
        std::memset(e.byColor, 0, sizeof e.byColor);
        std::memset(e.byType, 0, sizeof e.byType);
      }
    network = generation;
  }

  Entry entries[SquareCount][ColorCount];
  // The network the entries were built from; 0 before the first reset.
  uint32_t network = 0;
};

}  // namespace Eval::NNUE
