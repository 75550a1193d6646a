// Weakened play: a skill level below 20 (or a target Elo) makes the main
// thread choose at random among its best lines, preferring worse moves the
// lower the level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types.h"
#include "search/search.h"

// xorshift64* generator.
class SkillRandom {
 public:
  explicit SkillRandom(uint64_t seed) : state(seed) {}
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
  }
  uint32_t draw32() { return uint32_t(next()); }

 private:
  uint64_t state;
};

class Skill {
 public:
  static constexpr int FullStrength = 20;

  // Level from "Skill Level", or from "UCI_Elo" when "UCI_LimitStrength" is on,
  // rounded at random with a generator seeded by the clock.
  Skill();
  // The same rounding of a fractional level with a given seed.
  Skill(double floatLevel, uint64_t seed);

  // The fractional level the options ask for.
  static double float_level(bool limitStrength, int elo, int skillLevel);

  bool enabled() const { return level < FullStrength; }
  bool time_to_pick(Depth depth) const { return depth == level + 1; }

  // Chooses among the first multiPV root moves of the main thread.
  Move pick_best(size_t multiPV);
  Move pick_best(const Search::RootMoves& rootMoves, size_t multiPV, SkillRandom& rng);

  int level;
  Move best = NoMove;
};
