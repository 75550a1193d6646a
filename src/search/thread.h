// Search threads. This starter declaration carries only what the board code
// needs (the node counter that do_move increments); the thread pool grows it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/types.h"
#include "eval/material.h"
#include "eval/pawns.h"

class Thread {
 public:
  virtual ~Thread() = default;
  std::atomic<uint64_t> nodes{0};
  std::atomic<uint64_t> tablebaseHits{0};

  // Evaluation caches, one set per thread
  Pawns::Table pawnTable;
  Material::Table materialTable;
  Score contempt = ScoreZero;
};
