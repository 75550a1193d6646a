// The material and pawn tables an evaluation uses: those of the position's
// owning search thread, or, for a position with no owning thread (the command
// loop before the pool exists, tests, tools), a set owned by the calling OS
// thread and allocated on its first such evaluation.
#pragma once

#include "core/position.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Eval {

Material::Table& material_table(const Position& pos);
Pawns::Table& pawn_table(const Position& pos);

}  // namespace Eval
