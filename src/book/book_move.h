// The move the opening books, or else the experience book, give for the root.
#pragma once

#include "core/types.h"

class Position;

namespace Knowledge {

// With "OwnBook" on, the first book and then the second; when neither has a
// move, the experience book. NoMove when none of them plays. The caller asks
// only when the root has legal moves and the search is neither infinite nor
// a mate search; the position is restored.
Move book_move(Position& root);

}  // namespace Knowledge
