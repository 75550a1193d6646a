// Shared set-up for the tablebase tests: start-up tables, the option registry,
// the shared 3-4 piece tables and positions with their own state records.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/position.h"
#include "syzygy/tbprobe.h"
#include "test_support.h"

namespace TbTest {

inline void init_engine() {
  zelun_test::init_options();
  zelun_test::init_board_tables();
}

using zelun_test::data_dir;

// The folder of the complete 3-4 piece set.
inline std::string syzygy_dir() { return data_dir() + "/syzygy"; }

inline bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline bool shared_tables_present() { return file_exists(syzygy_dir() + "/KQvKR.rtbz"); }

// Registers the shared set (again): every test starts from a known registry.
inline void load_shared_tables() {
  init_engine();
  Tablebases::init(syzygy_dir());
}

// Environment switch for the long runs that compare every position.
inline bool full_run() {
  const char* env = std::getenv("ZELUN_TB_FULL");
  return env && *env && std::string(env) != "0";
}

// A position set from FEN; a text the engine refuses fails the test and
// leaves the initial position instead.
struct Board {
  StateInfo st{};
  Position pos;
  explicit Board(const std::string& fen) {
    init_engine();
    const bool valid = Position::valid_fen(fen);
    EXPECT_TRUE(valid) << fen;
    pos.set(valid ? fen : std::string(StartFEN), false, &st, nullptr);
  }
};

}  // namespace TbTest

#define SKIP_WITHOUT_SHARED_TABLES()                                                         \
  do {                                                                                       \
    if (!TbTest::shared_tables_present())                                                    \
      GTEST_SKIP() << "no tablebases in " << TbTest::syzygy_dir() << zelun_test::DataHint;  \
  } while (0)
