// The processor check of an x86-64 engine built for vector or bit
// instructions beyond the portable set (AVX2, BMI2, AVX-512...): started on a
// processor without them, the engine prints one line naming what is missing
// and the build to run instead, and exits with status 1, before any such
// instruction runs. The check is a start-up constructor that runs ahead of
// every other one; it lives in a file compiled for the plain x86-64 set.
#pragma once

#include <cstdint>

namespace ProcessorCheck {

// The features the rest of the build was compiled to use, one bit each.
enum Feature : uint32_t {
  Sse3 = 1u << 0,
  Ssse3 = 1u << 1,
  Sse41 = 1u << 2,
  Sse42 = 1u << 3,
  Popcnt = 1u << 4,
  Avx = 1u << 5,
  Avx2 = 1u << 6,
  Fma = 1u << 7,
  F16c = 1u << 8,
  Bmi1 = 1u << 9,
  Bmi2 = 1u << 10,
  Lzcnt = 1u << 11,
  Movbe = 1u << 12,
  Avx512F = 1u << 13,
  Avx512Bw = 1u << 14,
  Avx512Vl = 1u << 15,
  Avx512Dq = 1u << 16,
  Avx512Vnni = 1u << 17,
};

// Filled in by a file compiled with the build's own flags: a constant, read
// by the check, never code that could run too early.
extern const uint32_t requiredFeatures;

// The features this processor (and its operating system, for the vector
// registers) offers; 0 off x86-64.
uint32_t available_features();

// The release build made for this processor ("portable", "avx2", "bmi2",
// "avx512-vnni"), or nullptr when none runs on it.
const char* best_build(uint32_t available);

// The one line printed when `available` lacks some of `required`, or an
// empty text when nothing is missing.
const char* missing_message(uint32_t required, uint32_t available, char* buffer, int size);

// Forces the check into the engine's executable (it sits in a library).
void link_check();

}  // namespace ProcessorCheck
