// The engine's tables a tool makes before it sets up or evaluates a
// position, in the order the engine itself makes them.
#pragma once

#include "core/bitboard.h"
#include "core/position.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/psqt.h"

namespace EngineTables {

// Squares, attacks, hash keys and piece-square values: enough for positions
// and moves.
inline void init_positions() {
  PSQT::init();
  Bitboards::init();
  Position::init();
}

// The endgame bitbases and specialised endgames the classical evaluation
// reads besides.
inline void init_evaluation() {
  Bitbases::init();
  Endgames::init();
}

}  // namespace EngineTables
