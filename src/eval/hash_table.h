// A fixed-size, zero-filled table of records indexed by the low bits of a key.
// Each search thread owns its own, so no locking is needed.
#pragma once

#include <vector>

#include "core/types.h"

template <class Entry, int Size>
class HashTable {
  static_assert((Size & (Size - 1)) == 0, "the size must be a power of two");

 public:
  Entry* operator[](Key key) { return &table[size_t(key & (Size - 1))]; }

 private:
  std::vector<Entry> table = std::vector<Entry>(Size);
};
