// The default network built into the executable.
#pragma once

#include <cstddef>
#include <span>

namespace Eval::NNUE {

// The bytes of the embedded network file; empty when the build embedded none.
std::span<const unsigned char> embedded_network();

}  // namespace Eval::NNUE
