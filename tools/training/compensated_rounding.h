// Rounding of a dense layer's weights to an integer grid that makes up for
// each weight's rounding error with the weights not yet rounded.
//
// Rounding every weight on its own moves each neuron's sum by errors that add
// up: on our networks the two hidden layers' rounding costs as much held-out
// loss as a round of training gains. Here a neuron's weights are rounded one
// input at a time, and the error each leaves is spread over the remaining
// weights in the proportions that cancel it best on a sample of the layer's
// inputs (the second moments of those inputs say how). This is the
// optimal-brain-surgeon step of the quantisation literature.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace Training {

// Share of the mean diagonal added to every input's second moment: keeps the
// inverse well conditioned where the sample shows two inputs always together.
constexpr double MomentDamping = 0.01;

// Upper triangular U with U^T U = inverse of the symmetric positive definite
// n x n matrix a (row-major).
inline std::vector<double> upper_cholesky_of_inverse(const std::vector<double>& a, int n) {
  auto at = [n](std::vector<double>& m, int i, int j) -> double& { return m[size_t(i) * n + j]; };
  std::vector<double> l(a.size(), 0.0), lInv(a.size(), 0.0), inv(a.size(), 0.0), u(a.size(), 0.0);
  for (int i = 0; i < n; ++i)  // a = l l^T
    for (int j = 0; j <= i; ++j) {
      double s = a[size_t(i) * n + j];
      for (int k = 0; k < j; ++k) s -= at(l, i, k) * at(l, j, k);
      at(l, i, j) = i == j ? std::sqrt(std::max(s, 1e-12)) : s / at(l, j, j);
    }
  for (int i = 0; i < n; ++i) {  // lInv = l^-1, lower triangular
    at(lInv, i, i) = 1 / at(l, i, i);
    for (int j = 0; j < i; ++j) {
      double s = 0;
      for (int k = j; k < i; ++k) s += at(l, i, k) * at(lInv, k, j);
      at(lInv, i, j) = -s / at(l, i, i);
    }
  }
  for (int i = 0; i < n; ++i)  // inv = lInv^T lInv
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = std::max(i, j); k < n; ++k) s += at(lInv, k, i) * at(lInv, k, j);
      at(inv, i, j) = s;
    }
  for (int i = 0; i < n; ++i) {  // inv = u^T u
    double s = at(inv, i, i);
    for (int k = 0; k < i; ++k) s -= at(u, k, i) * at(u, k, i);
    at(u, i, i) = std::sqrt(std::max(s, 1e-18));
    for (int j = i + 1; j < n; ++j) {
      double t = at(inv, i, j);
      for (int k = 0; k < i; ++k) t -= at(u, k, i) * at(u, k, j);
      at(u, i, j) = t / at(u, i, i);
    }
  }
  return u;
}

// Rounds weights (one row of `inputs` per neuron) to multiples of 1 / scale
// within +-limit steps. moments[i * inputs + j] is the mean of x_i x_j over a
// sample of the layer's inputs.
inline void round_compensating(std::vector<float>& weights, int inputs, std::vector<double> moments, float scale,
                               int limit) {
  const int n = inputs;
  double meanDiagonal = 0;
  for (int j = 0; j < n; ++j) meanDiagonal += moments[size_t(j) * n + j] / n;
  // An input the sample never shows gets a moment of its own and so keeps its
  // plain rounding.
  for (int j = 0; j < n; ++j) {
    double& d = moments[size_t(j) * n + j];
    d = (d > 0 ? d : 1.0) + MomentDamping * meanDiagonal;
  }
  const std::vector<double> u = upper_cholesky_of_inverse(moments, n);
  std::vector<double> w(n);
  for (size_t row = 0; row + n <= weights.size(); row += n) {
    std::copy(weights.begin() + row, weights.begin() + row + n, w.begin());
    for (int j = 0; j < n; ++j) {
      const double q = std::clamp(std::nearbyint(w[j] * scale), double(-limit), double(limit)) / scale;
      const double error = (w[j] - q) / u[size_t(j) * n + j];
      for (int k = j + 1; k < n; ++k) w[k] -= error * u[size_t(j) * n + k];
      w[j] = q;
    }
    for (int j = 0; j < n; ++j) weights[row + j] = float(w[j]);
  }
}

}  // namespace Training
