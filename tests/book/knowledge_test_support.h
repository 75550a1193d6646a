// Helpers shared by the book and experience tests: the shared data folder,
// scratch folders, raw file contents and captured output lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "uci/engine_process.h"

namespace knowledge_test {

// Folder of the shared test data: ZELUN_TEST_DATA when set, else the default
// beside the repository.
inline std::string data_dir() {
  const char* env = std::getenv("ZELUN_TEST_DATA");
  return env && *env ? env : ZELUN_DEFAULT_TEST_DATA;
}

inline bool readable(const std::string& path) { return std::ifstream(path).good(); }

#define REQUIRE_DATA_FILE(path)                                                         \
  if (!knowledge_test::readable(path))                                                  \
  GTEST_SKIP() << "shared test data not found: " << (path)                              \
               << " (set ZELUN_TEST_DATA to the folder of the shared test data)"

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
