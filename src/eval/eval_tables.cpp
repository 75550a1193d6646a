#include "eval/eval_tables.h"

#include <memory>

#include "eval/eval_context.h"

namespace {

struct OwnTables {
  Material::Table materialTable;
  Pawns::Table pawnTable;
};

OwnTables& own_tables() {
  thread_local std::unique_ptr<OwnTables> tables;
  if (!tables) tables = std::make_unique<OwnTables>();
  return *tables;
}

}  // namespace

Material::Table& Eval::material_table(const Position& pos) {
  EvalContext* th = context_of(pos);
  return th ? th->materialTable : own_tables().materialTable;
}

Pawns::Table& Eval::pawn_table(const Position& pos) {
  EvalContext* th = context_of(pos);
  return th ? th->pawnTable : own_tables().pawnTable;
}
