// The closing lines of a match, in the shared match runner's words and
// figures, so that the scripts reading its logs (sprt.awk, gate_result.awk,
// match_faults.awk) read these too:
//   Score of A vs B: W - L - D  [0.578] 200
//   Elo difference: 54.5 +/- 38.2, LOS: 99.7 %, DrawRatio: 32.5 %
//   Ptnml(0-2): [5, 18, 40, 26, 11]
//   A: time losses 0, illegal moves 0, crashes 0, no answer 0
// The margin comes from the spread of the colour-swapped pairs' scores when
// every game was paired, else from the single games' results.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace MatchSummary {

// Faults of one engine over a match.
struct Faults {
  int timeLosses = 0, illegalMoves = 0, crashes = 0, noAnswers = 0;
  bool any() const { return timeLosses || illegalMoves || crashes || noAnswers; }
};

// Results from the first engine's view; pairs[k] counts the pairs in which it
// scored k half points.
struct Tally {
  int wins = 0, losses = 0, draws = 0;
  int pairs[5] = {};
  int games() const { return wins + losses + draws; }
  int pair_count() const { return pairs[0] + pairs[1] + pairs[2] + pairs[3] + pairs[4]; }
};

// x with `digits` decimals as the runner writes numbers: halves round away
// from zero, decided on the exact value the double holds, a minus sign for
// any value below zero (so -0.04 is "-0.0", but -0 is "0.0"), and
// "Infinity", "-Infinity" or "NaN" for what is no finite number.
inline std::string fixed(double x, int digits) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  char exact[400];
  std::snprintf(exact, sizeof exact, "%.60f", std::fabs(x));  // every digit the double holds, and zeros
  std::string s = exact;
  const size_t point = s.find('.');
  std::string kept = s.substr(0, point) + s.substr(point + 1, size_t(digits));
  if (s[point + 1 + size_t(digits)] >= '5') {
    size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) kept.insert(kept.begin(), '1');
    else ++kept[i - 1];
  }
  const size_t whole = kept.size() - size_t(digits);
  return (x < 0 ? "-" : "") + kept.substr(0, whole) + (digits ? "." + kept.substr(whole) : "");
}

inline double elo_of_score(double p) {
  if (p <= 0 || p >= 1) return p <= 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return -400 * std::log10(1 / p - 1);
}

// The Abramowitz-Stegun approximation of erf, as the runner computes it.
inline double erf_approx(double x) {
  const double t = 1 / (1 + 0.3275911 * std::fabs(x));
  const double y =
      1 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t *
              std::exp(-x * x);
  return x >= 0 ? y : -y;
}

inline std::string lines(const std::string& first, const std::string& second, const Tally& t,
                         const Faults& firstFaults, const Faults& secondFaults) {
  const int n = t.games();
  const double score = (t.wins + t.draws / 2.0) / std::max(1, n);
  double variance;
  const int pairCount = t.pair_count();
  if (pairCount > 1 && pairCount * 2 == n) {
    double mean = 0;
    for (int k = 0; k < 5; ++k) mean += t.pairs[k] * (k / 4.0);
    mean /= pairCount;
    variance = 0;
    for (int k = 0; k < 5; ++k) variance += t.pairs[k] * (k / 4.0 - mean) * (k / 4.0 - mean);
    variance = variance / pairCount / pairCount;
  } else {
    const double pw = double(t.wins) / n, pd = double(t.draws) / n, pl = double(t.losses) / n;
    variance = (pw * (1 - score) * (1 - score) + pd * (0.5 - score) * (0.5 - score) + pl * score * score) / n;
  }
  const double sd = std::sqrt(variance);
  const double elo = elo_of_score(score);
  const double lo = elo_of_score(score - 1.959964 * sd), hi = elo_of_score(score + 1.959964 * sd);
  const double los = 100 * 0.5 * (1 + erf_approx((score - 0.5) / (std::sqrt(2.0) * (sd != 0 ? sd : 1e-9))));
  std::string s = "Score of " + first + " vs " + second + ": " + std::to_string(t.wins) + " - " +
                  std::to_string(t.losses) + " - " + std::to_string(t.draws) + "  [" + fixed(score, 3) + "] " +
                  std::to_string(n) + "\n";
  s += "Elo difference: " + fixed(elo, 1) + " +/- " + fixed((hi - lo) / 2, 1) + ", LOS: " + fixed(los, 1) +
       " %, DrawRatio: " + fixed(100.0 * t.draws / std::max(1, n), 1) + " %\n";
  if (pairCount) {
    s += "Ptnml(0-2): [";
    for (int k = 0; k < 5; ++k) s += (k ? ", " : "") + std::to_string(t.pairs[k]);
    s += "]\n";
  }
  for (const auto& [name, f] : {std::pair{first, firstFaults}, std::pair{second, secondFaults}})
    s += name + ": time losses " + std::to_string(f.timeLosses) + ", illegal moves " + std::to_string(f.illegalMoves) +
         ", crashes " + std::to_string(f.crashes) + ", no answer " + std::to_string(f.noAnswers) + "\n";
  return s;
}

}  // namespace MatchSummary
