// Training records shared by the data generator and the network trainer.
//
// One record is 32 bytes, little-endian:
//   occupancy  8 bytes  set of occupied squares
//   pieces    16 bytes  4-bit piece codes, one per occupied square from a1
//                       upwards, low nibble first
//   score      2 bytes  search score from the side to move's view, internal units
//   result     1 byte   game result from the side to move's view: -1, 0, +1
//   toMove     1 byte   0 White, 1 Black
//   rule50     1 byte   fifty-move counter
//   reserved   3 bytes  zero
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core/position.h"

namespace Training {

struct Record {
  uint64_t occupancy;
  uint8_t pieces[16];
  int16_t score;
  int8_t result;
  uint8_t toMove;
  uint8_t rule50;
  uint8_t reserved[3];
};
static_assert(sizeof(Record) == 32, "records are written as raw 32-byte blocks");

inline Record make_record(const Position& pos, int score, int result) {
  Record r{};
  r.occupancy = pos.pieces();
  Bitboard b = r.occupancy;
  for (int i = 0; b; ++i) {
    Square s = pop_lsb(&b);
    r.pieces[i / 2] |= uint8_t(pos.piece_on(s) << (4 * (i & 1)));
  }
  r.score = int16_t(score);
  r.result = int8_t(result);
  r.toMove = uint8_t(pos.side_to_move());
  r.rule50 = uint8_t(pos.rule50_count() > 255 ? 255 : pos.rule50_count());
  return r;
}

// Calls f(piece, square) for every piece of the record.
template <typename F>
inline void for_each_piece(const Record& r, F&& f) {
  uint64_t b = r.occupancy;
  for (int i = 0; b; ++i) {
    int s = __builtin_ctzll(b);
    b &= b - 1;
    f(Piece((r.pieces[i / 2] >> (4 * (i & 1))) & 15), Square(s));
  }
}

// Whether a record holds a position a generator could have written: at most
// 32 pieces, each of a known kind, one king a side, no pawn on the first or
// last rank, a side to move and a result. A file of anything else (a wrong
// file, a damaged copy) must not reach the network's tables, whose rows the
// pieces and kings index.
inline bool plausible(const Record& r) {
  if (__builtin_popcountll(r.occupancy) > 32 || r.toMove > 1 || r.result < -1 || r.result > 1) return false;
  int kings[ColorCount] = {};
  bool known = true;
  for_each_piece(r, [&](Piece pc, Square s) {
    const PieceType pt = type_of(pc);
    if (pt < Pawn || pt > King || (pt == Pawn && (rank_of(s) == Rank1 || rank_of(s) == Rank8))) known = false;
    else if (pt == King) ++kings[color_of(pc)];
  });
  return known && kings[White] == 1 && kings[Black] == 1;
}

// The FEN of a record's position; castling rights and en passant are not recorded.
inline std::string record_fen(const Record& r) {
  Piece board[SquareCount] = {};
  for_each_piece(r, [&](Piece pc, Square s) { board[s] = pc; });
  std::string fen;
  for (int rank = Rank8; rank >= Rank1; --rank) {
    int empty = 0;
    for (int file = FileA; file <= FileH; ++file) {
      const Piece pc = board[rank * 8 + file];
      if (pc == NoPiece) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty), empty = 0;
      fen += PieceToChar[pc];
    }
    if (empty) fen += char('0' + empty);
    if (rank != Rank1) fen += '/';
  }
  return fen + (r.toMove == White ? " w" : " b") + " - - " + std::to_string(r.rule50) + " 1";
}

}  // namespace Training
