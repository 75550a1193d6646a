// Everything that depends only on the pawns, cached per thread by pawn key:
// pawn-structure scores, passed-pawn candidates, pawn attacks and their
// spans, the blocked-pawn count, and the king shelter, which is recomputed
// only when the king square or the castling rights change.
#pragma once

#include "core/bitboard.h"
#include "core/position.h"
#include "core/types.h"
#include "eval/hash_table.h"

namespace Pawns {

struct Entry {
  Score pawn_score(Color c) const { return scores[c]; }
  Bitboard pawn_attacks(Color c) const { return pawnAttacks[c]; }
  Bitboard passed_pawns(Color c) const { return passedPawns[c]; }
  Bitboard pawn_attacks_span(Color c) const { return pawnAttacksSpan[c]; }
  int passed_count() const { return popcount(passedPawns[White] | passedPawns[Black]); }
  int blocked_count() const { return blockedCount; }

  template <Color Us>
  Score king_safety(const Position& pos) {
    return kingSquares[Us] == pos.king_square(Us) &&
                   castlingRights[Us] == (pos.castle_rights() & (Us & AnyCastling))
               ? kingSafety[Us]
               : (kingSafety[Us] = do_king_safety<Us>(pos));
  }

  template <Color Us>
  Score do_king_safety(const Position& pos);

  template <Color Us>
  Score evaluate_shelter(const Position& pos, Square ksq) const;

  Key key;
  Score scores[ColorCount];
  Bitboard passedPawns[ColorCount];
  Bitboard pawnAttacks[ColorCount];
  Bitboard pawnAttacksSpan[ColorCount];
  Square kingSquares[ColorCount];
  Score kingSafety[ColorCount];
  int castlingRights[ColorCount];
  int blockedCount;
};

static_assert(sizeof(Entry) == 96, "a pawn record is 96 bytes");

constexpr int TableSize = 131072;
using Table = HashTable<Entry, TableSize>;

// Computes the record for the position's pawns, out of line as the rare case.
Entry* fill(const Position& pos, Entry* e, Key key);

// The record for the position's pawns in a table, computed on a miss.
// Inline, as every evaluation asks for it.
inline Entry* probe(const Position& pos, Table& table) {
  const Key key = pos.pawn_key();
  Entry* e = table[key];
  return e->key == key ? e : fill(pos, e, key);
}

// The calling thread's record for the position's pawns, computed on a miss.
Entry* probe(const Position& pos);

}  // namespace Pawns
