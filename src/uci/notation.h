// Text of squares and moves in the protocol's coordinate notation.
#pragma once

#include <string>

#include "core/types.h"

class Position;

namespace UCI {
std::string square(Square s);
std::string move(Move m, bool chess960);
// The legal move of pos written as text, or NoMove.
Move to_move(const Position& pos, std::string text);
}  // namespace UCI
