// The material and pawn tables an evaluation uses: those of the position's
// owning search thread, or, for a position with no owning thread (the command
// loop before the pool exists, tests, tools), a set owned by the calling OS
// thread and allocated on its first such evaluation.
#pragma once

#include "core/position.h"
#include "eval/eval_context.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Eval {

// The calling OS thread's own set, for positions no search thread owns.
Material::Table& own_material_table();
Pawns::Table& own_pawn_table();

// Inline, as every evaluation asks for both.
inline Material::Table& material_table(const Position& pos) {
  EvalContext* th = context_of(pos);
  return th ? th->materialTable : own_material_table();
}

inline Pawns::Table& pawn_table(const Position& pos) {
  EvalContext* th = context_of(pos);
  return th ? th->pawnTable : own_pawn_table();
}

}  // namespace Eval
