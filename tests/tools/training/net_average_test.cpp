// The mean of networks: every array of the file averaged, halves rounded to
// even so that the mean of two nets leans neither way, and a file that is no
// network refused without writing anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "eval/nnue/network_file.h"
#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using Eval::NNUE::NetworkWeights;
using zelun_test::exit_status;
using zelun_test::ScratchDir;

// A network whose first entry of every array holds value, the rest zero.
NetworkWeights network_of(int value) {
  NetworkWeights w;
  w.description = "test network";
  // The value goes in one entry at the front of the biases but at the far end of the transformer
  // weights, so averaging that stopped before the end of that array would show up.
  w.transformerBiases[0] = int16_t(value);
  w.transformerWeights.back() = int16_t(value);
  // The biases take the int as it is while the weights narrow to int8_t, so value must stay within
  // -128 to 127 for every array to hold the same number.
  w.biases1[0] = value, w.weights1[0] = int8_t(value);
  w.biases2[0] = value, w.weights2[0] = int8_t(value);
  w.bias3 = value, w.weights3[0] = int8_t(value);
  return w;
}

TEST(NetAverage, AveragesEveryArrayRoundingHalvesToEven) {
  const ScratchDir dir("net-average");
  const std::string tool = std::string(ZELUN_TOOLS_DIR) + "/net_average ";
  // Means of 2.5 and 3.5 must give 2 and 4: rounding halves up fails the first with 3, cutting the
  // fraction off fails the second with 3. The negative pair, -2.5 to -2, catches rounding away
  // from zero.
  const struct {
    int a, b, mean;
  } cases[] = {{2, 3, 2}, {3, 4, 4}, {-2, -3, -2}, {0, 1, 0}, {5, -5, 0}, {7, 7, 7}};
  // The three paths are the same for each case, so from the second case on the tool has to replace
  // an existing mean.nnue.
  for (const auto& c : cases) {
    const fs::path a = dir.path / "a.nnue", b = dir.path / "b.nnue", out = dir.path / "mean.nnue";
    ASSERT_TRUE(Eval::NNUE::save_network(a.string(), network_of(c.a)));
    ASSERT_TRUE(Eval::NNUE::save_network(b.string(), network_of(c.b)));
    ASSERT_EQ(exit_status(tool + out.string() + " " + a.string() + " " + b.string()), 0);
    NetworkWeights mean;
    ASSERT_TRUE(Eval::NNUE::load_network(out.string(), mean));
    const NetworkWeights expected = network_of(c.mean);
    // Whole arrays are compared, so the entries left at zero must still be zero in the mean.
    EXPECT_EQ(mean.transformerBiases, expected.transformerBiases) << c.a << " and " << c.b;
    EXPECT_EQ(mean.transformerWeights, expected.transformerWeights) << c.a << " and " << c.b;
    EXPECT_EQ(mean.biases1, expected.biases1) << c.a << " and " << c.b;
    EXPECT_EQ(mean.weights1, expected.weights1) << c.a << " and " << c.b;
    EXPECT_EQ(mean.biases2, expected.biases2) << c.a << " and " << c.b;
    EXPECT_EQ(mean.weights2, expected.weights2) << c.a << " and " << c.b;
    EXPECT_EQ(mean.bias3, expected.bias3) << c.a << " and " << c.b;
    EXPECT_EQ(mean.weights3, expected.weights3) << c.a << " and " << c.b;
  }
}

TEST(NetAverage, RefusesWhatIsNoNetworkAndWritesNothing) {
  const ScratchDir dir("net-average-bad");
  const std::string tool = std::string(ZELUN_TOOLS_DIR) + "/net_average ";
  const fs::path good = dir.path / "good.nnue", bad = dir.path / "bad.nnue", out = dir.path / "mean.nnue";
  ASSERT_TRUE(Eval::NNUE::save_network(good.string(), network_of(1)));
  { std::ofstream(bad) << "no network"; }
  // The good network comes first, so a tool that started writing before it had read every input
  // would leave a file for the last check to find.
  EXPECT_EQ(exit_status(tool + out.string() + " " + good.string() + " " + bad.string()), 1);
  EXPECT_EQ(exit_status(tool + out.string() + " " + good.string()), 2) << "one network has no mean to take";
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
