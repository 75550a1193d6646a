// Material plus square bonus for every piece on every square, from White's view.
#pragma once

#include "core/piece_square.h"

namespace PSQT {
// Fills the board's table (core/piece_square.h) once at start-up.
void init();
}  // namespace PSQT
