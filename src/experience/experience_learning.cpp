// Learning from finished searches.
#include <cstdlib>
#include <map>

#include "core/position.h"
#include "experience/experience.h"
#include "experience/experience_learning.h"

namespace Experience {

namespace {

constexpr Depth MinLearnDepth = 4;

struct UniqueMoveInfo {
  Move move;
  Depth depth;
  int32_t scoreSum;
  int32_t count;
};

}  // namespace

void learn(const Position& root, const std::vector<ThreadOutcome>& outcomes, size_t best, bool readOnly,
           bool limitStrength) {
  if (best >= outcomes.size()) return;
  const ThreadOutcome& b = outcomes[best];
  if (learningPaused || root.is_chess960() || readOnly || limitStrength || b.depth < MinLearnDepth) return;

  const Key key = root.hash_key();
  if (currentExperience) currentExperience->add_pv_experience(key, b.move, b.score, b.depth);

  // The moves other threads preferred, each at the deepest depth reached.
  std::map<Move, UniqueMoveInfo> others;
  for (const ThreadOutcome& t : outcomes) {
    if (t.move == b.move) continue;
    auto [it, inserted] = others.try_emplace(t.move, UniqueMoveInfo{t.move, t.depth, t.score, 1});
    UniqueMoveInfo& u = it->second;
    if (inserted) continue;
    if (t.depth > u.depth)
      u = {t.move, t.depth, t.score, 1};
    else if (t.depth == u.depth) {
      u.scoreSum += t.score;
      u.count += 1;
    }
  }
  for (const auto& [move, u] : others)
    if (currentExperience) currentExperience->add_multipv_experience(key, move, u.scoreSum / u.count, u.depth);

  if (Utility::is_game_decided(root, b.score)) {
    save(readOnly);
    learningPaused = true;
  }
}

}  // namespace Experience

namespace Utility {

// A long game, a large score or few pieces left: the rest of the game
// teaches little that is worth remembering.
bool is_game_decided(const Position& pos, Value v) {
  constexpr int FewPieces = 9;          // kings and pawns included
  constexpr int VeryLongGamePly = 200;
  constexpr int LongGamePly = 120;
  constexpr Value DecisiveValue = 520;
  constexpr Value ClearEdgeValue = 51;

  const int ply = pos.game_ply();
  const bool fewPieces = popcount(pos.pieces()) < FewPieces;
  if (ply > VeryLongGamePly) return true;
  if (v == NoValue) return fewPieces;
  if (std::abs(v) > DecisiveValue) return true;
  if (v > ClearEdgeValue) return fewPieces;
  if (ply > LongGamePly) return true;
  return fewPieces;
}

}  // namespace Utility
