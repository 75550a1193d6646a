// How a network's values compare with the classical evaluation and with the
// labels of a training-record file, on the positions the engine would hand to
// the network (no lopsided material, no bare endings) whose label lies within
// a bound. Prints the mean differences (a network that favours the side to
// move shows here), the root-mean-square differences and the slope of the
// network against the classical evaluation.
//
//   net_compare NET RECORDS [count] [label bound]     (defaults 30000, 400)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "common/cli_number.h"
#include "common/engine_tables.h"
#include "common/training_data.h"
#include "core/bitboard.h"
#include "core/position.h"
#include "eval/dispatch.h"
#include "eval/evaluate.h"
#include "eval/nnue/evaluate_nnue.h"

namespace {

struct Sums {
  long count = 0;
  double netMinusClassical = 0, netMinusLabel = 0, classicalMinusLabel = 0;
  double squaredNetClassical = 0, squaredNetLabel = 0, squaredClassicalLabel = 0;
  double classicalSquared = 0, classicalTimesNet = 0;
  std::vector<float> gaps;  // |net - classical|, for the tail of the differences

  void add(double classical, double net, double label) {
    ++count;
    netMinusClassical += net - classical, netMinusLabel += net - label, classicalMinusLabel += classical - label;
    squaredNetClassical += (net - classical) * (net - classical);
    squaredNetLabel += (net - label) * (net - label);
    squaredClassicalLabel += (classical - label) * (classical - label);
    classicalSquared += classical * classical, classicalTimesNet += classical * net;
    gaps.push_back(float(std::abs(net - classical)));
  }

  void print() const {
    const double n = double(count);
    std::printf("%ld positions\n", count);
    std::printf("mean      net-classical %7.1f  net-label %7.1f  classical-label %7.1f\n",
                netMinusClassical / n, netMinusLabel / n, classicalMinusLabel / n);
    std::printf("rms       net-classical %7.1f  net-label %7.1f  classical-label %7.1f\n",
                std::sqrt(squaredNetClassical / n), std::sqrt(squaredNetLabel / n),
                std::sqrt(squaredClassicalLabel / n));
    std::vector<float> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double q) { return sorted[size_t(q * double(sorted.size() - 1))]; };
    std::printf("|net-classical| median %.0f  90%% %.0f  99%% %.0f  99.9%% %.0f\n", at(0.5), at(0.9), at(0.99), at(0.999));
    std::printf("slope of the network against the classical evaluation %.3f\n", classicalTimesNet / classicalSquared);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: net_compare NET RECORDS [count] [label bound]\n");
    return 2;
  }
  long wanted = 30000;
  int labelBound = 400;
  if ((argc > 3 && (!parse_number(argv[3], wanted) || wanted < 1)) ||
      (argc > 4 && (!parse_number(argv[4], labelBound) || labelBound < 1))) {
    std::fprintf(stderr, "net_compare: count and label bound must be positive numbers\n");
    return 2;
  }

  EngineTables::init_positions();
  EngineTables::init_evaluation();
  std::ifstream net(argv[1], std::ios::binary);
  if (!Eval::NNUE::load_eval(argv[1], net)) {
    std::fprintf(stderr, "cannot load the network %s\n", argv[1]);
    return 1;
  }
  Eval::useNNUE = true;

  std::ifstream in(argv[2], std::ios::binary);
  Sums sums;
  Training::Record r;
  while (sums.count < wanted && in.read(reinterpret_cast<char*>(&r), sizeof r)) {
    if (!Training::plausible(r) || std::abs(r.score) > labelBound) continue;
    const std::string fen = Training::record_fen(r);
    if (!Position::valid_fen(fen)) continue;
    StateInfo st;
    Position pos;
    pos.set(fen, false, &st, nullptr);
    if (pos.checkers() || Eval::classical_only(pos)) continue;
    // Both values damped by the fifty-move counter, as the labels are.
    const double damping = std::max(0, 100 - pos.rule50_count()) / 100.0;
    sums.add(Eval::classical_value(pos) * damping, Eval::adjusted_network_value(pos) * damping, r.score);
  }
  if (!sums.count) {
    std::fprintf(stderr, "no usable positions in %s\n", argv[2]);
    return 1;
  }
  sums.print();
  return 0;
}
