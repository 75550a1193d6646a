// Shared set-up for tests of the board code: the start-up tables and the
// location of the shared test data.
#pragma once

#include <cstdlib>
#include <mutex>
#include <string>

#include "core/bitboard.h"
#include "core/position.h"
#include "eval/psqt.h"

namespace CoreTest {

// Builds the process-wide tables once, in start-up order.
inline void init_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    PSQT::init();
    Bitboards::init();
    Position::init();
  });
}

// Folder of the shared test data: ZELUN_TEST_DATA when set, else the default
// beside the repository.
inline std::string data_dir() {
  const char* env = std::getenv("ZELUN_TEST_DATA");
  return env && *env ? std::string(env) : std::string(ZELUN_DEFAULT_TEST_DATA);
}

// A position with its own state record, set from FEN.
struct Board {
  StateInfo st{};
  Position pos;
  explicit Board(const std::string& fen, bool chess960 = false) {
    init_tables();
    pos.set(fen, chess960, &st, nullptr);
  }
};

}  // namespace CoreTest
