// The transposition table: one large hash table shared by every search thread,
// without locks. Whatever a reader finds is a hint that may be stale, torn or
// belong to another position; moves are checked and values are used only with
// their bound and depth.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/types.h"

// A stored depth is depth + DepthBias so that it fits in a byte; 0 marks an empty record.
constexpr Depth DepthBias = 7;
// Depth of a record that holds only a static evaluation.
constexpr Depth NoDepth = -6;

// A bound is a bit set: LowerBound for values at least as good, UpperBound for
// values at most as good as the stored one.
enum Bound : int { NoBound = 0, UpperBound = 1, LowerBound = 2, ExactBound = UpperBound | LowerBound };

// 10 bytes, in this order:
//   tag        low 16 bits of the lookup key
//   depthCode  depth + DepthBias, 0 = empty
//   ageBound   bits 3-7 generation, bit 2 pv flag, bits 0-1 Bound
//   move       best or refutation move, 0 = none
//   value      node-relative score (see value_to_record), NoValue = none
//   eval       static evaluation, NoValue = none
//
// Threads read and write records at the same time without locks; every field
// access of a shared record is a relaxed atomic one, so that a record may be
// torn (fields from two writes) but no single field ever is.
struct TTRecord {
  Move best_move() const { return Move(relaxed(move)); }
  Value stored_value() const { return relaxed(value); }
  Value stored_eval() const { return relaxed(eval); }
  Depth depth() const { return Depth(relaxed(depthCode)) - DepthBias; }
  Bound bound() const { return Bound(relaxed(ageBound) & 3); }
  bool is_pv() const { return relaxed(ageBound) & 4; }

  // Writes under the overwrite rule: a zero move keeps the move of the same
  // position, and a non-exact result of the same position replaces the stored
  // one unless it is 4 or more plies shallower.
  void store(Key k, Value v, bool pv, Bound b, Depth d, Move m, Value ev);

  template <typename T>
  static T relaxed(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
  }
  template <typename T>
  static void set_relaxed(T& field, T v) {
    std::atomic_ref<T>(field).store(v, std::memory_order_relaxed);
  }

  uint16_t tag;
  uint8_t depthCode;
  uint8_t ageBound;
  uint16_t move;
  int16_t value;
  int16_t eval;
};

static_assert(sizeof(TTRecord) == 10, "a record is 10 bytes");

constexpr int BucketSize = 3;

// Three records and two bytes of padding: two buckets fill one cache line.
struct TTBucket {
  TTRecord record[BucketSize];
  char padding[2];
};

static_assert(sizeof(TTBucket) == 32, "a bucket is 32 bytes");

class TranspositionTable {
 public:
  TranspositionTable() = default;
  TranspositionTable(const TranspositionTable&) = delete;
  TranspositionTable& operator=(const TranspositionTable&) = delete;
  ~TranspositionTable();

  // Reallocates mb megabytes and clears them, after a running search ends.
  // When they cannot be had the table keeps its previous size (cleared), or
  // the largest half of it the machine gives, and this returns false; only a
  // table of not even one megabyte ends the process.
  bool resize(size_t mb);
  size_t size_mb() const { return bucketCount * sizeof(TTBucket) / (1024 * 1024); }
  // Zeroes the table with as many workers as the "Threads" option says.
  void clear();
  void clear(size_t workers);
  // Per-mille of the first 1000 buckets' records written in this generation.
  int hashfull() const;

  TTBucket* bucket_for(Key k) const {
    return &table[(unsigned __int128)k * (unsigned __int128)bucketCount >> 64];
  }
  void prefetch(Key k) const { __builtin_prefetch(bucket_for(k)); }

  // The record of key k (found = true), or the record to be replaced (found =
  // false). A matching or empty record gets the current generation. Inline
  // but for the choice of the record to replace, as every node looks up.
  TTRecord* lookup(Key k, bool& found) const {
    const uint16_t t = uint16_t(k);
    TTRecord* const rec = bucket_for(k)->record;
    for (int i = 0; i < BucketSize; ++i) {
      const uint8_t depthCode = TTRecord::relaxed(rec[i].depthCode);
      if (TTRecord::relaxed(rec[i].tag) == t || !depthCode) {
        TTRecord::set_relaxed(rec[i].ageBound, uint8_t(generation | (TTRecord::relaxed(rec[i].ageBound) & 7)));
        found = depthCode != 0;
        return &rec[i];
      }
    }
    found = false;
    return replacement(rec);
  }

  void new_generation() { generation += 8; }

  bool allocate(size_t mb);
  // The record of a full bucket without key k that a new one replaces.
  TTRecord* replacement(TTRecord* rec) const;

  uint64_t bucketCount = 0;
  TTBucket* table = nullptr;
  uint8_t generation = 0;  // low three bits always zero
};

// The table, owned here: allocated when the pool is first sized at start-up
// (at the "Hash" size), reallocated by "Hash" and whenever the pool changes
// its number of threads, cleared by Search::clear, released at exit.
extern TranspositionTable TT;

// Inline: every node stores, most of them more than once.
inline void TTRecord::store(Key k, Value v, bool pv, Bound b, Depth d, Move m, Value ev) {
  const uint16_t t = uint16_t(k);
  const bool samePosition = relaxed(tag) == t;
  if (m != NoMove || !samePosition) set_relaxed(move, uint16_t(m));

  if (b == ExactBound || !samePosition || d + DepthBias > relaxed(depthCode) - 4) {
    set_relaxed(tag, t);
    set_relaxed(depthCode, uint8_t(d + DepthBias));
    set_relaxed(ageBound, uint8_t(TT.generation | (pv ? 4 : 0) | b));
    set_relaxed(value, int16_t(v));
    set_relaxed(eval, int16_t(ev));
  }
}

// Mate and tablebase scores are stored relative to the node, not the root.
constexpr Value value_to_record(Value v, int ply) {
  return v >= TablebaseWinBound ? v + ply : v <= -TablebaseWinBound ? v - ply : v;
}

// The inverse of value_to_record; a mate that the fifty-move rule would stop
// (more plies away than 99 minus the counter r) is shown just below the mate range.
constexpr Value value_from_record(Value v, int ply, int r) {
  if (v == NoValue) return NoValue;
  if (v >= TablebaseWinBound) {
    if (v >= MateBound && MateValue - v > 99 - r) return MateBound - 1;
    return v - ply;
  }
  if (v <= -TablebaseWinBound) {
    if (v <= -MateBound && MateValue + v > 99 - r) return -MateBound + 1;
    return v + ply;
  }
  return v;
}
