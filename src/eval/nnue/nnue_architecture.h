// The network's shape: HalfKP features into 2 x 256 transformed values, then
// 512 -> 32 -> 32 -> 1 through clipped activations.
#pragma once

#include "core/accumulator.h"
#include "eval/nnue/layers/affine_transform.h"
#include "eval/nnue/layers/clipped_relu.h"
#include "eval/nnue/layers/input_slice.h"

namespace Eval::NNUE {

constexpr int TransformedInputDimensions = 2 * TransformedFeatureDimensions;  // 512
constexpr int HiddenDimensions = 32;

namespace Layers {
using InputLayer = InputSlice<TransformedInputDimensions, 0>;
using HiddenLayer1 = ClippedReLU<AffineTransform<InputLayer, HiddenDimensions>>;
using HiddenLayer2 = ClippedReLU<AffineTransform<HiddenLayer1, HiddenDimensions>>;
using OutputLayer = AffineTransform<HiddenLayer2, 1>;
}  // namespace Layers

using Network = Layers::OutputLayer;
static_assert(sizeof(Network) == 17984);

// The raw output is this many times the engine's value scale.
constexpr int OutputScale = 16;

}  // namespace Eval::NNUE
