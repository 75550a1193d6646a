// Network files as plain arrays in file order, for tools that build, train or
// refine a network and for tests.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "eval/nnue/nnue_architecture.h"
#include "eval/nnue/nnue_feature_transformer.h"

namespace Eval::NNUE {

struct NetworkWeights {
  static constexpr int HalfDimensions = FeatureTransformer::HalfDimensions;            // 256
  static constexpr std::size_t InputDimensions = FeatureTransformer::InputDimensions;  // 41024
  static constexpr int Inputs1 = TransformedInputDimensions;                           // 512
  static constexpr int Hidden = HiddenDimensions;                                      // 32

  std::string description;
  // Transformer weight of feature f for output j at f * HalfDimensions + j.
  std::vector<int16_t> transformerBiases = std::vector<int16_t>(HalfDimensions);
  std::vector<int16_t> transformerWeights = std::vector<int16_t>(InputDimensions * HalfDimensions);
  // Layer weights row by row: the weight of input j for output i at i * inputs + j.
  std::vector<int32_t> biases1 = std::vector<int32_t>(Hidden);
  std::vector<int8_t> weights1 = std::vector<int8_t>(Hidden * Inputs1);
  std::vector<int32_t> biases2 = std::vector<int32_t>(Hidden);
  std::vector<int8_t> weights2 = std::vector<int8_t>(Hidden * Hidden);
  int32_t bias3 = 0;
  std::vector<int8_t> weights3 = std::vector<int8_t>(Hidden);
};

// Writes the whole file; false when an array has the wrong length or the
// stream failed.
bool write_network(std::ostream& stream, const NetworkWeights& weights);

// Writes to `path` through a temporary file renamed into place, so a failed
// write never leaves a broken network under the name.
bool save_network(const std::string& path, const NetworkWeights& weights);

// Reads a whole file of this architecture; false when the header does not
// match, the file is short or bytes follow the last layer.
bool read_network(std::istream& stream, NetworkWeights& weights);
bool load_network(const std::string& path, NetworkWeights& weights);

}  // namespace Eval::NNUE
