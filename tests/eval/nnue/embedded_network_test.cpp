// The network built into the executable stands in for the default name only.
#include <gtest/gtest.h>

#include "eval/dispatch.h"
#include "eval/evaluate.h"
#include "eval/nnue/embedded_network.h"
#include "eval/nnue/evaluate_nnue.h"
#include "network_support.h"

namespace zelun_test {
namespace {

// Asks for networks by name and checks that the built-in copy is used only when the requested name
// is exactly the default one.
constexpr const char* DefaultName = "nn-62ef826d1a6d.nnue";

TEST(EmbeddedNetwork, StandsInForTheDefaultNameOnly) {
  if (Eval::NNUE::embedded_network().empty()) GTEST_SKIP() << "this build embeds no network";
  init_board_tables();
  // Another network is put in place first, so the last load cannot succeed merely because the
  // default was already loaded.
  ASSERT_TRUE(load_network(constant_network(16 * 9), "marker.nnue"));
  EXPECT_FALSE(Eval::NNUE::load_network("zelun-no-such-network.nnue", DefaultName));
  EXPECT_TRUE(Eval::NNUE::load_network(DefaultName, DefaultName)) << "the embedded copy must be a sound network";
  EXPECT_EQ(Eval::NNUE::fileName, DefaultName);
}

TEST(EmbeddedNetwork, AbsentFileOfAnotherNameFails) {
  EXPECT_FALSE(Eval::NNUE::load_network("zelun-no-such-network.nnue", DefaultName));
  // A folder before the default name makes it a different name, so nothing stands in.
  EXPECT_FALSE(Eval::NNUE::load_network("/nonexistent/folder/" + std::string(DefaultName), DefaultName));
}

}  // namespace
}  // namespace zelun_test
