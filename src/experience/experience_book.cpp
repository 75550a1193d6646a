// Playing remembered moves at the root. Each stored move of the root position
// is judged by the remembered continuation it leads to (always the best-scored
// move of every following position), later plies weighing more.
#include <algorithm>
#include <array>
#include <random>

#include "base/platform.h"
#include "base/print_line.h"
#include "core/movegen.h"
#include "core/position.h"
#include "experience/experience.h"
#include "experience/experience_learning.h"

#include "core/notation.h"

namespace UCI {
std::string value(Value v);
}  // namespace UCI

namespace Experience {

namespace {

constexpr int MaxLinePlies = 8;
constexpr int QualityOffset = 14;    // keeps the weakest candidate's figure positive
constexpr int FilterMargin = 41;     // a continuation this much worse than the move's own value
constexpr Value NoLineValue = NoValue;

// The seed is the steady clock's milliseconds; the generator maps a seed
// of 0 modulo its modulus to 1 by itself.
std::minstd_rand& random_engine() {
  static std::minstd_rand engine(uint32_t(Platform::monotonic_ms()));
  return engine;
}

// The weighted value of the continuation that starts with root entry e0, from
// the root side's view; false when it ends in a draw or is empty.
bool line_value(Position& pos, const ExperienceData& store, const ExpEntryEx* e0, Value& result) {
  const Color us = pos.side_to_move();
  std::array<StateInfo, MaxLinePlies> states;
  std::array<Move, MaxLinePlies> line;
  int length = 0;
  int64_t weighted = 0, weights = 0;
  bool drawStop = false;

  for (const ExpEntryEx* e = e0; e && e->depth >= MinSavedDepth && length < MaxLinePlies;) {
    const Move m = Move(e->move);
    // A damaged file or a key collision may offer a move that is not legal here.
    if (!MoveList<LegalMoves>(pos).contains(m)) break;
    const int32_t w = int32_t(int64_t(e->depth) * (length + 1));
    const int32_t wv = int32_t(int64_t(w) * e->value);
    weights += w;
    weighted += pos.side_to_move() == us ? wv : -int64_t(wv);
    pos.do_move(m, states[length], pos.gives_check(m));
    line[length++] = m;
    if (pos.is_draw(pos.game_ply())) {
      drawStop = true;
      break;
    }
    e = store.find(pos.hash_key());
  }

  const bool empty = length == 0;
  while (length > 0) pos.undo_move(line[--length]);
  if (drawStop || empty || weights == 0) return false;
  result = Value(weighted / weights);
  return true;
}

}  // namespace

std::vector<BookCandidate> book_candidates(Position& pos, const ExperienceData& store) {
  std::vector<BookCandidate> candidates;
  Value m0 = NoLineValue;
  for (const ExpEntryEx* e0 = store.find(pos.hash_key()); e0; e0 = e0->next) {
    Value v;
    if (line_value(pos, store, e0, v)) {
      candidates.push_back({e0, v, 0});
      m0 = std::min(m0, v);
    }
  }
  for (BookCandidate& c : candidates)
    c.quality = int64_t(c.entry->depth) * (int64_t(c.lineValue) - m0 + QualityOffset);

  std::erase_if(candidates, [](const BookCandidate& c) {
    return int64_t(c.lineValue) + FilterMargin < c.entry->value;
  });
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const BookCandidate& a, const BookCandidate& b) { return a.quality > b.quality; });
  return candidates;
}

Move probe_book(Position& pos, bool bestMove, int maxMoves) {
  if (!experienceEnabled || !currentExperience || pos.game_ply() / 2 >= maxMoves) return NoMove;
  const std::vector<BookCandidate> candidates = book_candidates(pos, *currentExperience);

  // Shown worst first, so the move played is the last line.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    const std::string d = std::to_string(it->entry->depth);
    Knowledge::print_line("info depth " + d + " seldepth " + d + " multipv 1 score " +
                          UCI::value(it->entry->value) + " nodes 0 nps 0 tbhits 0 time 0 pv " +
                          UCI::move(Move(it->entry->move), pos.is_chess960()));
  }

  if (candidates.empty()) return NoMove;
  if (bestMove || candidates.size() < 2) return Move(candidates[0].entry->move);
  return Move(candidates[random_engine()() % 2 == 0 ? 0 : 1].entry->move);
}

Move probe_book(Position& pos) {
  if (!settings.book) return NoMove;
  return probe_book(pos, settings.bookBestMove, settings.bookMaxMoves);
}

}  // namespace Experience
