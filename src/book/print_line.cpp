/*
 * Hands text to sync_cout and ends the line with sync_endl.
 */
#include "book/print_line.h"

#include "uci/misc.h"

namespace Knowledge {

void print_line(const std::string& text) { sync_cout << text << sync_endl; }

}  // namespace Knowledge
