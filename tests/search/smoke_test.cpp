/*
 * Runs a depth 10 search to its end and prints what it captured.
 */
#include <gtest/gtest.h>

#include "search/search_test_support.h"

TEST(SearchSmoke, StartPosition) {
  auto r = SearchTest::go_depth(StartFEN, 10);
  std::cout << r.output;
}
