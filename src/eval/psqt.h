// Material plus square bonus for every piece on every square, from White's view.
#pragma once

#include "core/types.h"

namespace PSQT {
extern Score psq[PieceCount][SquareCount];
void init();
}  // namespace PSQT
