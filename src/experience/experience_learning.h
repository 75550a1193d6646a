// What the main search thread does with the experience store around a
// search: play a remembered move instead of searching, and learn from the
// result afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

class ExperienceData;
class Position;
struct ExpEntryEx;

namespace Experience {

// A stored root move worth playing: the weighted value of its remembered
// continuation (from the root side's view) and its ranking figure.
struct BookCandidate {
  const ExpEntryEx* entry;
  Value lineValue;
  int64_t quality;
};

// The candidates of the root position, best first; continuations that end in
// a draw, and moves whose continuation falls well short of their own value,
// are left out. The position is restored.
std::vector<BookCandidate> book_candidates(Position& pos, const ExperienceData& store);

// A move remembered for the root position, chosen by following each stored
// move's best remembered continuation; NoMove when there is none. The
// position is restored before returning.
Move probe_book(Position& pos, bool bestMove, int maxMoves);
// The same, when "Experience Book" is on, with its options.
Move probe_book(Position& pos);

// What one search thread ended with: the first move of its first root move,
// that move's score and the depth of its last completed iteration.
struct ThreadOutcome {
  Move move;
  Value score;
  Depth depth;
};

// Collects the best thread's result and the other threads' preferences as
// new entries; saves and pauses learning when the game looks decided.
// `root` is the root position the threads searched.
void learn(const Position& root, const std::vector<ThreadOutcome>& outcomes, size_t best, bool readOnly,
           bool limitStrength);

}  // namespace Experience

namespace Utility {
// Whether a game looks decided enough that learning may stop for it.
bool is_game_decided(const Position& pos, Value v);
}  // namespace Utility
