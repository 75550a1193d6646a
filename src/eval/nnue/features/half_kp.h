// HalfKP input features: the perspective's own king square combined with the
// square and kind of every other piece on the board.
#pragma once

#include <cstdint>

#include "core/bitboard.h"
#include "core/position.h"
#include "core/types.h"

namespace Eval::NNUE::Features {

// Feature offsets of one king square: 1 unused slot, then 64 squares for each
// of the 10 non-king piece kinds (own pieces first, then the opponent's).
constexpr uint32_t PieceSquareCount = 641;
constexpr uint32_t FeatureCount = SquareCount * PieceSquareCount;  // 41024

// Base offset of a piece seen from a perspective: own pieces use
// 1 + 128 * (kind - 1), the opponent's 65 + 128 * (kind - 1). Codes that
// name no piece map to 0; the king entries are never used.
constexpr uint32_t kpp_board_index[ColorCount][PieceCount] = {
  {0, 1, 129, 257, 385, 513, 641, 0, 0, 65, 193, 321, 449, 577, 705, 0},
  {0, 65, 193, 321, 449, 577, 705, 0, 0, 1, 129, 257, 385, 513, 641, 0}};

// Black sees the board turned by 180 degrees (not mirrored).
constexpr Square orient(Color perspective, Square s) {
  return Square(int(s) ^ (perspective == White ? 0 : 63));
}

// orientedKing is orient(perspective, king square).
constexpr uint32_t make_index(Color perspective, Square s, Piece pc, Square orientedKing) {
  return uint32_t(orient(perspective, s)) + kpp_board_index[perspective][pc] +
         PieceSquareCount * uint32_t(orientedKing);
}

// A short list of feature indexes. A legal position has at most 30 active
// features; the room for 62 keeps any board the parser accepts in bounds.
struct IndexList {
  static constexpr int Capacity = 62;
  uint32_t values[Capacity];
  int size = 0;

  void push_back(uint32_t v) {
    if (size < Capacity) values[size++] = v;
  }
  const uint32_t* begin() const { return values; }
  const uint32_t* end() const { return values + size; }
};

struct HalfKP {
  static constexpr uint32_t Dimensions = FeatureCount;
  static constexpr int MaxActiveDimensions = 30;

  // Every piece except the two kings.
  static void AppendActiveIndices(const Position& pos, Color perspective, IndexList& active) {
    const Square ksq = orient(perspective, pos.king_square(perspective));
    Bitboard bb = pos.pieces() & ~pos.pieces(King);
    while (bb) {
      const Square s = pop_lsb(&bb);
      active.push_back(make_index(perspective, s, pos.piece_on(s), ksq));
    }
  }

  // The features a move turned off (removed) and on (added), against the
  // king square of the current position.
  static void AppendChangedIndices(const Position& pos, const DirtyPiece& dp, Color perspective,
                                   IndexList& removed, IndexList& added) {
    const Square ksq = orient(perspective, pos.king_square(perspective));
    for (int i = 0; i < dp.count && i < 3; ++i) {
      const Piece pc = dp.piece[i];
      if (type_of(pc) == King) continue;
      if (dp.from[i] != NoSquare) removed.push_back(make_index(perspective, dp.from[i], pc, ksq));
      if (dp.to[i] != NoSquare) added.push_back(make_index(perspective, dp.to[i], pc, ksq));
    }
  }
};

}  // namespace Eval::NNUE::Features
