// Per-thread statistics of which moves worked, used to order moves.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "core/types.h"

// One signed 16-bit statistic that saturates at ±Limit: a bonus moves it
// less the closer it already is to the limit.
template <int Limit>
struct HistoryEntry {
  operator int() const { return value; }
  void add_bonus(int bonus) { value = int16_t(value + bonus - value * std::abs(bonus) / Limit); }
  void set(int v) { value = int16_t(v); }

  int16_t value;
};

template <typename T, size_t N, size_t... More>
struct NestedArray {
  using type = std::array<typename NestedArray<T, More...>::type, N>;
};
template <typename T, size_t N>
struct NestedArray<T, N> {
  using type = std::array<T, N>;
};
template <typename T, size_t... Sizes>
using Table = typename NestedArray<T, Sizes...>::type;

constexpr int FromToHistoryLimit = 13365;
constexpr int NearRootHistoryLimit = 10692;
constexpr int CaptureHistoryLimit = 10692;
constexpr int FollowupHistoryLimit = 29952;

// Plies from the root that keep a near-root history of their own.
constexpr int NearRootPlies = 4;

// [piece on the previous move's destination][that square]: the quiet reply that refuted it.
using ReplyTable = Table<Move, PieceCount, SquareCount>;
// [side to move][origin * 64 + destination] of quiet moves.
using FromToHistory = Table<HistoryEntry<FromToHistoryLimit>, ColorCount, SquareCount * SquareCount>;
// [ply from the root][origin * 64 + destination] of quiet moves.
using NearRootHistory = Table<HistoryEntry<NearRootHistoryLimit>, NearRootPlies, SquareCount * SquareCount>;
// [moving piece][destination][kind of the piece captured].
using CaptureMoveHistory = Table<HistoryEntry<CaptureHistoryLimit>, PieceCount, SquareCount, PieceTypeCount>;
// [piece][destination] of a move, as a follow-up to one earlier move.
using FollowupHistory = Table<HistoryEntry<FollowupHistoryLimit>, PieceCount, SquareCount>;
// The byte offset of entry [pc][to] in a follow-up table, and the entry at
// an offset: a move read in several tables finds its entry in each with one
// address computed once.
constexpr size_t followup_offset(Piece pc, Square to) {
  return (size_t(pc) * SquareCount + size_t(to)) * sizeof(FollowupHistory::value_type::value_type);
}
inline int followup_at(const FollowupHistory& table, size_t offset) {
  return *reinterpret_cast<const FollowupHistory::value_type::value_type*>(
      reinterpret_cast<const char*>(&table) + offset);
}

// [mover in check][capture or promotion][moved piece][destination]: one table per earlier move.
using FollowupTables = Table<FollowupHistory, 2, 2, PieceCount, SquareCount>;

// The reward or penalty for a result at depth d.
constexpr int history_bonus(Depth d) { return d > 14 ? 66 : 6 * d * d + 231 * d - 206; }

// Sets every statistic to zero and the entries of the tables chosen by "no
// move" ([c][k][NoPiece][a1]) to -1.
void clear_histories(ReplyTable& replies, FromToHistory& fromTo, NearRootHistory& nearRoot,
                     CaptureMoveHistory& captures, FollowupTables& followups);

class Position;
namespace Search {
struct Stack;
}

// Rewards (or, with a negative bonus, punishes) a move of piece pc to square
// `to` as a follow-up to the moves 1, 2, 4 and 6 plies back (only 1 and 2 when
// the side to move is in check).
void update_continuation_histories(Search::Stack* ss, Piece pc, Square to, int bonus);

// Records a quiet move that caused a cutoff: killers, histories, reply move.
void update_quiet_stats(const Position& pos, Search::Stack* ss, Move move, int bonus, Depth depth);

// Rewards the best move of a node and punishes the other moves it tried.
void update_all_stats(const Position& pos, Search::Stack* ss, Move bestMove, Value bestValue,
                      Value beta, Square prevSq, const Move* quiets, int quietCount,
                      const Move* captures, int captureCount, Depth depth);
