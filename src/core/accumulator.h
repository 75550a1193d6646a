// The network's first-layer output kept in every state record. The board only
// marks it; the network code (eval/nnue) fills and reads it.
#pragma once

#include <cstdint>

namespace Eval::NNUE {

constexpr int TransformedFeatureDimensions = 256;

// Marks of `computed`: the values may be derived from an earlier state (0),
// are valid for this position (1), or must be computed from scratch (2).
enum AccumulatorMark : int { AccumulatorEmpty = 0, AccumulatorValid = 1, AccumulatorRefresh = 2 };

struct alignas(64) Accumulator {
  alignas(64) int16_t accumulation[2][TransformedFeatureDimensions];
  int computed[2];
};

}  // namespace Eval::NNUE
