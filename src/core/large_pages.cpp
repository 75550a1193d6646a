/*
 * Serves a request below one huge page at the caller's alignment, and pads and aligns anything
 * larger to whole huge pages.
 */
#include "core/large_pages.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr std::size_t HugePageSize = 2 * 1024 * 1024;
}

void* large_page_alloc(std::size_t size, std::size_t alignment) {
  if (size < HugePageSize) {
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become 128.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded);
  }
  const std::size_t rounded = (size + HugePageSize - 1) / HugePageSize * HugePageSize;
  void* memory = std::aligned_alloc(HugePageSize, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only a hint: without huge pages the block works the same, only slower.
  if (memory) madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  return memory;
}
