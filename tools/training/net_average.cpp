// The mean of several networks, weight by weight, each rounded to the nearest
// integer (ties to even, so that no direction is favoured). Trainings from the
// same start that differ only in their seed or data order end apart by their
// noise as much as by what they learnt; their mean keeps what they share.
//
//   net_average OUT NET NET [NET ...]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "eval/nnue/network_file.h"

namespace {

using Eval::NNUE::NetworkWeights;

// Calls visit on every array of the file but the output bias, in file order.
template <typename Weights, typename Visit>
void for_each_array(Weights& w, Visit visit) {
  visit(w.transformerBiases), visit(w.transformerWeights);
  visit(w.biases1), visit(w.weights1), visit(w.biases2), visit(w.weights2), visit(w.weights3);
}

// One running sum for every weight, array by array in file order.
struct Sums {
  std::vector<std::vector<double>> arrays;
  double bias3 = 0;

  void add(const NetworkWeights& w) {
    size_t k = 0;
    for_each_array(w, [&](const auto& values) {
      if (arrays.size() <= k) arrays.emplace_back(values.size());
      for (size_t i = 0; i < values.size(); ++i) arrays[k][i] += double(values[i]);
      ++k;
    });
    bias3 += double(w.bias3);
  }

  void write_mean(NetworkWeights& w, double count) const {
    size_t k = 0;
    for_each_array(w, [&](auto& values) {
      using Value = typename std::decay_t<decltype(values)>::value_type;
      for (size_t i = 0; i < values.size(); ++i) values[i] = Value(std::nearbyint(arrays[k][i] / count));
      ++k;
    });
    w.bias3 = int32_t(std::nearbyint(bias3 / count));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: net_average OUT NET NET [NET ...]\n");
    return 2;
  }
  NetworkWeights mean;
  Sums sums;
  for (int i = 2; i < argc; ++i) {
    NetworkWeights w;
    if (!Eval::NNUE::load_network(argv[i], w)) {
      std::fprintf(stderr, "net_average: cannot load the network %s\n", argv[i]);
      return 1;
    }
    sums.add(w);
    if (i == 2) mean.description = w.description;
  }
  sums.write_mean(mean, double(argc - 2));
  if (!Eval::NNUE::save_network(argv[1], mean)) {
    std::fprintf(stderr, "net_average: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("wrote the mean of %d networks to %s\n", argc - 2, argv[1]);
  return 0;
}
