// Move generation in six kinds, writing into a caller-supplied array.
#pragma once

#include <algorithm>

#include "core/types.h"

class Position;

enum GenType : int {
  CaptureMoves,    // captures, en passant, queen promotions, checking knight promotions
  QuietMoves,      // non-captures, under-promotions (but checking knight ones), castling
  QuietChecks,     // non-capturing, non-promoting checks; side to move not in check
  CheckEvasions,   // side to move in check
  AllNonEvasions,  // every pseudo-legal move; side to move not in check
  LegalMoves       // every legal move
};

template <GenType T>
ExtMove* generate(const Position& pos, ExtMove* moveList);

// The legal moves of a position, as a small container.
template <GenType T>
struct MoveList {
  explicit MoveList(const Position& pos) : last(generate<T>(pos, moveList)) {}
  const ExtMove* begin() const { return moveList; }
  const ExtMove* end() const { return last; }
  size_t size() const { return size_t(last - moveList); }
  bool contains(Move move) const { return std::find(begin(), end(), move) != end(); }

 private:
  ExtMove moveList[MaxMoves], *last;
};
