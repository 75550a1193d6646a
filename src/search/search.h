// Search limits and root moves: what "go" asks for and what each thread
// keeps about the moves at the root.
#pragma once

#include <cstdint>
#include <vector>

#include "core/root_move.h"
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
  // The static evaluation a parent computed right after its move, with the
  // node count and key it belongs to (see prepare_child).
  Value preparedValue;
  uint64_t preparedAt;
  Key preparedKey;
};

// The best move's reply from the table, appended to its line when the line
// has none; false when there is none to be had.
bool extract_ponder_from_tt(RootMove& rm, Position& pos);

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

// The limits of the running search, owned here: written by the command loop
// at "go" before any search thread starts, then only read.
extern LimitsType Limits;

// Fills the late-move reduction table for the current number of threads.
void init();
// Forgets what the search learnt: the table, the histories and the node
// budget. The whole new-game reset is UCI::new_game (uci/uci.h).
void clear();

}  // namespace Search
