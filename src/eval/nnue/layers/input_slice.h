// The first layer of the stack: a window onto the transformed features.
#pragma once

#include <cstdint>
#include <istream>

namespace Eval::NNUE::Layers {

template <int OutDims, int Offset = 0>
class InputSlice {
 public:
  using OutputType = uint8_t;
  static constexpr int OutputDimensions = OutDims;
  static constexpr int BufferSize = 0;

  bool ReadParameters(std::istream&) { return true; }  // no parameters

  template <typename Arch>
  const OutputType* Propagate(const uint8_t* transformedFeatures, char*) const {
    return transformedFeatures + Offset;
  }
};

}  // namespace Eval::NNUE::Layers
