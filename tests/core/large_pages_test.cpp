// Blocks below and above a huge page: aligned as asked and usable to their
// last byte (the address sanitizer build catches a block cut short).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/large_pages.h"

namespace {

TEST(LargePages, BlocksAreAlignedAndUsableToTheirLastByte) {
  constexpr std::size_t HugePage = 2 * 1024 * 1024;
  const struct {
    std::size_t size, alignment;
  } cases[] = {{1, 64}, {100, 64}, {4096, 4096}, {4097, 4096}, {HugePage - 1, 64},
               {HugePage, 4096}, {HugePage + 1, 64}, {21004800, 4096}};
  for (const auto& c : cases) {
    void* block = large_page_alloc(c.size, c.alignment);
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % c.alignment, 0u) << c.size;
    if (c.size >= HugePage) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % HugePage, 0u) << c.size;
    }
    std::memset(block, 0xA5, c.size);
    EXPECT_EQ(static_cast<unsigned char*>(block)[c.size - 1], 0xA5) << c.size;
    std::free(block);
  }
}

}  // namespace
