/*
 * Tests how a playing strength becomes a level and how that level weakens the chosen move.
 * Skill::float_level turns a whole level or a rating into a number, the Skill constructor rounds
 * it with a seeded draw, and pick_best chooses among scored root moves with a generator passed in
 * by the caller. Seeds are fixed, so a failure repeats exactly.
 */
#include "search/skill.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(SkillLevel, FullStrengthIsNotWeakened) {
  const Skill skill(Skill::float_level(false, 2850, 20), 12345);
  EXPECT_EQ(skill.level, 20);
  EXPECT_FALSE(skill.enabled());
}

TEST(SkillLevel, WholeLevelsPickAfterTheNextIteration) {
  for (int level : {0, 7, 19}) {
    const Skill skill(Skill::float_level(false, 1350, level), 987654321);
    EXPECT_EQ(skill.level, level);
    EXPECT_TRUE(skill.enabled());
    EXPECT_TRUE(skill.time_to_pick(level + 1));
    EXPECT_FALSE(skill.time_to_pick(level));
  }
}

TEST(SkillLevel, EloMapsOntoFractionalLevels) {
  EXPECT_NEAR(Skill::float_level(true, 1350, 20), 0.0096, 0.0005);
  EXPECT_NEAR(Skill::float_level(true, 2000, 20), 6.56, 0.01);
  EXPECT_NEAR(Skill::float_level(true, 2850, 20), 18.46, 0.01);
  // Below the model's origin the level stays at 0 rather than turning undefined.
  EXPECT_EQ(Skill::float_level(true, 1000, 20), 0.0);
}

TEST(SkillLevel, FractionRoundsUpWithItsOwnProbability) {
  const double floatLevel = Skill::float_level(true, 1350, 20);
  int roundedUp = 0;
  constexpr int Seeds = 100000;
  for (uint64_t seed = 1; seed <= Seeds; ++seed) {
    const Skill skill(floatLevel, seed);
    // The same seed replays the constructor's draw. With a level near 0.0096 the product is about
    // 9.8, so remainders 0 to 9 round up: 10 in 1024.
    SkillRandom rng(seed);
    const bool up = (floatLevel * 1024) > (rng.draw32() % 1024);
    ASSERT_EQ(skill.level, up ? 1 : 0) << "seed " << seed;
    roundedUp += up;
  }
  EXPECT_GT(roundedUp, Seeds / 200);  // about 1 % of searches play at level 1
  EXPECT_LT(roundedUp, Seeds * 3 / 200);
}

TEST(SkillRandom, IsXorshiftStar) {
  SkillRandom rng(1);
  uint64_t s = 1;
  s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
  EXPECT_EQ(rng.next(), s * 2685821657736338717ULL);
}

// Gives each score its own move, counted up from Move(1), so the returned move tells which line
// was picked.
Search::RootMoves root_moves(std::initializer_list<Value> scores) {
  Search::RootMoves rms;
  int sq = 0;
  for (Value v : scores) {
    rms.emplace_back(Move(++sq));
    rms.back().score = v;
  }
  return rms;
}

TEST(PickBest, OneLineGivesThatMove) {
  Skill skill(0.0, 1);
  SkillRandom rng(42);
  const auto rms = root_moves({-300});
  EXPECT_EQ(skill.pick_best(rms, 1, rng), rms[0].line[0]);
  EXPECT_EQ(skill.best, rms[0].line[0]);
}

TEST(PickBest, NoLinesKeepsThePreviousChoice) {
  Skill skill(0.0, 1);
  SkillRandom rng(42);
  EXPECT_EQ(skill.pick_best({}, 0, rng), NoMove);
}

TEST(PickBest, EqualLinesGoToTheLastOne) {
  Skill skill(5.0, 1);
  SkillRandom rng(42);
  const auto rms = root_moves({40, 40, 40, 40});
  EXPECT_EQ(skill.pick_best(rms, 4, rng), rms[3].line[0]);
}

TEST(PickBest, LowLevelsPlayWorseMovesHighLevelsAvoidBlunders) {
  const auto close = root_moves({100, 60, 20, -20});
  const auto blunders = root_moves({100, -1000, -1100, -1200});
  SkillRandom rng(2024);
  std::map<Move, int> weak;
  for (int i = 0; i < 2000; ++i) {
    Skill beginner(0.0, 1);
    ++weak[beginner.pick_best(close, 4, rng)];
    Skill expert(19.0, 1);
    ASSERT_EQ(expert.pick_best(blunders, 4, rng), blunders[0].line[0]);
  }
  for (const auto& rm : close) EXPECT_GT(weak[rm.line[0]], 0) << "line " << rm.line[0];
}

}  // namespace
