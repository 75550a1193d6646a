// Probe speed, as a figure to read: run with --gtest_also_run_disabled_tests.

#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tb_oracle.h"
#include "tb_test_support.h"

namespace {

using namespace Tablebases;

// Times WDL and then DTZ probes over 20000 random positions spread evenly over 15 four-man
// materials. The boards are built beforehand and one untimed pass comes first, so setup and file
// mapping stay out of the figure. Nothing is asserted about speed.
TEST(TablebaseSpeed, DISABLED_ProbesPerSecond) {
  SKIP_WITHOUT_SHARED_TABLES();
  TbTest::load_shared_tables();
  const char* materials[] = {"KQQvK", "KQRvK", "KRRvK", "KBNvK", "KQvKR", "KRvKB", "KRvKR", "KBvKN",
                             "KQPvK", "KRPvK", "KPPvK", "KQvKP", "KRvKP", "KNvKP", "KPvKP"};
  std::mt19937_64 rng(11);
  std::vector<std::unique_ptr<TbTest::Board>> boards;
  for (int i = 0; i < 20000; ++i)
    boards.push_back(std::make_unique<TbTest::Board>(
        tb_oracle::random_position(materials[i % std::size(materials)], rng).fen()));

  for (bool dtz : {false, true}) {
    ProbeState state;
    long sum = 0;
    for (auto& b : boards)  // maps every table and warms the pages
      sum += dtz ? probe_dtz(b->pos, state) : wdl_probe(b->pos, state);
    // Ten passes over 20000 boards make 200000 timed probes for each kind.
    const int rounds = 10;
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
      for (auto& b : boards)
        sum += dtz ? probe_dtz(b->pos, state) : wdl_probe(b->pos, state);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Printing the sum makes the probe results count as used, so the compiler cannot drop the
    // calls.
    std::cout << (dtz ? "DTZ" : "WDL") << " probes per second: " << int(rounds * boards.size() / seconds)
              << " (checksum " << sum << ")" << std::endl;
  }
}

}  // namespace
