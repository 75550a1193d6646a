// Everything the classical evaluation derives from the material configuration
// alone, cached per thread by material key: game phase, imbalance, and the
// specialised endgame functions and default scale factors.
#pragma once

#include <cstdint>

#include "core/position.h"
#include "core/types.h"
#include "eval/endgame.h"
#include "eval/hash_table.h"

namespace Material {

// Non-pawn material of both sides (middlegame values) that bounds the phase.
constexpr Value MidgameLimit = 15258;
constexpr Value EndgameLimit = 3915;
constexpr int PhaseMidgame = 128;

struct Entry {
  Score imbalance() const { return score; }
  int game_phase() const { return gamePhase; }
  bool specialized_eval_exists() const { return evaluationFunction != nullptr; }
  Value evaluate(const Position& pos) const { return (*evaluationFunction)(pos); }

  // The scaling function decides when it has one and returns a verdict,
  // otherwise the stored default factor applies.
  ScaleFactor scale_factor(const Position& pos, Color c) const {
    const ScaleFactor sf = scalingFunction[c] ? (*scalingFunction[c])(pos) : ScaleFactorNone;
    return sf != ScaleFactorNone ? sf : ScaleFactor(factor[c]);
  }

  Key key;
  const EndgameBase<Value>* evaluationFunction;
  const EndgameBase<ScaleFactor>* scalingFunction[ColorCount];
  Score score;
  int16_t gamePhase;
  uint8_t factor[ColorCount];
};

static_assert(sizeof(Entry) == 40, "a material record is 40 bytes");

constexpr int TableSize = 8192;
using Table = HashTable<Entry, TableSize>;

// Fills the record for the position's material, out of line as the rare case.
Entry* fill(const Position& pos, Entry* e, Key key);

// The record for the position's material in a table, filled on a miss.
// Inline, as every evaluation asks for it.
inline Entry* probe(const Position& pos, Table& table) {
  const Key key = pos.material_key();
  Entry* e = table[key];
  return e->key == key ? e : fill(pos, e, key);
}

// The calling thread's record for the position's material, filled on a miss.
Entry* probe(const Position& pos);

}  // namespace Material
