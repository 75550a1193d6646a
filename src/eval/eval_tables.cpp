/*
 * Allocates one pair of tables per OS thread on first request; the references handed out stay
 * valid until that thread ends.
 */
#include "eval/eval_tables.h"

#include <memory>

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

Material::Table& Eval::own_material_table() { return own_tables().materialTable; }

Pawns::Table& Eval::own_pawn_table() { return own_tables().pawnTable; }
