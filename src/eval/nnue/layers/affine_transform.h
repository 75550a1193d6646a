// A fully connected layer: 32-bit biases plus 8-bit weights times 8-bit inputs.
#pragma once

#include <cstdint>
#include <istream>

#include "eval/nnue/nnue_common.h"
#include "eval/nnue/simd/exact_run.h"

namespace Eval::NNUE::Layers {

template <typename PreviousLayer, int OutDims>
class AffineTransform {
 public:
  using InputType = typename PreviousLayer::OutputType;
  using OutputType = int32_t;
  static_assert(sizeof(InputType) == 1);
  static constexpr int InputDimensions = PreviousLayer::OutputDimensions;
  static constexpr int OutputDimensions = OutDims;
  static constexpr int SelfBufferSize = int(ceil_to_multiple(OutDims * sizeof(OutputType), CacheLineSize));
  static constexpr int BufferSize = PreviousLayer::BufferSize + SelfBufferSize;

  // The layer below reads first, then this layer's biases and its weights,
  // one row of InputDimensions per output.
  bool ReadParameters(std::istream& stream) {
    if (!previousLayer.ReadParameters(stream)) return false;
    read_little_endian(stream, biases, OutputDimensions);
    read_little_endian(stream, weights, std::size_t(OutputDimensions) * InputDimensions);
    exactRun = Simd::exact_pair_run<InputDimensions>(weights, OutputDimensions);
    return !stream.fail();
  }

  template <typename Arch>
  const OutputType* Propagate(const uint8_t* transformedFeatures, char* buffer) const {
    const InputType* input = previousLayer.template Propagate<Arch>(transformedFeatures, buffer + SelfBufferSize);
    auto* output = reinterpret_cast<OutputType*>(buffer);
    Arch::template affine<InputDimensions, OutputDimensions>(output, input, biases, weights, exactRun);
    return output;
  }

  PreviousLayer previousLayer;
  alignas(CacheLineSize) int32_t biases[OutputDimensions];
  alignas(CacheLineSize) int8_t weights[OutputDimensions * InputDimensions];
  // Settled from the weights as they are read (see exact_run.h).
  int exactRun = 1;
};

}  // namespace Eval::NNUE::Layers
