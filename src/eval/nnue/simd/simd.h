// The arithmetic path the engine uses: the widest vector set the build targets.
#pragma once

#include "eval/nnue/simd/neon.h"
#include "eval/nnue/simd/plain.h"
#include "eval/nnue/simd/x86.h"

namespace Eval::NNUE::Simd {

#if defined(ZELUN_AVX512_VNNI)
using Native = Avx512Vnni;
#elif defined(ZELUN_AVX512)
using Native = Avx512;
#elif defined(__AVX2__)
using Native = Avx2;
#elif defined(__SSSE3__)
using Native = Ssse3;
#elif defined(__SSE2__)
using Native = Sse2;
#elif defined(__ARM_NEON) && defined(__aarch64__)
using Native = Neon;
#else
using Native = Plain;
#endif

}  // namespace Eval::NNUE::Simd
