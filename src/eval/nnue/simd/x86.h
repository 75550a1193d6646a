// The network's arithmetic on x86 vectors: SSE2, SSSE3, AVX2 and AVX-512 (with
// and without VNNI), each present when the build targets it. Each computes
// exactly the integers of Plain.
#pragma once

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The 512-bit paths need byte and word instructions (BW) besides the base
// set; VNNI on 256-bit vectors needs the vector-length extension (VL) too.
#if defined(__AVX512F__) && defined(__AVX512BW__)
#define ZELUN_AVX512 1
#if defined(__AVX512VNNI__) && defined(__AVX512VL__)
#define ZELUN_AVX512_VNNI 1
#endif
#endif

#include "eval/nnue/simd/exact_run.h"
#include "eval/nnue/simd/plain.h"

namespace Eval::NNUE::Simd {

#if defined(__SSE2__)

// The running sums of 128 accumulator values stay in registers while every
// changed column is applied, then go back to memory once.
constexpr int UpdateTile = 128;

// Four vectors of four 32-bit partial sums -> the four totals, in order.
inline __m128i sum4_128(__m128i s0, __m128i s1, __m128i s2, __m128i s3) {
  const __m128i a = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
  const __m128i b = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
  return _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
}

inline int32_t sum1_128(__m128i s) {
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

inline int32_t wrapping_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Kernels common to the 128-bit paths; Derived supplies dot16, the 32-bit
// partial sums of 16 unsigned inputs times 16 signed weights.
template <typename Derived>
struct Sse {
  static void update(int16_t* out, const int16_t* base, const int16_t* weights,
                     const Features::IndexList& removed, const Features::IndexList& added) {
    constexpr int Regs = UpdateTile / 8;
    for (int t = 0; t < HalfDimensions; t += UpdateTile) {
      __m128i acc[Regs];
      const auto* b = reinterpret_cast<const __m128i*>(base + t);
      for (int r = 0; r < Regs; ++r) acc[r] = _mm_load_si128(b + r);
      for (const uint32_t f : removed) {
        const auto* column = reinterpret_cast<const __m128i*>(weights + f * HalfDimensions + t);
        for (int r = 0; r < Regs; ++r) acc[r] = _mm_sub_epi16(acc[r], _mm_load_si128(column + r));
      }
      for (const uint32_t f : added) {
        const auto* column = reinterpret_cast<const __m128i*>(weights + f * HalfDimensions + t);
        for (int r = 0; r < Regs; ++r) acc[r] = _mm_add_epi16(acc[r], _mm_load_si128(column + r));
      }
      auto* o = reinterpret_cast<__m128i*>(out + t);
      for (int r = 0; r < Regs; ++r) _mm_store_si128(o + r, acc[r]);
    }
  }

  // Unsigned saturation clamps to 0..255, the minimum then to 0..127.
  static void transform(uint8_t* out, const int16_t* accumulation) {
    const __m128i max = _mm_set1_epi8(ActivationMax);
    const auto* in = reinterpret_cast<const __m128i*>(accumulation);
    for (int i = 0; i < HalfDimensions / 16; ++i) {
      const __m128i packed = _mm_packus_epi16(_mm_load_si128(in + 2 * i), _mm_load_si128(in + 2 * i + 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + i, _mm_min_epu8(packed, max));
    }
  }

  template <int In, int Out>
  static void affine(int32_t* out, const uint8_t* in, const int32_t* biases, const int8_t* weights,
                     int /*exactRun*/) {
    static_assert(In % 16 == 0);
    const auto row_sum = [&](int i) {
      const auto* input = reinterpret_cast<const __m128i*>(in);
      const auto* row = reinterpret_cast<const __m128i*>(weights + i * In);
      __m128i sum = _mm_setzero_si128();
      for (int c = 0; c < In / 16; ++c)
        sum = _mm_add_epi32(sum, Derived::dot16(_mm_loadu_si128(input + c), _mm_loadu_si128(row + c)));
      return sum;
    };
    if constexpr (Out % 4 == 0) {
      for (int i = 0; i < Out; i += 4) {
        const __m128i sums = sum4_128(row_sum(i), row_sum(i + 1), row_sum(i + 2), row_sum(i + 3));
        const __m128i bias = _mm_loadu_si128(reinterpret_cast<const __m128i*>(biases + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi32(sums, bias));
      }
    } else {
      for (int i = 0; i < Out; ++i) out[i] = wrapping_add(biases[i], sum1_128(row_sum(i)));
    }
  }

  // Shift, saturate to 16 bits, saturate to 0..255, clamp to 127: the same as
  // clamping the shifted 32-bit value to 0..127.
  template <int N>
  static void clipped_relu(uint8_t* out, const int32_t* in) {
    static_assert(N % 16 == 0);
    const __m128i max = _mm_set1_epi8(ActivationMax);
    const auto* input = reinterpret_cast<const __m128i*>(in);
    for (int i = 0; i < N / 16; ++i) {
      const auto shifted = [&](int k) {
        return _mm_srai_epi32(_mm_loadu_si128(input + 4 * i + k), WeightScaleBits);
      };
      const __m128i words0 = _mm_packs_epi32(shifted(0), shifted(1));
      const __m128i words1 = _mm_packs_epi32(shifted(2), shifted(3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + i,
                       _mm_min_epu8(_mm_packus_epi16(words0, words1), max));
    }
  }
};

struct Sse2 : Sse<Sse2> {
  static constexpr const char* Name = "SSE2";

  // Widen both to 16 bits (weights with their sign) and multiply-add pairs.
  static __m128i dot16(__m128i in, __m128i w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i inLo = _mm_unpacklo_epi8(in, zero), inHi = _mm_unpackhi_epi8(in, zero);
    const __m128i wLo = _mm_srai_epi16(_mm_unpacklo_epi8(w, w), 8);
    const __m128i wHi = _mm_srai_epi16(_mm_unpackhi_epi8(w, w), 8);
    return _mm_add_epi32(_mm_madd_epi16(inLo, wLo), _mm_madd_epi16(inHi, wHi));
  }
};

#endif  // __SSE2__

#if defined(__SSSE3__)

struct Ssse3 : Sse<Ssse3> {
  static constexpr const char* Name = "SSSE3";

  // Inputs are at most 127, so a pair of products never saturates 16 bits.
  static __m128i dot16(__m128i in, __m128i w) {
    return _mm_madd_epi16(_mm_maddubs_epi16(in, w), _mm_set1_epi16(1));
  }
};

#endif  // __SSSE3__

#if defined(__AVX2__)
// Four rows' eight partial sums each added up, plus the rows' biases, into out[0..3].
inline void store_four_rows(int32_t* out, const int32_t* biases, __m256i s0, __m256i s1, __m256i s2, __m256i s3) {
  const __m256i s = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
  const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  const __m128i bias = _mm_loadu_si128(reinterpret_cast<const __m128i*>(biases));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(sums, bias));
}

// Each row's eight partial sums (row_sum(i), 256 bits) added up, plus the
// row's bias, into out[i]; four rows at a time where they come in fours.
template <int Out, typename RowSum>
inline void store_row_sums(int32_t* out, const int32_t* biases, const RowSum& row_sum) {
  if constexpr (Out % 4 == 0) {
    for (int i = 0; i < Out; i += 4)
      store_four_rows(out + i, biases + i, row_sum(i), row_sum(i + 1), row_sum(i + 2), row_sum(i + 3));
  } else {
    for (int i = 0; i < Out; ++i) {
      const __m256i s = row_sum(i);
      const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
      out[i] = wrapping_add(biases[i], sum1_128(half));
    }
  }
}

// The weight columns of the first Count features of a list.
template <typename Vector, int Count>
inline void columns_of(const Vector* (&columns)[Count], const int16_t* weights, const Features::IndexList& features) {
  for (int k = 0; k < Count; ++k)
    columns[k] = reinterpret_cast<const Vector*>(weights + features.values[k] * HalfDimensions);
}

// A move changes one or two columns each way. With the counts known, each
// vector of the output is its base vector minus and plus the columns' in one
// straight pass, without tiles or loops over the lists.
template <typename Vector, int Removed, int Added, typename Load, typename Store, typename Sub, typename Add>
inline void update_few(int16_t* out, const int16_t* base, const int16_t* weights, const Features::IndexList& removed,
                       const Features::IndexList& added, Load load, Store store, Sub sub, Add add) {
  constexpr int Vectors = HalfDimensions * 2 / int(sizeof(Vector));
  const Vector *minus[Removed], *plus[Added];
  columns_of(minus, weights, removed);
  columns_of(plus, weights, added);
  const auto* b = reinterpret_cast<const Vector*>(base);
  auto* o = reinterpret_cast<Vector*>(out);
  for (int r = 0; r < Vectors; ++r) {
    Vector v = load(b + r);
    for (int k = 0; k < Removed; ++k) v = sub(v, load(minus[k] + r));
    for (int k = 0; k < Added; ++k) v = add(v, load(plus[k] + r));
    store(o + r, v);
  }
}

// The quiet move or promotion (one column each way) and the capture (two
// removed, one added) through update_few; false for any other list.
template <typename Vector, typename Load, typename Store, typename Sub, typename Add>
inline bool update_move(int16_t* out, const int16_t* base, const int16_t* weights, const Features::IndexList& removed,
                        const Features::IndexList& added, Load load, Store store, Sub sub, Add add) {
  if (added.size != 1) return false;
  if (removed.size == 1)
    update_few<Vector, 1, 1>(out, base, weights, removed, added, load, store, sub, add);
  else if (removed.size == 2)
    update_few<Vector, 2, 1>(out, base, weights, removed, added, load, store, sub, add);
  else
    return false;
  return true;
}

struct Avx2 {
  static constexpr const char* Name = "AVX2";

  static void update(int16_t* out, const int16_t* base, const int16_t* weights,
                     const Features::IndexList& removed, const Features::IndexList& added) {
    const auto load = [](const __m256i* p) { return _mm256_load_si256(p); };
    const auto store = [](__m256i* p, __m256i v) { _mm256_store_si256(p, v); };
    const auto sub = [](__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); };
    const auto add = [](__m256i a, __m256i b) { return _mm256_add_epi16(a, b); };
    if (update_move<__m256i>(out, base, weights, removed, added, load, store, sub, add)) return;
    constexpr int Regs = UpdateTile / 16;
    for (int t = 0; t < HalfDimensions; t += UpdateTile) {
      __m256i acc[Regs];
      const auto* b = reinterpret_cast<const __m256i*>(base + t);
      for (int r = 0; r < Regs; ++r) acc[r] = _mm256_load_si256(b + r);
      for (const uint32_t f : removed) {
        const auto* column = reinterpret_cast<const __m256i*>(weights + f * HalfDimensions + t);
        for (int r = 0; r < Regs; ++r) acc[r] = _mm256_sub_epi16(acc[r], _mm256_load_si256(column + r));
      }
      for (const uint32_t f : added) {
        const auto* column = reinterpret_cast<const __m256i*>(weights + f * HalfDimensions + t);
        for (int r = 0; r < Regs; ++r) acc[r] = _mm256_add_epi16(acc[r], _mm256_load_si256(column + r));
      }
      auto* o = reinterpret_cast<__m256i*>(out + t);
      for (int r = 0; r < Regs; ++r) _mm256_store_si256(o + r, acc[r]);
    }
  }

  // The pack works within 128-bit lanes; the permute puts the quarters back in order.
  static void transform(uint8_t* out, const int16_t* accumulation) {
    const __m256i max = _mm256_set1_epi8(ActivationMax);
    const auto* in = reinterpret_cast<const __m256i*>(accumulation);
    for (int i = 0; i < HalfDimensions / 32; ++i) {
      const __m256i packed = _mm256_packus_epi16(_mm256_load_si256(in + 2 * i), _mm256_load_si256(in + 2 * i + 1));
      const __m256i ordered = _mm256_permute4x64_epi64(packed, 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out) + i, _mm256_min_epu8(ordered, max));
    }
  }

  // Eight rows at a time (four where the rows come in fours only) share each
  // slice of the input, loaded once for them all. Within a run of Run slices
  // the pairs of products add up in 16 bits (exact for weights whose
  // exact_pair_run is at least Run), so one multiply-add per run, not one
  // per slice, widens them to 32 bits. The widened sums of two rows are
  // then folded side by side into one register: with eight rows no more
  // than fourteen registers are live, and none spills.
  template <int In, int Out, int Run>
  static void affine_in_runs(int32_t* out, const uint8_t* in, const int32_t* biases, const int8_t* weights) {
    constexpr int Slices = In / PairSliceBytes;
    constexpr int Rows = Out % 8 == 0 ? 8 : 4;
    static_assert(Out % 4 == 0 && Slices % Run == 0);
    const __m256i ones = _mm256_set1_epi16(1);
    const auto* input = reinterpret_cast<const __m256i*>(in);
    for (int i = 0; i < Out; i += Rows) {
      const auto* row = reinterpret_cast<const __m256i*>(weights + i * In);
      // Rows 2k and 2k + 1, their halves interleaved. Both arrays start at
      // zero only so that no compiler takes them for unset: each run's first
      // slice overwrites them.
      __m256i rowPairs[Rows / 2] = {};
      for (int start = 0; start < Slices; start += Run) {
        __m256i pairs[Rows] = {};
        for (int c = start; c < start + Run; ++c) {
          const __m256i x = _mm256_loadu_si256(input + c);
          for (int r = 0; r < Rows; ++r) {
            const __m256i p = _mm256_maddubs_epi16(x, _mm256_loadu_si256(row + r * Slices + c));
            pairs[r] = c == start ? p : _mm256_add_epi16(pairs[r], p);
          }
        }
        for (int k = 0; k < Rows / 2; ++k) {
          const __m256i s = _mm256_hadd_epi32(_mm256_madd_epi16(pairs[2 * k], ones),
                                              _mm256_madd_epi16(pairs[2 * k + 1], ones));
          rowPairs[k] = start == 0 ? s : _mm256_add_epi32(rowPairs[k], s);
        }
      }
      for (int k = 0; k < Rows / 2; k += 2) {
        const __m256i s = _mm256_hadd_epi32(rowPairs[k], rowPairs[k + 1]);
        const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        const __m128i bias = _mm_loadu_si128(reinterpret_cast<const __m128i*>(biases + i + 2 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 2 * k), _mm_add_epi32(sums, bias));
      }
    }
  }

  template <int In, int Out>
  static void affine(int32_t* out, const uint8_t* in, const int32_t* biases, const int8_t* weights,
                     int exactRun) {
    static_assert(In % PairSliceBytes == 0);
    constexpr int Slices = In / PairSliceBytes;
    if constexpr (Out % 4 == 0) {
      if constexpr (Slices % 16 == 0)
        if (exactRun >= 16) return affine_in_runs<In, Out, 16>(out, in, biases, weights);
      if constexpr (Slices % 8 == 0)
        if (exactRun >= 8) return affine_in_runs<In, Out, 8>(out, in, biases, weights);
      if constexpr (Slices % 4 == 0)
        if (exactRun >= 4) return affine_in_runs<In, Out, 4>(out, in, biases, weights);
      if constexpr (Slices % 2 == 0)
        if (exactRun >= 2) return affine_in_runs<In, Out, 2>(out, in, biases, weights);
      return affine_in_runs<In, Out, 1>(out, in, biases, weights);
    } else {
      const __m256i ones = _mm256_set1_epi16(1);
      const auto row_sum = [&](int i) {
        const auto* input = reinterpret_cast<const __m256i*>(in);
        const auto* row = reinterpret_cast<const __m256i*>(weights + i * In);
        __m256i sum = _mm256_setzero_si256();
        for (int c = 0; c < Slices; ++c) {
          const __m256i pairs = _mm256_maddubs_epi16(_mm256_loadu_si256(input + c), _mm256_loadu_si256(row + c));
          sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, ones));
        }
        return sum;
      };
      store_row_sums<Out>(out, biases, row_sum);
    }
  }

  // 32 values at most: the 128-bit kernel is as quick.
  template <int N>
  static void clipped_relu(uint8_t* out, const int32_t* in) {
    Sse2::clipped_relu<N>(out, in);
  }
};

#endif  // __AVX2__

#if defined(ZELUN_AVX512)

// Kernels on 512-bit vectors; Derived supplies dot64 and dot32, which add the
// 32-bit partial sums of 64 (32) unsigned inputs times as many signed weights
// to a running sum.
template <typename Derived>
struct Avx512Kernels {
  // GCC 12 takes the undefined filler of the unmasked permute and extract
  // forms for an uninitialised value; with every lane kept the masked forms
  // are the same instructions.
  static constexpr __mmask8 AllLanes = 0xFF;

  // All 256 values fit in eight registers: one pass over the columns.
  static void update(int16_t* out, const int16_t* base, const int16_t* weights,
                     const Features::IndexList& removed, const Features::IndexList& added) {
    const auto load = [](const __m512i* p) { return _mm512_loadu_si512(p); };
    const auto store = [](__m512i* p, __m512i v) { _mm512_storeu_si512(p, v); };
    const auto sub = [](__m512i a, __m512i b) { return _mm512_sub_epi16(a, b); };
    const auto add = [](__m512i a, __m512i b) { return _mm512_add_epi16(a, b); };
    if (update_move<__m512i>(out, base, weights, removed, added, load, store, sub, add)) return;
    constexpr int Regs = HalfDimensions / 32;
    __m512i acc[Regs];
    for (int r = 0; r < Regs; ++r) acc[r] = _mm512_loadu_si512(base + 32 * r);
    for (const uint32_t f : removed) {
      const int16_t* column = weights + f * HalfDimensions;
      for (int r = 0; r < Regs; ++r) acc[r] = _mm512_sub_epi16(acc[r], _mm512_loadu_si512(column + 32 * r));
    }
    for (const uint32_t f : added) {
      const int16_t* column = weights + f * HalfDimensions;
      for (int r = 0; r < Regs; ++r) acc[r] = _mm512_add_epi16(acc[r], _mm512_loadu_si512(column + 32 * r));
    }
    for (int r = 0; r < Regs; ++r) _mm512_storeu_si512(out + 32 * r, acc[r]);
  }

  // The pack works within 128-bit lanes; the permute puts the eighths back in order.
  static void transform(uint8_t* out, const int16_t* accumulation) {
    const __m512i max = _mm512_set1_epi8(ActivationMax);
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    for (int i = 0; i < HalfDimensions / 64; ++i) {
      const __m512i packed = _mm512_packus_epi16(_mm512_loadu_si512(accumulation + 64 * i),
                                                 _mm512_loadu_si512(accumulation + 64 * i + 32));
      const __m512i ordered = _mm512_maskz_permutexvar_epi64(AllLanes, order, packed);
      _mm512_storeu_si512(out + 64 * i, _mm512_min_epu8(ordered, max));
    }
  }

  // Rows of 64 bytes or more take whole 512-bit registers, shorter ones
  // 256-bit halves; either way a row ends as eight partial sums.
  template <int In, int Out>
  static void affine(int32_t* out, const uint8_t* in, const int32_t* biases, const int8_t* weights,
                     int /*exactRun*/) {
    static_assert(In % 32 == 0);
    const auto row_sum = [&](int i) {
      const int8_t* row = weights + i * In;
      if constexpr (In % 64 == 0) {
        __m512i sum = _mm512_setzero_si512();
        for (int c = 0; c < In / 64; ++c)
          sum = Derived::dot64(sum, _mm512_loadu_si512(in + 64 * c), _mm512_loadu_si512(row + 64 * c));
        return _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(AllLanes, sum, 0),
                                _mm512_maskz_extracti64x4_epi64(AllLanes, sum, 1));
      } else {
        __m256i sum = _mm256_setzero_si256();
        for (int c = 0; c < In / 32; ++c)
          sum = Derived::dot32(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * c)),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * c)));
        return sum;
      }
    };
    store_row_sums<Out>(out, biases, row_sum);
  }

  template <int N>
  static void clipped_relu(uint8_t* out, const int32_t* in) {
    Sse2::clipped_relu<N>(out, in);
  }
};

struct Avx512 : Avx512Kernels<Avx512> {
  static constexpr const char* Name = "AVX-512";

  // Inputs are at most 127, so a pair of products never saturates 16 bits.
  static __m512i dot64(__m512i sum, __m512i in, __m512i w) {
    return _mm512_add_epi32(sum, _mm512_madd_epi16(_mm512_maddubs_epi16(in, w), _mm512_set1_epi16(1)));
  }
  static __m256i dot32(__m256i sum, __m256i in, __m256i w) {
    return _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_maddubs_epi16(in, w), _mm256_set1_epi16(1)));
  }
};

#endif  // ZELUN_AVX512

#if defined(ZELUN_AVX512_VNNI)

struct Avx512Vnni : Avx512Kernels<Avx512Vnni> {
  static constexpr const char* Name = "AVX-512 VNNI";

  // Four products at a time added straight into 32 bits, without saturation.
  static __m512i dot64(__m512i sum, __m512i in, __m512i w) { return _mm512_dpbusd_epi32(sum, in, w); }
  static __m256i dot32(__m256i sum, __m256i in, __m256i w) { return _mm256_dpbusd_epi32(sum, in, w); }
};

#endif  // ZELUN_AVX512_VNNI

}  // namespace Eval::NNUE::Simd
