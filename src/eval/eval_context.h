// The evaluation's share of a search thread: the pawn and material tables and
// the network's refresh cache it fills, and the contempt of the running search, on top of the board's share
// (ThreadContext, core/thread_context.h). A search thread is one, owns it and
// hands it down with its positions (search/thread.h).
#pragma once

#include "core/position.h"
#include "core/types.h"
#include "eval/material.h"
#include "eval/nnue/refresh_cache.h"
#include "eval/pawns.h"

namespace Eval {

struct EvalContext : ThreadContext {
  EvalContext() {
    materialSlots = reinterpret_cast<const char*>(materialTable[0]);
    materialSlotSize = sizeof(Material::Entry);
    materialSlotMask = Material::TableSize - 1;
    pawnSlots = reinterpret_cast<const char*>(pawnTable[0]);
    pawnSlotSize = sizeof(Pawns::Entry);
    pawnSlotMask = Pawns::TableSize - 1;
  }

  Pawns::Table pawnTable;
  Material::Table materialTable;
  // The network's accumulators by king square (eval/nnue/refresh_cache.h).
  NNUE::RefreshCache refreshCache;
  // Set by the search at the root and at each depth; the evaluation adds it.
  Score contempt = ScoreZero;
};

// The context of the search thread that owns pos, or null when none does.
inline EvalContext* context_of(const Position& pos) { return static_cast<EvalContext*>(pos.this_thread()); }

}  // namespace Eval
