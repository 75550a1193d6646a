/*
 * Wraps two C-linkage symbols, a byte array and its 64-bit length, in a non-owning span without
 * copying.
 */
#include "eval/nnue/embedded_network.h"

#include <cstdint>

extern "C" {
extern const unsigned char zelun_embedded_network[];
extern const uint64_t zelun_embedded_network_size;
}

namespace Eval::NNUE {

std::span<const unsigned char> embedded_network() {
  return {zelun_embedded_network, std::size_t(zelun_embedded_network_size)};
}

}  // namespace Eval::NNUE
