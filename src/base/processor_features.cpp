// What the build was compiled to use, read off the compiler's own macros. This
// file is compiled like every other, so its macros are the build's.
#include "base/processor_check.h"

namespace ProcessorCheck {

constexpr uint32_t compiled_features() {
  uint32_t f = 0;
#if defined(__SSE3__)
  f |= Sse3;
#endif
#if defined(__SSSE3__)
  f |= Ssse3;
#endif
#if defined(__SSE4_1__)
  f |= Sse41;
#endif
#if defined(__SSE4_2__)
  f |= Sse42;
#endif
#if defined(__POPCNT__)
  f |= Popcnt;
#endif
#if defined(__AVX__)
  f |= Avx;
#endif
#if defined(__AVX2__)
  f |= Avx2;
#endif
#if defined(__FMA__)
  f |= Fma;
#endif
#if defined(__F16C__)
  f |= F16c;
#endif
#if defined(__BMI__)
  f |= Bmi1;
#endif
#if defined(__BMI2__)
  f |= Bmi2;
#endif
#if defined(__LZCNT__)
  f |= Lzcnt;
#endif
#if defined(__MOVBE__)
  f |= Movbe;
#endif
#if defined(__AVX512F__)
  f |= Avx512F;
#endif
#if defined(__AVX512BW__)
  f |= Avx512Bw;
#endif
#if defined(__AVX512VL__)
  f |= Avx512Vl;
#endif
#if defined(__AVX512DQ__)
  f |= Avx512Dq;
#endif
#if defined(__AVX512VNNI__)
  f |= Avx512Vnni;
#endif
  return f;
}

const uint32_t requiredFeatures = compiled_features();

}  // namespace ProcessorCheck
