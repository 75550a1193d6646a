// The Polyglot book hash: 781 fixed keys shared by every Polyglot book.
#pragma once

#include "core/types.h"

namespace Polyglot {

constexpr int PGKeyCount = 781;

// Layout of the table
constexpr int PGCastlingOffset = 768;   // white king side, white queen side, black king side, black queen side
constexpr int PGEnPassantOffset = 772;  // one key per file of the en-passant square
constexpr int PGTurnIndex = 780;        // XORed in when White is to move

extern const Key PG[PGKeyCount];

}  // namespace Polyglot
