// Helpers shared by the book and experience tests: the shared data folder,
// scratch folders, raw file contents and captured output lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "uci/engine_process.h"

namespace knowledge_test {

using zelun_test::data_dir;
using zelun_test::readable;

// A scratch folder removed with the fixture.
class ScratchDir {
 public:
  ScratchDir() : path(zelun_test::make_temp_dir()) {}
  ~ScratchDir() { zelun_test::remove_tree(path); }
  std::string file(const std::string& name) const { return path + "/" + name; }
  const std::string path;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string be(uint64_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s.push_back(char(v >> (8 * i)));
  return s;
}

inline std::string le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(char(v >> (8 * i)));
  return s;
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs f and returns the lines it printed on standard output.
template <class F>
std::vector<std::string> output_of(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return split_lines(testing::internal::GetCapturedStdout());
}

}  // namespace knowledge_test
