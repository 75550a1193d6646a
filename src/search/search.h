// Search limits and root moves: what "go" asks for and what each thread
// keeps about the moves at the root.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "search/history.h"

class Position;

namespace Search {

// A node of the principal-variation search: PrincipalNode may have a wide
// window and lie on the principal variation, ScoutNode has a null window.
enum NodeType : int { ScoutNode = 0, PrincipalNode = 1 };

// One record per ply of a search. A node reads the records below it (the
// moves that led to it) and prepares some fields of the two above it.
struct Stack {
  Move* pvLine;               // where the node builds its principal variation; null when none is kept
  FollowupHistory* followup;  // table chosen by the move made at this ply
  int ply;
  Move playedMove;   // NullMove during a null-move search
  Move skippedMove;  // move excluded from this node's search
  Move killers[2];
  Value staticValue;  // NoValue when in check
  int historyScore;   // history sum of the move being searched
  int movesTried;
  bool inCheck;
  bool onPvPath;
  bool ttFound;
};

// One legal move at the root, with the result of its latest search.
struct RootMove {
  explicit RootMove(Move m) : line(1, m) {}
  bool extract_ponder_from_tt(Position& pos);
  bool operator==(Move m) const { return line[0] == m; }
  // Best first: higher score, then higher score of the previous iteration.
  bool operator<(const RootMove& other) const {
    return other.score != score ? other.score < score : other.priorScore < priorScore;
  }

  Value score = -InfiniteValue;
  Value priorScore = -InfiniteValue;
  int selectiveDepth = 0;
  int tablebaseRank = 0;
  Value tablebaseScore = -InfiniteValue;
  std::vector<Move> line;
};

using RootMoves = std::vector<RootMove>;

// What "go" asks for. Every field is zero unless the command named it.
struct LimitsType {
  bool uses_clock() const { return time[White] || time[Black]; }

  std::vector<Move> searchmoves;
  int64_t time[ColorCount] = {0, 0};
  int64_t inc[ColorCount] = {0, 0};
  int64_t nodesPerMs = 0;
  int64_t movetime = 0;
  int64_t startTime = 0;
  int movestogo = 0;
  int depth = 0;
  int mate = 0;
  int perft = 0;
  int infinite = 0;
  int64_t nodes = 0;
};

extern LimitsType Limits;

// Fills the late-move reduction table for the current number of threads.
void init();
// Forgets everything learnt: table, histories, and reloads the knowledge files.
void clear();

}  // namespace Search
