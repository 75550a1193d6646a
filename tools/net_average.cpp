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
#include <vector>

#include "eval/nnue/network_file.h"

namespace {

using Eval::NNUE::NetworkWeights;

template <typename T>
void add_to(std::vector<double>& sums, const std::vector<T>& values) {
  for (size_t i = 0; i < values.size(); ++i) sums[i] += double(values[i]);
}

template <typename T>
void set_mean(std::vector<T>& values, const std::vector<double>& sums, double count) {
  for (size_t i = 0; i < values.size(); ++i) values[i] = T(std::nearbyint(sums[i] / count));
}

// One running sum for every array of the file, in the order of NetworkWeights.
struct Sums {
  std::vector<double> transformerBiases, transformerWeights, biases1, weights1, biases2, weights2, weights3;
  double bias3 = 0;

  explicit Sums(const NetworkWeights& shape)
      : transformerBiases(shape.transformerBiases.size()), transformerWeights(shape.transformerWeights.size()),
        biases1(shape.biases1.size()), weights1(shape.weights1.size()), biases2(shape.biases2.size()),
        weights2(shape.weights2.size()), weights3(shape.weights3.size()) {}

  void add(const NetworkWeights& w) {
    add_to(transformerBiases, w.transformerBiases);
    add_to(transformerWeights, w.transformerWeights);
    add_to(biases1, w.biases1);
    add_to(weights1, w.weights1);
    add_to(biases2, w.biases2);
    add_to(weights2, w.weights2);
    add_to(weights3, w.weights3);
    bias3 += double(w.bias3);
  }

  void write_mean(NetworkWeights& w, double count) const {
    set_mean(w.transformerBiases, transformerBiases, count);
    set_mean(w.transformerWeights, transformerWeights, count);
    set_mean(w.biases1, biases1, count);
    set_mean(w.weights1, weights1, count);
    set_mean(w.biases2, biases2, count);
    set_mean(w.weights2, weights2, count);
    set_mean(w.weights3, weights3, count);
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
  Sums sums(mean);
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
