// Shared set-up for tests of the board code: the start-up tables and the
// location of the shared test data.
#pragma once

#include <string>

#include "core/position.h"
#include "test_support.h"

namespace CoreTest {

using zelun_test::data_dir;

inline void init_tables() { zelun_test::init_board_tables(); }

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
