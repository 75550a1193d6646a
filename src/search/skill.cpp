/*
 * Turns the strength settings into a whole level, then lets that level blur the choice among the
 * best root lines. The fractional level is rounded once, at construction; pick_best keeps its
 * choice in best.
 */
#include "search/skill.h"

#include <algorithm>
#include <cmath>

#include "search/settings.h"
#include "search/thread.h"
#include "search/timeman.h"

namespace {
constexpr double EloBase = 1346.6, EloPerLevel = 143.4, EloExponent = 1 / 0.806;
}

double Skill::float_level(bool limitStrength, int elo, int skillLevel) {
  if (!limitStrength) return skillLevel;
  // Elo 1490 gives exactly level 1; the floor at 0 keeps pow from returning NaN for a lower Elo.
  const double x = std::pow(std::max(0.0, (elo - EloBase) / EloPerLevel), EloExponent);
  return std::clamp(x, 0.0, double(FullStrength));
}

Skill::Skill(double floatLevel, uint64_t seed) {
  SkillRandom rng(seed);
  const uint32_t r = rng.draw32();
  const int whole = int(floatLevel);
  // Level 7.25 becomes 8 for 256 of the 1024 remainders, else 7; a whole level never moves.
  level = (floatLevel - whole) * 1024 > r % 1024 ? whole + 1 : whole;
}

Skill::Skill()
    : Skill(float_level(Search::settings.limitStrength, Search::settings.elo, Search::settings.skillLevel),
            uint64_t(now())) {}

Move Skill::pick_best(size_t multiPV) {
  static SkillRandom rng{uint64_t(now())};  // one sequence for the whole process
  return pick_best(Threads.main()->rootMoveList, multiPV, rng);
}

Move Skill::pick_best(const Search::RootMoves& rootMoves, size_t multiPV, SkillRandom& rng) {
  // With no lines, the earlier choice stands and multiPV - 1 cannot wrap.
  if (multiPV == 0) return best;

  const Value top = rootMoves[0].score;
  const int delta = std::min(top - rootMoves[multiPV - 1].score, PawnValueMg);
  // Runs from 120 at level 0 to 80 at level 20, so the modulo below never divides by zero.
  const int weakness = 120 - 2 * level;
  int maxScore = -InfiniteValue;

  // Each line gets a bonus that grows with its deficit and a random share of
  // the spread; the line with the best score plus bonus wins.
  for (size_t i = 0; i < multiPV; ++i) {
    const uint32_t r = rng.draw32();
    const int push = (weakness * (top - rootMoves[i].score) + delta * int(r % weakness)) / 128;
    if (rootMoves[i].score + push >= maxScore) {
      maxScore = rootMoves[i].score + push;
      best = rootMoves[i].line[0];
    }
  }
  return best;
}
