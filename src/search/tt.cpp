#include "search/tt.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "base/misc.h"
#include "core/large_pages.h"
#include "search/thread.h"

TranspositionTable TT;

TranspositionTable::~TranspositionTable() { std::free(table); }

bool TranspositionTable::resize(size_t mb) {
  if (!Threads.empty()) Threads.main()->wait_until_idle();

  const size_t previousMB = size_mb();
  if (table && mb == previousMB) {
    clear();
    return true;
  }
  std::free(table);
  table = nullptr;
  bucketCount = 0;
  const bool resized = allocate(mb);
  // A size the machine cannot give leaves the engine with the table it had,
  // or failing that with the largest smaller one it can have.
  for (size_t fallback = previousMB; !table && fallback > 0; fallback /= 2) allocate(fallback);
  if (!table && !allocate(1)) {
    std::cerr << "Failed to allocate " << mb << "MB for transposition table." << std::endl;
    end_process(EXIT_FAILURE);  // without a table the engine cannot search at all
  }
  clear();
  return resized;
}

bool TranspositionTable::allocate(size_t mb) {
  table = static_cast<TTBucket*>(large_page_alloc(mb * 1024 * 1024, 4096));
  if (!table) return false;
  // At 32 bytes a bucket, each megabyte holds 32768 buckets.
  bucketCount = mb * (1024 * 1024 / sizeof(TTBucket));
  return true;
}

void TranspositionTable::clear() { clear(Threads.size()); }

void TranspositionTable::clear(size_t workers) {
  // An empty pool still needs one worker, and the stride divides by this count.
  if (workers == 0) workers = 1;
  std::vector<std::thread> zeroers;
  for (size_t i = 0; i < workers; ++i)
    zeroers.emplace_back([this, i, workers]() {
      const uint64_t stride = bucketCount / workers;
      const uint64_t start = i * stride;
      // The last worker also takes the remainder: 10 buckets among 4 workers split 2, 2, 2, 4.
      const uint64_t count = i == workers - 1 ? bucketCount - start : stride;
      std::memset(static_cast<void*>(&table[start]), 0, count * sizeof(TTBucket));
    });
  for (std::thread& t : zeroers) t.join();
}

TTRecord* TranspositionTable::replacement(TTRecord* rec) const {
  // Replace the least worth: shallow records and records untouched for many
  // searches go first. 263 = 256 + 7 keeps the bound and pv bits from borrowing.
  auto worth = [this](const TTRecord& r) {
    // The age wraps with the byte: generation 8 against ageBound 250 gives 21 & 0xF8 = 16, so two
    // searches cost 16 plies.
    return int(TTRecord::relaxed(r.depthCode)) - ((263 + generation - TTRecord::relaxed(r.ageBound)) & 0xF8);
  };
  TTRecord* replace = &rec[0];
  for (int i = 1; i < BucketSize; ++i)
    if (worth(rec[i]) < worth(*replace)) replace = &rec[i];
  return replace;
}

int TranspositionTable::hashfull() const {
  int count = 0;
  for (int i = 0; i < 1000; ++i)
    for (const TTRecord& r : table[i].record)
      count += TTRecord::relaxed(r.depthCode) && (TTRecord::relaxed(r.ageBound) & 0xF8) == generation;
  // Dividing by the records per bucket turns at most 3000 hits into per-mille.
  return count / BucketSize;
}
