#include "book/print_line.h"

#include <iostream>
#include <mutex>

namespace Knowledge {

// Stand-in lock until the shared output lock is available.
void print_line(const std::string& text) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::cout << text << std::endl;
}

// Stand-in until the shared path helper is available.
std::string map_path(const std::string& name) { return name; }

}  // namespace Knowledge
