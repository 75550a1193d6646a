// The processor check itself. Compiled for the plain x86-64 instruction set
// whatever the build targets (see CMakeLists.txt), so that it runs on any
// 64-bit x86 processor.
#include "base/processor_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#if defined(__AVX__) || defined(__SSE3__) || defined(__POPCNT__) || defined(__BMI__) || defined(__BMI2__) || \
    defined(__LZCNT__)
#error "the processor check must be compiled for the plain x86-64 instruction set"
#endif
#include <cpuid.h>
#endif

namespace ProcessorCheck {

namespace {

struct Named {
  uint32_t feature;
  const char* name;
};

// The features that set the release builds apart come first: a message names
// all of those missing, or else the first other one.
constexpr Named FeatureNames[] = {
    {Sse41, "SSE4.1"},      {Ssse3, "SSSE3"},         {Popcnt, "POPCNT"},   {Avx2, "AVX2"},
    {Bmi2, "BMI2"},         {Avx512F, "AVX-512F"},    {Avx512Bw, "AVX-512BW"}, {Avx512Vl, "AVX-512VL"},
    {Avx512Vnni, "AVX-512 VNNI"}, {Sse3, "SSE3"},      {Sse42, "SSE4.2"},    {Avx, "AVX"},
    {Fma, "FMA"},           {F16c, "F16C"},           {Bmi1, "BMI1"},       {Lzcnt, "LZCNT"},
    {Movbe, "MOVBE"},       {Avx512Dq, "AVX-512DQ"},
};
constexpr int HeadlineFeatures = 9;

// The release builds, widest first, with what each needs.
constexpr uint32_t PortableNeeds = Sse3 | Ssse3 | Sse41 | Popcnt;
constexpr uint32_t Avx2Needs = PortableNeeds | Avx | Avx2 | Bmi1;
constexpr uint32_t Bmi2Needs = Avx2Needs | Bmi2;
constexpr uint32_t Avx512VnniNeeds = Bmi2Needs | Avx512F | Avx512Bw | Avx512Vl | Avx512Vnni;
constexpr Named Builds[] = {
    {Avx512VnniNeeds, "avx512-vnni"}, {Bmi2Needs, "bmi2"}, {Avx2Needs, "avx2"}, {PortableNeeds, "portable"}};

#if defined(_WIN32)
constexpr const char* SystemName = "windows-x86-64";
#else
constexpr const char* SystemName = "linux-x86-64";
#endif

}  // namespace

uint32_t available_features() {
#if defined(__x86_64__) || defined(_M_X64)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  uint32_t f = 0;
  const auto bit = [](unsigned reg, int n) { return (reg >> n) & 1u; };
  if (bit(c, 0)) f |= Sse3;
  if (bit(c, 9)) f |= Ssse3;
  if (bit(c, 19)) f |= Sse41;
  if (bit(c, 20)) f |= Sse42;
  if (bit(c, 23)) f |= Popcnt;
  if (bit(c, 22)) f |= Movbe;
  // The vector registers count only when the system saves them on a switch.
  unsigned stateLo = 0;
  if (bit(c, 27)) {
    unsigned stateHi;
    __asm__ volatile("xgetbv" : "=a"(stateLo), "=d"(stateHi) : "c"(0));
  }
  const bool ymm = (stateLo & 0x6) == 0x6, zmm = (stateLo & 0xE6) == 0xE6;
  if (ymm && bit(c, 28)) f |= Avx;
  if (ymm && bit(c, 12)) f |= Fma;
  if (ymm && bit(c, 29)) f |= F16c;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    if (bit(b, 3)) f |= Bmi1;
    if (bit(b, 8)) f |= Bmi2;
    if (ymm && bit(b, 5)) f |= Avx2;
    if (zmm && bit(b, 16)) f |= Avx512F;
    if (zmm && bit(b, 17)) f |= Avx512Dq;
    if (zmm && bit(b, 30)) f |= Avx512Bw;
    if (zmm && bit(b, 31)) f |= Avx512Vl;
    if (zmm && bit(c, 11)) f |= Avx512Vnni;
  }
  if (__get_cpuid(0x80000001, &a, &b, &c, &d) && bit(c, 5)) f |= Lzcnt;
  return f;
#else
  return 0;
#endif
}

const char* best_build(uint32_t available) {
  for (const Named& build : Builds)
    if ((available & build.feature) == build.feature) return build.name;
  return nullptr;
}

const char* missing_message(uint32_t required, uint32_t available, char* buffer, int size) {
  const uint32_t missing = required & ~available;
  buffer[0] = '\0';
  if (!missing) return buffer;
  // "AVX2 and BMI2", "SSE4.1, POPCNT and AVX2"...
  char names[120] = "";
  int named = 0, total = 0;
  for (int i = 0; i < HeadlineFeatures; ++i) total += (missing & FeatureNames[i].feature) != 0;
  for (int i = 0; i < HeadlineFeatures; ++i)
    if (missing & FeatureNames[i].feature) {
      const char* joint = named == 0 ? "" : named == total - 1 ? " and " : ", ";
      std::snprintf(names + std::strlen(names), sizeof names - std::strlen(names), "%s%s", joint,
                    FeatureNames[i].name);
      ++named;
    }
  if (named == 0)
    for (const Named& n : FeatureNames)
      if (missing & n.feature) {
        std::snprintf(names, sizeof names, "%s", n.name);
        break;
      }
  const char* name = names;
  const char* build = best_build(available);
  if (build)
    std::snprintf(buffer, size, "This processor lacks %s, which this build of Zelun needs: use the %s build (%s-%s) instead.",
                  name, build, SystemName, build);
  else
    std::snprintf(buffer, size, "This processor lacks %s: no build of Zelun runs on it (the portable build needs SSE4.1 and POPCNT).",
                  name);
  return buffer;
}

void link_check() {}

namespace {

// Ahead of every other start-up constructor, those of the standard streams
// included: only C's standard error is used, and nothing of the engine.
__attribute__((constructor(101))) void check_at_start() {
  char line[200];
  if (*missing_message(requiredFeatures, available_features(), line, int(sizeof line))) {
    std::fputs(line, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
}

}  // namespace

}  // namespace ProcessorCheck
