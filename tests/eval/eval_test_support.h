// Shared set-up for the evaluation tests: the start-up tables, positions with
// their own state records, and the location of the shared test data.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/position.h"
#include "test_support.h"

namespace EvalTest {

using zelun_test::data_dir;

using zelun_test::Board;

inline void init_tables() { zelun_test::init_eval_tables(); }

// The placement, side, castling and en-passant fields of every line of an
// EPD file, with zero clocks; empty when the file is missing.
inline std::vector<std::string> read_epd_fens(const std::string& path) {
  std::vector<std::string> fens;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string fields[4];
    if (ss >> fields[0] >> fields[1] >> fields[2] >> fields[3])
      fens.push_back(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " 0 1");
  }
  return fens;
}

}  // namespace EvalTest
