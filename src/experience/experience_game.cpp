// Learning from the result of a game.
//
// The rule: a game's result z is +ResultValue for a win, 0 for a draw and
// -ResultValue for a loss, from the side to move of each position. The
// engine's moves of the game, counted back from the one that decided it
// (k = 0 for that move and every later one), have their values v moved
// toward z by the weight w = LastMoveWeight x Discount^k:
//     v' = v + w (z - v).
// A won or lost game is decided at the first of the engine's moves from
// which its score stayed at DecidedScore or beyond in the result's
// direction; a game it never saw so (and a draw) at its last move. So a
// long lost ending teaches the moves that led into it, not only its own.
// A discounted update in the manner of temporal-difference learning: the
// positions nearest the decision learn most, and what they learn reaches
// the earlier ones in later games, through the searches that meet them. A won
// game never lowers a value and a lost one never raises it (a value already
// beyond z stays), and proven values (mates, tablebase results) stay too.
// The record goes through the normal append path at the stored depth, where
// loading averages equal depths, so its value v + 2w (z - v) makes the
// average v'; with w at most 1/2 it lies between v and z. A move without a
// stored value starts from its search's score and depth and takes v' as it
// is.
#include "experience/experience_game.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/movegen.h"
#include "core/position.h"

namespace Experience {

GameRecord currentGame;

namespace {

constexpr size_t MaxSearches = 1024;  // searches kept per game

bool proven(Value v) { return std::abs(v) >= TablebaseWinBound; }

}  // namespace

void GameLine::start(const Position& pos) {
  keys.assign(1, pos.hash_key());
  moves.clear();
}

void GameLine::extend(Move m, const Position& after) {
  moves.push_back(m);
  keys.push_back(after.hash_key());
}

void GameLine::close(const Position& last, const std::vector<Key>& rawKeys) {
  lastSide = last.side_to_move();
  const bool noMoves = MoveList<LegalMoves>(last).size() == 0;
  size_t repeats = 0;
  for (Key k : rawKeys) repeats += k == last.key();
  if (noMoves)
    board = last.checkers() ? BoardResult::Mated : BoardResult::Drawn;
  else if (last.rule50_count() >= 100 || repeats >= 3)
    board = BoardResult::Drawn;
  else
    board = BoardResult::Open;
}

std::vector<GameSearch> searches_on_line(const GameLine& line, const std::vector<GameSearch>& searches) {
  std::vector<GameSearch> out;
  for (size_t i = 0; i < line.keys.size(); ++i) {
    // A position with the move the line goes on with; the last position
    // only when the engine's latest search was of it, its own last move.
    const GameSearch* last = nullptr;
    if (i < line.moves.size()) {
      for (const GameSearch& s : searches)
        if (s.key == line.keys[i] && s.move == line.moves[i]) last = &s;
    } else if (!searches.empty() && searches.back().key == line.keys[i])
      last = &searches.back();
    if (!last) continue;
    for (auto it = out.begin(); it != out.end(); ++it)
      if (it->key == last->key && it->move == last->move) {
        out.erase(it);
        break;
      }
    out.push_back(*last);
  }
  return out;
}

std::optional<int> game_result(const GameLine& line, const std::vector<GameSearch>& onLine) {
  if (line.board == BoardResult::Mated) return line.lastSide == White ? -1 : 1;
  if (line.board == BoardResult::Drawn) return 0;
  if (onLine.empty()) return std::nullopt;
  const GameSearch& last = onLine.back();
  const int forSide = last.score >= DecidedScore ? 1 : last.score <= -DecidedScore ? -1 : 0;
  return last.side == White ? forSide : -forSide;
}

size_t decided_at(const std::vector<GameSearch>& onLine, int whiteResult) {
  size_t at = onLine.size();
  if (!whiteResult) return at;
  while (at > 0) {
    const GameSearch& s = onLine[at - 1];
    const int forSide = s.side == White ? whiteResult : -whiteResult;
    if (forSide * s.score < DecidedScore) break;
    --at;
  }
  return at;
}

std::vector<ExpEntry> result_entries(const std::vector<GameSearch>& onLine, int whiteResult,
                                     const ExperienceData& store) {
  std::vector<ExpEntry> out;
  const size_t n = onLine.size();
  // The discount counts back from the move that decided the game, the moves
  // after it weighing as much as that one.
  const size_t decisive = std::min(decided_at(onLine, whiteResult), n - 1);
  for (size_t i = 0; i < n; ++i) {
    const GameSearch& s = onLine[i];
    const double w = LastMoveWeight * std::pow(Discount, double(decisive - std::min(i, decisive)));
    const Value z = (s.side == White ? whiteResult : -whiteResult) * ResultValue;

    const ExpEntryEx* stored = store.find(s.key, s.move);
    const Value v = stored ? stored->value : s.score;
    const Depth d = stored ? stored->depth : s.depth;
    if (d < MinSavedDepth || proven(v) || (z && (z - v) * z <= 0)) continue;

    const Value step = Value(std::lround((stored ? 2 * w : w) * double(z - v)));
    if (step) out.emplace_back(s.key, s.move, v + step, d);
  }
  return out;
}

void GameRecord::follow(GameLine next) {
  if (next.keys.empty()) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (line.keys.empty() || line.keys[0] != next.keys[0]) searches.clear();
  line = std::move(next);
}

void GameRecord::add(const GameSearch& s) {
  std::lock_guard<std::mutex> lock(mutex);
  // A long analysis without a game's end keeps only what lies on the line.
  if (searches.size() >= MaxSearches) searches = searches_on_line(line, searches);
  if (searches.size() < MaxSearches) searches.push_back(s);
}

GameLine GameRecord::take(std::vector<GameSearch>& onLine) {
  std::lock_guard<std::mutex> lock(mutex);
  onLine = searches_on_line(line, searches);
  searches.clear();
  return std::exchange(line, GameLine{});
}

bool learns_from_results(const Position& root, bool limitStrength) {
  return settings.learnFromResults && experienceEnabled && currentExperience && !settings.readOnly &&
         !root.is_chess960() && !limitStrength;
}

std::optional<LearntValue> learnt_value(const ExperienceData& store, Key key, Move m) {
  const ExpEntryEx* e = store.find(key, m);
  if (!e || e->depth < MinSavedDepth || proven(e->value)) return std::nullopt;
  return LearntValue{e->value, e->depth};
}

void end_game() {
  std::vector<GameSearch> onLine;
  const GameLine line = currentGame.take(onLine);
  if (!settings.learnFromResults || !experienceEnabled || !currentExperience || settings.readOnly) return;
  const std::optional<int> result = game_result(line, onLine);
  if (!result) return;

  save();  // the game's own searches first: the update starts from them
  currentExperience->await_loading();
  for (const ExpEntry& e : result_entries(onLine, *result, *currentExperience))
    currentExperience->add_pv_experience(e.key, Move(e.move), e.value, e.depth);
  save();
}

}  // namespace Experience
