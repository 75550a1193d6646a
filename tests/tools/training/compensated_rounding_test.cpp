// Compensated rounding of a dense layer: every weight lands on the grid, and
// the layer's outputs move less than with each weight rounded on its own, on
// the sample the moments come from and on fresh inputs alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "training/compensated_rounding.h"

namespace {

constexpr int Inputs = 24, Outputs = 8, Limit = 127;
constexpr float Scale = 64;
constexpr int NeverActive = 5;  // an input the sample never shows

// Inputs in [0, 1] driven by a few shared factors, as clipped activations are.
std::vector<std::vector<float>> sample_inputs(unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.f, 1.f);
  std::vector<std::vector<float>> out;
  for (int s = 0; s < count; ++s) {
    float factor[3] = {normal(rng), normal(rng), normal(rng)};
    std::vector<float> x(Inputs);
    for (int i = 0; i < Inputs; ++i)
      x[i] = i == NeverActive ? 0.f : std::clamp(0.5f + 0.3f * factor[i % 3] + 0.1f * normal(rng), 0.f, 1.f);
    out.push_back(x);
  }
  return out;
}

double output_error(const std::vector<float>& a, const std::vector<float>& b,
                    const std::vector<std::vector<float>>& inputs) {
  double sum = 0;
  for (const auto& x : inputs)
    for (int o = 0; o < Outputs; ++o) {
      double d = 0;
      for (int i = 0; i < Inputs; ++i) d += (a[o * Inputs + i] - b[o * Inputs + i]) * x[i];
      sum += d * d;
    }
  return sum / double(inputs.size());
}

TEST(CompensatedRounding, LandsOnTheGridAndMovesOutputsLessThanPlainRounding) {
  std::mt19937 rng(3);
  // Weights up to the very edge of the grid, so that compensation pushes some beyond it.
  std::uniform_real_distribution<float> weight(-Limit / Scale, Limit / Scale);
  std::vector<float> exact(Outputs * Inputs);
  for (float& w : exact) w = weight(rng);

  const auto sample = sample_inputs(1, 4000), fresh = sample_inputs(2, 4000);
  std::vector<double> moments(Inputs * Inputs, 0.0);
  for (const auto& x : sample)
    for (int i = 0; i < Inputs; ++i)
      for (int j = 0; j < Inputs; ++j) moments[i * Inputs + j] += double(x[i]) * x[j] / double(sample.size());

  std::vector<float> plain = exact, compensated = exact;
  for (float& w : plain) w = std::nearbyint(w * Scale) / Scale;
  Training::round_compensating(compensated, Inputs, moments, Scale, Limit);

  for (size_t k = 0; k < compensated.size(); ++k) {
    const float steps = compensated[k] * Scale;
    EXPECT_EQ(steps, std::nearbyint(steps)) << k;
    EXPECT_LE(std::abs(steps), float(Limit)) << k;
  }
  for (int o = 0; o < Outputs; ++o)
    EXPECT_EQ(compensated[o * Inputs + NeverActive], plain[o * Inputs + NeverActive]) << o;
  EXPECT_LT(output_error(exact, compensated, sample), 0.5 * output_error(exact, plain, sample));
  EXPECT_LT(output_error(exact, compensated, fresh), 0.5 * output_error(exact, plain, fresh));
}

}  // namespace
