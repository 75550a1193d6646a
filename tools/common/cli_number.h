// Numbers on a tool's command line, read whole: "abc" or "12x" is no number,
// so that a mistyped value fails the command instead of running on zero.
#pragma once

#include <charconv>
#include <string>
#include <system_error>

template <typename T>
bool parse_number(const std::string& text, T& out) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return false;
  out = value;
  return true;
}
