// Win/draw table for king and pawn against king, built at start-up by
// retrograde analysis.
#pragma once

#include "core/types.h"

namespace Bitbases {

// Number of positions the table covers: side to move, both kings, and the
// pawn on files A-D, ranks 2-7.
constexpr int KPKIndexCount = 2 * 24 * 64 * 64;

void init();

// True when the side with the pawn wins. The strong side must already be
// normalised to White with its pawn on files A-D.
bool probe(Square whiteKing, Square whitePawn, Square blackKing, Color sideToMove);

}  // namespace Bitbases
