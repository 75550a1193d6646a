// The "bench" command: a fixed series of searches (or evaluations) whose node
// total identifies how a build searches, and whose speed measures it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "core/position.h"

namespace UCI {

// The command lines a benchmark with the given arguments runs; none, after
// an "info string" line, when the limit type or value is unknown or the
// position file cannot be read.
std::vector<std::string> setup_bench(const Position& current, std::istream& args);

// Runs them through the command handlers; the summary goes to standard error.
// False when the arguments were rejected.
bool bench(Position& pos, std::istream& args, StateListPtr& states);

}  // namespace UCI
