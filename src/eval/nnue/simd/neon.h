// The network's arithmetic on the 128-bit vectors of 64-bit ARM (NEON, part of
// every AArch64 processor). It computes exactly the integers of Plain.
#pragma once

#if defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "eval/nnue/simd/plain.h"

namespace Eval::NNUE::Simd {

#if defined(__ARM_NEON) && defined(__aarch64__)

struct Neon {
  static constexpr const char* Name = "NEON";

  // The running sums of 128 accumulator values stay in registers while every
  // changed column is applied, then go back to memory once.
  static constexpr int Tile = 128;

  static void update(int16_t* out, const int16_t* base, const int16_t* weights,
                     const Features::IndexList& removed, const Features::IndexList& added) {
    constexpr int Regs = Tile / 8;
    for (int t = 0; t < HalfDimensions; t += Tile) {
      int16x8_t acc[Regs];
      for (int r = 0; r < Regs; ++r) acc[r] = vld1q_s16(base + t + 8 * r);
      for (const uint32_t f : removed) {
        const int16_t* column = weights + f * HalfDimensions + t;
        for (int r = 0; r < Regs; ++r) acc[r] = vsubq_s16(acc[r], vld1q_s16(column + 8 * r));
      }
      for (const uint32_t f : added) {
        const int16_t* column = weights + f * HalfDimensions + t;
        for (int r = 0; r < Regs; ++r) acc[r] = vaddq_s16(acc[r], vld1q_s16(column + 8 * r));
      }
      for (int r = 0; r < Regs; ++r) vst1q_s16(out + t + 8 * r, acc[r]);
    }
  }

  // Unsigned saturation clamps to 0..255, the minimum then to 0..127.
  static void transform(uint8_t* out, const int16_t* accumulation) {
    const uint8x16_t max = vdupq_n_u8(ActivationMax);
    for (int i = 0; i < HalfDimensions; i += 16) {
      const uint8x16_t packed =
          vcombine_u8(vqmovun_s16(vld1q_s16(accumulation + i)), vqmovun_s16(vld1q_s16(accumulation + i + 8)));
      vst1q_u8(out + i, vminq_u8(packed, max));
    }
  }

  // Inputs are at most 127, so they read the same as signed bytes, each
  // product fits 15 bits and two of them fit 16 bits; pairs of those 16-bit
  // sums widen into the four 32-bit partial sums of a row.
  template <int In>
  static int32x4_t row_sum(const uint8_t* in, const int8_t* row) {
    int32x4_t sum = vdupq_n_s32(0);
    for (int c = 0; c < In; c += 16) {
      const int8x16_t x = vreinterpretq_s8_u8(vld1q_u8(in + c));
      const int8x16_t w = vld1q_s8(row + c);
      int16x8_t pairs = vmull_s8(vget_low_s8(x), vget_low_s8(w));
      pairs = vmlal_high_s8(pairs, x, w);
      sum = vpadalq_s16(sum, pairs);
    }
    return sum;
  }

  template <int In, int Out>
  static void affine(int32_t* out, const uint8_t* in, const int32_t* biases, const int8_t* weights,
                     int /*exactRun*/) {
    static_assert(In % 16 == 0);
    if constexpr (Out % 4 == 0) {
      for (int i = 0; i < Out; i += 4) {
        const int32x4_t s01 = vpaddq_s32(row_sum<In>(in, weights + i * In), row_sum<In>(in, weights + (i + 1) * In));
        const int32x4_t s23 =
            vpaddq_s32(row_sum<In>(in, weights + (i + 2) * In), row_sum<In>(in, weights + (i + 3) * In));
        vst1q_s32(out + i, vaddq_s32(vpaddq_s32(s01, s23), vld1q_s32(biases + i)));
      }
    } else {
      for (int i = 0; i < Out; ++i)
        out[i] = int32_t(uint32_t(biases[i]) + uint32_t(vaddvq_s32(row_sum<In>(in, weights + i * In))));
    }
  }

  // Shift, saturate to 16 bits, saturate to 0..255, clamp to 127: the same as
  // clamping the shifted 32-bit value to 0..127.
  template <int N>
  static void clipped_relu(uint8_t* out, const int32_t* in) {
    static_assert(N % 16 == 0);
    const uint8x16_t max = vdupq_n_u8(ActivationMax);
    for (int i = 0; i < N; i += 16) {
      const auto words = [&](int k) {
        return vcombine_s16(vqmovn_s32(vshrq_n_s32(vld1q_s32(in + i + k), WeightScaleBits)),
                            vqmovn_s32(vshrq_n_s32(vld1q_s32(in + i + k + 4), WeightScaleBits)));
      };
      const uint8x16_t bytes = vcombine_u8(vqmovun_s16(words(0)), vqmovun_s16(words(8)));
      vst1q_u8(out + i, vminq_u8(bytes, max));
    }
  }
};

#endif  // __ARM_NEON && __aarch64__

}  // namespace Eval::NNUE::Simd
