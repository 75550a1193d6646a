// Text of squares and moves in the protocol's coordinate notation, and of
// scores as the protocol shows them (used by perft, the display, the search,
// the experience book and the interface).
#pragma once

#include <string>

#include "core/types.h"

class Position;

namespace UCI {
std::string square(Square s);
std::string move(Move m, bool chess960);
// The legal move of pos written as text, or NoMove.
Move to_move(const Position& pos, std::string text);

// "cp N" in centipawns of 208 internal units, or "mate N" in moves (negative when mated).
std::string value(Value v);
// Expected win rate in per mille for the side whose value v is, at game ply `ply`.
int win_rate_model(Value v, int ply);
// " wdl W D L".
std::string wdl(Value v, int ply);
}  // namespace UCI
