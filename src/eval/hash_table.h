// A fixed-size, zero-filled table of records indexed by the low bits of a key.
// Each search thread owns its own, so no locking is needed. The records sit
// on huge pages where the table fills them: lookups are random.
#pragma once

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "base/platform.h"
#include "core/types.h"

template <class Entry, int Size>
class HashTable {
  static_assert((Size & (Size - 1)) == 0, "the size must be a power of two");
  static_assert(std::is_trivially_destructible_v<Entry>, "the records are freed without destructors");

 public:
  HashTable() : table(static_cast<Entry*>(Platform::large_page_alloc(sizeof(Entry) * Size, CacheLineSize))) {
    if (!table) throw std::bad_alloc();
    std::uninitialized_value_construct_n(table.get(), Size);
  }

  Entry* operator[](Key key) { return &table.get()[size_t(key & (Size - 1))]; }

 private:
  static constexpr std::size_t CacheLineSize = 64;
  struct Free {
    void operator()(Entry* p) const { Platform::large_page_free(p); }
  };
  std::unique_ptr<Entry, Free> table;
};
