// Shared set-up for tests of the board code: the start-up tables and the
// location of the shared test data.
#pragma once

#include <string>

#include "core/position.h"
#include "test_support.h"

namespace CoreTest {

using zelun_test::data_dir;

using zelun_test::Board;

inline void init_tables() { zelun_test::init_board_tables(); }

}  // namespace CoreTest
