// Learning from the result of a game: the engine follows the game it plays
// through the "position" commands, notes the move it chose in each of its
// positions, and when the game ends moves the stored values of those moves
// toward the result.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "core/types.h"
#include "experience/experience.h"

class Position;

namespace Experience {

// The figures of the rule (see experience_game.cpp).
constexpr Value ResultValue = 600;      // what a won game is worth
constexpr Value DecidedScore = 400;     // a last score at least this far from 0 decides the game
constexpr double LastMoveWeight = 0.5;  // at most 1/2
constexpr double Discount = 0.9;        // per move of the engine's, back from its last

// How the last position of a line stands on the board.
enum class BoardResult { Open, Mated, Drawn };

// The line of one "position" command: the adjusted key of every position, the
// set-up one first, the moves between them and how the last one stands.
struct GameLine {
  std::vector<Key> keys;
  std::vector<Move> moves;
  BoardResult board = BoardResult::Open;
  Color lastSide = White;

  void start(const Position& pos);
  void extend(Move m, const Position& after);
  // Judges the last position; rawKeys are the unadjusted keys of the line's
  // positions, for the threefold repetition.
  void close(const Position& last, const std::vector<Key>& rawKeys);
};

// A search whose move the engine played: its root position's adjusted key and
// side to move, the move, its score (from that side's view) and the depth.
struct GameSearch {
  Key key;
  Color side;
  Move move;
  Value score;
  Depth depth;
};

// The engine's searches that lie on a line, in the order of the game: each
// root position with the move the line goes on with, and the last position
// when the latest search was of it (the engine's own last move). A position
// and move met twice (a repetition) counts once, where it was met last.
std::vector<GameSearch> searches_on_line(const GameLine& line, const std::vector<GameSearch>& searches);

// The result for White (+1, 0 or -1): what the board says of the line's last
// position, else the engine's own last score when it is decided either way,
// else a draw. None when the engine made no search on the line.
std::optional<int> game_result(const GameLine& line, const std::vector<GameSearch>& onLine);

// Where the game was decided: the index of the first of the searches on
// the line from which the engine's score stayed at DecidedScore or beyond
// in the direction of the result (for White: +1, 0 or -1); the number of
// searches when there is none, as for a draw.
size_t decided_at(const std::vector<GameSearch>& onLine, int whiteResult);

// The records that move the stored values of the game's moves toward the
// result (see the rule in the source), one per move whose value may change.
std::vector<ExpEntry> result_entries(const std::vector<GameSearch>& onLine, int whiteResult,
                                     const ExperienceData& store);

// The game being played. The command loop sets its line at every "position"
// command and ends it; the main search thread adds its searches.
class GameRecord {
 public:
  // The line replaces the previous one; a line from another set-up position
  // starts another game, forgetting the searches made so far.
  void follow(GameLine line);
  void add(const GameSearch& s);
  // Hands over the line and the searches on it and starts a new game.
  GameLine take(std::vector<GameSearch>& onLine);

 private:
  std::mutex mutex;
  GameLine line;
  std::vector<GameSearch> searches;
};

extern GameRecord currentGame;

// Whether a finished search may be noted for learning from the game's
// result: the option is on, the store is in use and may be written, and the
// game is neither Chess960 nor played at a limited strength.
bool learns_from_results(const Position& root, bool limitStrength);

// What learning from results knows of a move at the root: its stored value,
// which the results of earlier games have moved, and the depth it was
// searched to. None without a record that may be saved, or for a proven value
// (a mate or tablebase result), which is a search's and is not learnt.
struct LearntValue {
  Value value;
  Depth depth;
};
std::optional<LearntValue> learnt_value(const ExperienceData& store, Key key, Move m);

// Ends the game: with learning from results on, saves what the searches of
// the game collected, then appends the records that move the game's values
// toward its result, both linked into the store at once. Called only while
// no search runs.
void end_game();

}  // namespace Experience
