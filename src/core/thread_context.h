// What the board and the evaluation need of the search thread that owns a
// position: its node counter, and where its material table keeps the record
// of a key so that making a capture can fetch it into the cache early. The
// evaluation adds its own tables and contempt (Eval::EvalContext,
// eval/eval_context.h); a search thread is one (search/thread.h), owns it and
// hands it to the positions it searches through Position::set.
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
};
