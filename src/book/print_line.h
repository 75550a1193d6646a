// Small services the book and experience code share: whole-line output under
// the process-wide output lock, and the placement of bare file names.
#pragma once

#include <string>

namespace Knowledge {

// Writes text, a newline and a flush as one locked unit.
void print_line(const std::string& text);

// A bare file name is placed next to the executable.
std::string map_path(const std::string& name);

}  // namespace Knowledge
