// Text of scores, moves and "info" lines as the protocol shows them.
#pragma once

#include <string>

#include "core/types.h"

class Position;

namespace UCI {

// "cp N" in centipawns of 208 internal units, or "mate N" in moves (negative when mated).
std::string value(Value v);
// Expected win rate in per mille for the side whose value v is, at game ply `ply`.
int win_rate_model(Value v, int ply);
// " wdl W D L".
std::string wdl(Value v, int ply);

// One "info" line per principal variation of the thread that owns pos,
// separated (not ended) by newlines.
std::string pv(const Position& pos, Depth depth, Value alpha, Value beta);

}  // namespace UCI
