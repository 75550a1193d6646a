// Set-up shared by the whole test suite: the tables the engine builds at
// start-up, its option registry, positions set from FEN, and the folder of
// the shared test data.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "core/bitboard.h"
#include "core/position.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/psqt.h"
#include "uci/ucioption.h"

namespace zelun_test {

// The board tables, built once in start-up order.
inline void init_board_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    PSQT::init();
    Bitboards::init();
    Position::init();
  });
}

// The board tables, then the endgame knowledge the evaluation needs.
inline void init_eval_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    init_board_tables();
    Bitbases::init();
    Endgames::init();
  });
}

// The engine's options with their defaults, registered once.
inline void init_options() {
  static std::once_flag once;
  std::call_once(once, [] { UCI::init(Options); });
}

// Folder of the shared test data: ZELUN_TEST_DATA when set, else the default
// beside the repository.
inline std::string data_dir() {
  const char* env = std::getenv("ZELUN_TEST_DATA");
  return env && *env ? std::string(env) : std::string(ZELUN_DEFAULT_TEST_DATA);
}

// A position with its own state record, set from FEN, owned by no thread.
// A text the engine refuses fails the test and leaves the initial position
// (a refused text leaves a fresh position without any state).
struct Board {
  StateInfo st{};
  Position pos;
  explicit Board(const std::string& fen, bool chess960 = false) {
    init_eval_tables();
    const bool valid = Position::valid_fen(fen);
    EXPECT_TRUE(valid) << fen;
    pos.set(valid ? fen : std::string(StartFEN), chess960, &st, nullptr);
  }
};

inline bool readable(const std::string& path) { return std::ifstream(path).good(); }

// What a skip for missing shared data tells the reader to do.
inline constexpr const char* DataHint = " (set ZELUN_TEST_DATA to the folder of the shared test data)";

}  // namespace zelun_test

// Skips the test when a file of the shared test data cannot be read.
#define ZELUN_REQUIRE_DATA(path)                                                             \
  do {                                                                                       \
    const std::string zelunRequired_ = (path);                                               \
    if (!zelun_test::readable(zelunRequired_))                                               \
      GTEST_SKIP() << "shared test data not found: " << zelunRequired_ << zelun_test::DataHint; \
  } while (0)
