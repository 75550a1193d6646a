// How far a layer's byte products may be summed in 16 bits and stay exact.
//
// A vector kernel multiplies 32 input bytes by 32 weights at a time into 16
// pairs of products, each pair one 16-bit sum. Adding the pairs of several
// such slices before widening them to 32 bits saves a multiplication per
// slice, but is exact only while no 16-bit sum can leave its range. For
// inputs of 0..ActivationMax that bound depends on the weights alone, so it
// is settled once, when a network is loaded.
#pragma once

#include <algorithm>
#include <cstdint>

#include "eval/nnue/simd/plain.h"

namespace Eval::NNUE::Simd {

// Bytes of one row multiplied at a time; each 16-bit lane covers two of them.
constexpr int PairSliceBytes = 32;
// The longest run a kernel knows how to use.
constexpr int MaxExactRun = 16;

// The longest run of consecutive slices (a power of two dividing the row's
// slices, at most MaxExactRun) whose pair sums stay within 16 bits in every
// lane of every row of `weights` (rows of In bytes); 1 when none longer does.
// Within a run each lane adds, for any inputs, at most ActivationMax times
// its positive weights and at least ActivationMax times its negative ones.
template <int In>
int exact_pair_run(const int8_t* weights, int rows) {
  static_assert(In % PairSliceBytes == 0);
  constexpr int Slices = In / PairSliceBytes;
  constexpr int Lanes = PairSliceBytes / 2;
  const auto fits = [&](int run) {
    for (int r = 0; r < rows; ++r)
      for (int start = 0; start < Slices; start += run)
        for (int lane = 0; lane < Lanes; ++lane) {
          int positive = 0, negative = 0;
          for (int s = start; s < start + run; ++s)
            for (int b = 0; b < 2; ++b) {
              const int w = weights[r * In + s * PairSliceBytes + 2 * lane + b];
              (w > 0 ? positive : negative) += w;
            }
          if (ActivationMax * positive > INT16_MAX || ActivationMax * negative < INT16_MIN) return false;
        }
    return true;
  };
  int run = 1;
  while (run * 2 <= std::min(Slices, MaxExactRun) && Slices % (run * 2) == 0 && fits(run * 2)) run *= 2;
  return run;
}

}  // namespace Eval::NNUE::Simd
