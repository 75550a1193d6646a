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

inline void init_tables() { zelun_test::init_eval_tables(); }

// A position with its own state record, set from FEN, owned by no thread.
struct Board {
  StateInfo st{};
  Position pos;
  explicit Board(const std::string& fen, bool chess960 = false) {
    init_tables();
    pos.set(fen, chess960, &st, nullptr);
  }
};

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
