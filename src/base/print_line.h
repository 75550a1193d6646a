// Whole-line output for the book and experience code.
#pragma once

#include <string>

namespace Knowledge {

// Writes text, a newline and a flush under the process-wide output lock.
void print_line(const std::string& text);

}  // namespace Knowledge
