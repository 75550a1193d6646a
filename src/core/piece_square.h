// The material-and-placement score of every piece on every square, from
// White's view. The position keeps the sum of its pieces' entries up to date;
// the evaluation fills the table once at start-up (PSQT::init, eval/psqt.h).
#pragma once

#include "core/types.h"

namespace PSQT {
extern Score psq[PieceCount][SquareCount];
}  // namespace PSQT
