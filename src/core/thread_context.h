// What the board and the evaluation need of the search thread that owns a
// position: its node counter, and where its material and pawn tables keep the
// record of a key so that making a capture or a pawn move can fetch it into
// the cache early. The evaluation adds its own tables and contempt
// (Eval::EvalContext, eval/eval_context.h); a search thread is one
// (search/thread.h), owns it and hands it to the positions it searches
// through Position::set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/types.h"

namespace Eval {
struct EvalContext;
}

class ThreadContext {
 public:
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  const void* material_slot(Key key) const {
    return materialSlots + size_t(key & materialSlotMask) * materialSlotSize;
  }
  // The first and the last byte of the pawn record of a key: a record may
  // straddle two cache lines.
  const void* pawn_slot(Key key) const {
    return pawnSlots + size_t(key & pawnSlotMask) * pawnSlotSize;
  }
  const void* pawn_slot_end(Key key) const {
    return pawnSlots + (size_t(key & pawnSlotMask) + 1) * pawnSlotSize - 1;
  }

  // Counted by do_move; read by the pool, the output and the evaluation.
  std::atomic<uint64_t> nodes{0};

 private:
  // Only the evaluation's context derives from this one, so a position's
  // context is always an Eval::EvalContext.
  friend struct Eval::EvalContext;
  ThreadContext() = default;

  const char* materialSlots = nullptr;
  size_t materialSlotSize = 0;
  Key materialSlotMask = 0;
  const char* pawnSlots = nullptr;
  size_t pawnSlotSize = 0;
  Key pawnSlotMask = 0;
};
