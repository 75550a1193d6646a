/*
 * Checks how a processor's feature bits are turned into advice for the user. Most tests pass
 * made-up masks for the required and the available features, so the outcome does not depend on the
 * machine; the last one uses the real processor. missing_message yields an empty text when nothing
 * is missing, and otherwise names the gap and the build that best_build would pick.
 */
#include "base/processor_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ProcessorCheck;

constexpr uint32_t Portable = Sse3 | Ssse3 | Sse41 | Popcnt;
// Each set contains the one before it, so clearing a single bit, as in Haswell & ~Bmi2, models a
// processor that lacks just that feature.
constexpr uint32_t Haswell = Portable | Sse42 | Avx | Avx2 | Fma | F16c | Bmi1 | Bmi2 | Lzcnt | Movbe;
constexpr uint32_t Vnni = Haswell | Avx512F | Avx512Bw | Avx512Vl | Avx512Dq | Avx512Vnni;

std::string message(uint32_t required, uint32_t available) {
  char line[200];
  // The text is built in the local buffer and returned as a std::string, so it outlives the
  // buffer.
  return missing_message(required, available, line, int(sizeof line));
}

TEST(ProcessorCheck, NamesWhatIsMissingAndTheBuildToUse) {
  struct Case {
    uint32_t required, available;
    const char* expected;
  };
  // The message names headline features, not the whole gap: the first case also lacks AVX, FMA and
  // others, and the second AVX-512DQ, yet neither text mentions them.
  const Case cases[] = {
      {Haswell, Portable | Sse42,
       "This processor lacks AVX2 and BMI2, which this build of Zelun needs: use the portable build "
       "(SYS-portable) instead."},
      {Vnni, Haswell,
       "This processor lacks AVX-512F, AVX-512BW, AVX-512VL and AVX-512 VNNI, which this build of Zelun needs: "
       "use the bmi2 build (SYS-bmi2) instead."},
      {Haswell, Haswell & ~Bmi2, "This processor lacks BMI2, which this build of Zelun needs: use the avx2 build "
                                 "(SYS-avx2) instead."},
      // Only a feature outside the headline set is missing: it is named alone.
      {Haswell, Haswell & ~Movbe, "This processor lacks MOVBE, which this build of Zelun needs: use the bmi2 build "
                                  "(SYS-bmi2) instead."},
      {Portable, Sse3 | Ssse3,
       "This processor lacks SSE4.1 and POPCNT: no build of Zelun runs on it (the portable build needs SSE4.1 and "
       "POPCNT)."},
  };
#if defined(_WIN32)
  const std::string system = "windows-x86-64";
#else
  const std::string system = "linux-x86-64";
#endif
  for (const Case& c : cases) {
    std::string expected = c.expected;
    // SYS stands for the system part of the build name. The last case recommends no build and has
    // no such mark, so its text stays unchanged.
    if (const auto at = expected.find("SYS"); at != std::string::npos) expected.replace(at, 3, system);
    EXPECT_EQ(message(c.required, c.available), expected);
  }
}

TEST(ProcessorCheck, SilentWhenEverythingIsThere) {
  EXPECT_EQ(message(Vnni, Vnni), "");
  EXPECT_EQ(message(0, 0), "");
  // Features beyond the required ones do no harm.
  EXPECT_EQ(message(Portable, Vnni), "");
}

TEST(ProcessorCheck, BestBuildIsTheWidestThatRuns) {
  EXPECT_STREQ(best_build(Vnni), "avx512-vnni");
  EXPECT_STREQ(best_build(Haswell), "bmi2");
  EXPECT_STREQ(best_build(Haswell & ~Bmi2), "avx2");
  EXPECT_STREQ(best_build(Portable | Avx2), "portable") << "AVX2 without AVX state or BMI1 is not enough";
  // When no build fits, the result is a null pointer, not an empty string.
  EXPECT_EQ(best_build(Sse3), nullptr);
}

// The test binary runs on this processor, so it has what the build uses.
TEST(ProcessorCheck, ThisProcessorRunsThisBuild) {
  EXPECT_EQ(message(requiredFeatures, available_features()), "");
#if defined(__x86_64__)
  EXPECT_NE(best_build(available_features()), nullptr);
#endif
}

}  // namespace
