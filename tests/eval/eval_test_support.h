// Shared set-up for the evaluation tests: the start-up tables, positions with
// their own state records, and the location of the shared test data.
#pragma once

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/bitboard.h"
#include "core/position.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/psqt.h"

namespace EvalTest {

// Builds the process-wide tables once, in start-up order.
inline void init_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    PSQT::init();
    Bitboards::init();
    Position::init();
    Bitbases::init();
    Endgames::init();
  });
}

// Folder of the shared test data: ZELUN_TEST_DATA when set, else the default
// beside the repository.
inline std::string data_dir() {
  const char* env = std::getenv("ZELUN_TEST_DATA");
  return env && *env ? std::string(env) : std::string(ZELUN_DEFAULT_TEST_DATA);
}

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
