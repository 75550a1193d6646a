#include "eval/use_nnue.h"

namespace Eval {
bool useNNUE = false;
}  // namespace Eval
