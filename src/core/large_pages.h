// Memory for the large tables read at random during search (the
// transposition table, the network's input weights): aligned to a 2 MB page
// and offered to the kernel for transparent huge pages, so that lookups miss
// the address translation cache far less often.
#pragma once

#include <cstddef>

// At least `size` bytes aligned to `alignment`, or to a huge page when the
// block is large enough to fill one; null when the memory is not there.
// Free with std::free.
void* large_page_alloc(std::size_t size, std::size_t alignment);
