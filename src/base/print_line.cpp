/*
 * Prints through sync_cout and sync_endl, so the caller must not already hold the lock.
 */
#include "base/print_line.h"

#include "base/misc.h"

namespace Knowledge {

void print_line(const std::string& text) { sync_cout << text << sync_endl; }

}  // namespace Knowledge
