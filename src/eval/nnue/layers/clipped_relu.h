// Clipped activation: a layer's 32-bit sums shifted down and clamped to 0..127.
#pragma once

#include <cstdint>
#include <istream>

#include "eval/nnue/nnue_common.h"

namespace Eval::NNUE::Layers {

template <typename PreviousLayer>
class ClippedReLU {
 public:
  using OutputType = uint8_t;
  static constexpr int OutputDimensions = PreviousLayer::OutputDimensions;
  // One byte per output, rounded up to whole cache lines: 32 outputs take 64 bytes, so the slice
  // after it keeps the buffer's alignment.
  static constexpr int SelfBufferSize = int(ceil_to_multiple(OutputDimensions, CacheLineSize));
  static constexpr int BufferSize = PreviousLayer::BufferSize + SelfBufferSize;

  bool ReadParameters(std::istream& stream) { return previousLayer.ReadParameters(stream); }

  template <typename Arch>
  const OutputType* Propagate(const uint8_t* transformedFeatures, char* buffer) const {
    // The layer below works past this layer's own slice, so its 32-bit sums stay intact while the
    // clamped bytes are written at the front.
    const auto* input = previousLayer.template Propagate<Arch>(transformedFeatures, buffer + SelfBufferSize);
    auto* output = reinterpret_cast<OutputType*>(buffer);
    Arch::template clipped_relu<OutputDimensions>(output, input);
    return output;
  }

  PreviousLayer previousLayer;
};

}  // namespace Eval::NNUE::Layers
