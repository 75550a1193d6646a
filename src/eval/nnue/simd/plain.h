// The network's arithmetic as plain loops. Every vector kernel computes the
// same integers: 16-bit sums wrap, 32-bit sums wrap, shifts are arithmetic.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/accumulator.h"
#include "eval/nnue/features/half_kp.h"

namespace Eval::NNUE::Simd {

constexpr int HalfDimensions = TransformedFeatureDimensions;

// The largest value an activation passes on to the next layer.
constexpr int ActivationMax = 127;
// Layer sums are scaled down by 2^6 before the clipped activation.
constexpr int WeightScaleBits = 6;

struct Plain {
  static constexpr const char* Name = "plain";

  // out = base - the weight columns of removed + the weight columns of added.
  static void update(int16_t* out, const int16_t* base, const int16_t* weights,
                     const Features::IndexList& removed, const Features::IndexList& added) {
    std::copy(base, base + HalfDimensions, out);
    for (const uint32_t f : removed) {
      const int16_t* column = weights + f * HalfDimensions;
      for (int j = 0; j < HalfDimensions; ++j) out[j] = int16_t(out[j] - column[j]);
    }
    for (const uint32_t f : added) {
      const int16_t* column = weights + f * HalfDimensions;
      for (int j = 0; j < HalfDimensions; ++j) out[j] = int16_t(out[j] + column[j]);
    }
  }

  // One perspective's accumulator clamped to the network's input range.
  static void transform(uint8_t* out, const int16_t* accumulation) {
    for (int j = 0; j < HalfDimensions; ++j)
      out[j] = uint8_t(std::clamp<int>(accumulation[j], 0, ActivationMax));
  }

  // out = biases + weights (Out rows of In) times in. exactRun is the
  // weights' exact_pair_run, which kernels summing in 16 bits rely on.
  template <int In, int Out>
  static void affine(int32_t* out, const uint8_t* in, const int32_t* biases, const int8_t* weights,
                     int /*exactRun*/) {
    for (int i = 0; i < Out; ++i) {
      uint32_t sum = uint32_t(biases[i]);
      const int8_t* row = weights + i * In;
      for (int j = 0; j < In; ++j) sum += uint32_t(int(row[j]) * int(in[j]));
      out[i] = int32_t(sum);
    }
  }

  template <int N>
  static void clipped_relu(uint8_t* out, const int32_t* in) {
    for (int i = 0; i < N; ++i)
      out[i] = uint8_t(std::clamp(in[i] >> WeightScaleBits, 0, ActivationMax));
  }
};

}  // namespace Eval::NNUE::Simd
