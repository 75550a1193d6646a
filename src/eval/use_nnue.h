// Whether positions are evaluated by the network; the board code reads it to
// decide whether to record the pieces each move changes.
#pragma once

namespace Eval {
extern bool useNNUE;
}  // namespace Eval
