// The input layer: HalfKP features to 256 signed 16-bit sums per perspective,
// kept in every state record and brought up to date from earlier records.
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>

#include "core/accumulator.h"
#include "core/position.h"
#include "eval/nnue/features/half_kp.h"
#include "eval/nnue/nnue_common.h"
#include "eval/nnue/refresh_cache.h"
#include "eval/nnue/simd/simd.h"

namespace Eval::NNUE {

class FeatureTransformer {
 public:
  static constexpr int HalfDimensions = TransformedFeatureDimensions;
  static constexpr uint32_t InputDimensions = Features::HalfKP::Dimensions;

  // Biases, then the weights of feature f for output j at f * 256 + j.
  bool ReadParameters(std::istream& stream) {
    read_little_endian(stream, biases, HalfDimensions);
    read_little_endian(stream, weights, std::size_t(HalfDimensions) * InputDimensions);
    return !stream.fail();
  }

  // Makes the current state's accumulator valid for the perspective: either
  // from an earlier valid state by replaying the pieces the moves changed,
  // or from scratch when the king moved or replaying would cost more. A
  // thread's refresh cache, when given, makes the latter cheap.
  template <typename Arch = Simd::Native>
  void UpdateAccumulator(const Position& pos, Color perspective, RefreshCache* cache = nullptr) const {
    StateInfo* const current = pos.state_info();
    const int mark = current->netAccumulator.computed[perspective];
    if (mark == AccumulatorValid) return;
    StateInfo* next = nullptr;
    const StateInfo* base = mark == AccumulatorEmpty ? find_base(pos, perspective, next) : nullptr;
    if (base)
      update_from<Arch>(pos, perspective, base, next);
    else if (cache)
      refresh_from<Arch>(pos, perspective, cache->entries[pos.king_square(perspective)][perspective]);
    else
      refresh<Arch>(pos, perspective);
  }

  // Both perspectives up to date: straight from the parent when the move
  // that led here allows it, which is nearly always, otherwise each on its own.
  template <typename Arch = Simd::Native>
  void UpdateAccumulators(const Position& pos, RefreshCache* cache = nullptr) const {
    if (update_from_parent<Arch>(pos)) return;
    UpdateAccumulator<Arch>(pos, White, cache);
    UpdateAccumulator<Arch>(pos, Black, cache);
  }

  // Both perspectives up to date, then the side to move's values followed by
  // the other side's, clamped to 0..127.
  template <typename Arch = Simd::Native>
  void Transform(const Position& pos, uint8_t* output, RefreshCache* cache = nullptr) const {
    UpdateAccumulators<Arch>(pos, cache);
    const Accumulator& acc = pos.state_info()->netAccumulator;
    const Color us = pos.side_to_move();
    Arch::transform(output, acc.accumulation[us]);
    Arch::transform(output + HalfDimensions, acc.accumulation[~us]);
  }

  // The values of a refresh, computed into `out` without touching any state.
  template <typename Arch = Simd::Native>
  void compute_from_scratch(const Position& pos, Color perspective, int16_t* out) const {
    Features::IndexList active, none;
    Features::HalfKP::AppendActiveIndices(pos, perspective, active);
    Arch::update(out, biases, weights, none, active);
  }

  alignas(CacheLineSize) int16_t biases[HalfDimensions];
  alignas(CacheLineSize) int16_t weights[std::size_t(HalfDimensions) * InputDimensions];

 private:
  // Walks back from the current state to the nearest state whose accumulator
  // is marked; returns it when it is valid and the replay fits the budget
  // (the number of non-king pieces, each move costing its changed pieces
  // plus one), else null. `next` is the state right after the returned one.
  static const StateInfo* find_base(const Position& pos, Color perspective, StateInfo*& next) {
    const Piece ownKing = make_piece(perspective, King);
    StateInfo* st = pos.state_info();
    if (st->changedPieces.piece[0] == ownKing) return nullptr;
    int budget = pos.count() - 2;
    while (true) {
      budget -= st->changedPieces.count + 1;
      if (budget < 0) return nullptr;
      next = st;
      st = st->prior;
      if (!st) return nullptr;
      if (st->netAccumulator.computed[perspective] != AccumulatorEmpty) break;
      if (st->changedPieces.piece[0] == ownKing) return nullptr;
    }
    return st->netAccumulator.computed[perspective] == AccumulatorValid ? st : nullptr;
  }

  // The usual case right after a move: neither perspective is computed yet,
  // both of the parent's are, and the move moved no king. Then both take the
  // move's changed pieces from the parent, without the walk back or the
  // budget of find_base; false, with nothing done, in every other case.
  template <typename Arch>
  bool update_from_parent(const Position& pos) const {
    StateInfo* const current = pos.state_info();
    const StateInfo* const parent = current->prior;
    if (!parent) return false;
    Accumulator& acc = current->netAccumulator;
    const Accumulator& parentAcc = parent->netAccumulator;
    const DirtyPiece& dp = current->changedPieces;
    if (acc.computed[White] != AccumulatorEmpty || acc.computed[Black] != AccumulatorEmpty ||
        parentAcc.computed[White] != AccumulatorValid || parentAcc.computed[Black] != AccumulatorValid ||
        type_of(dp.piece[0]) == King)
      return false;

    // No entry is a king: only the first one could be (a king move or
    // castling), and such a move was turned away above.
    for (const Color perspective : {White, Black}) {
      const Square ksq = Features::orient(perspective, pos.king_square(perspective));
      Features::IndexList removed, added;
      for (int i = 0; i < dp.count && i < 3; ++i) {
        if (dp.from[i] != NoSquare) removed.push_back(Features::make_index(perspective, dp.from[i], dp.piece[i], ksq));
        if (dp.to[i] != NoSquare) added.push_back(Features::make_index(perspective, dp.to[i], dp.piece[i], ksq));
      }
      acc.computed[perspective] = AccumulatorValid;
      Arch::update(acc.accumulation[perspective], parentAcc.accumulation[perspective], weights, removed, added);
    }
    return true;
  }

  // Fills `next` from the valid base, then the current state from `next`;
  // the states in between stay not computed.
  template <typename Arch>
  void update_from(const Position& pos, Color perspective, const StateInfo* base, StateInfo* next) const {
    StateInfo* const current = pos.state_info();
    Features::IndexList removed[2], added[2];
    Features::HalfKP::AppendChangedIndices(pos, next->changedPieces, perspective, removed[0], added[0]);
    for (const StateInfo* st = current; st != next; st = st->prior)
      Features::HalfKP::AppendChangedIndices(pos, st->changedPieces, perspective, removed[1], added[1]);

    next->netAccumulator.computed[perspective] = AccumulatorValid;
    current->netAccumulator.computed[perspective] = AccumulatorValid;
    Arch::update(next->netAccumulator.accumulation[perspective], base->netAccumulator.accumulation[perspective],
                 weights, removed[0], added[0]);
    if (current != next)
      Arch::update(current->netAccumulator.accumulation[perspective], next->netAccumulator.accumulation[perspective],
                   weights, removed[1], added[1]);
  }

  template <typename Arch>
  void refresh(const Position& pos, Color perspective) const {
    Accumulator& acc = pos.state_info()->netAccumulator;
    acc.computed[perspective] = AccumulatorValid;
    compute_from_scratch<Arch>(pos, perspective, acc.accumulation[perspective]);
  }

  // A refresh from the cached accumulator of the same king square: the
  // pieces it has and the board lacks go, those the board has come. The
  // entry then holds the board's values too.
  template <typename Arch>
  void refresh_from(const Position& pos, Color perspective, RefreshCache::Entry& entry) const {
    const Square ksq = Features::orient(perspective, pos.king_square(perspective));
    Features::IndexList removed, added;
    for (const Color c : {White, Black})
      for (PieceType pt = Pawn; pt <= Queen; pt = PieceType(pt + 1)) {
        const Bitboard before = entry.byColor[c] & entry.byType[pt];
        const Bitboard now = pos.pieces(c, pt);
        const Piece pc = make_piece(c, pt);
        for (Bitboard b = before & ~now; b;)
          removed.push_back(Features::make_index(perspective, pop_lsb(&b), pc, ksq));
        for (Bitboard b = now & ~before; b;)
          added.push_back(Features::make_index(perspective, pop_lsb(&b), pc, ksq));
      }
    for (const Color c : {White, Black}) entry.byColor[c] = pos.pieces(c);
    for (PieceType pt = Pawn; pt <= Queen; pt = PieceType(pt + 1)) entry.byType[pt] = pos.pieces(pt);

    Accumulator& acc = pos.state_info()->netAccumulator;
    acc.computed[perspective] = AccumulatorValid;
    Arch::update(acc.accumulation[perspective], entry.accumulation, weights, removed, added);
    std::memcpy(entry.accumulation, acc.accumulation[perspective], sizeof entry.accumulation);
  }
};

static_assert(sizeof(FeatureTransformer) == 21004800);

}  // namespace Eval::NNUE
