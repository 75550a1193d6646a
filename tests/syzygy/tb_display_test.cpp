// The board display of the "d" command with the tablebase lines composed
// after the board's own text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/position.h"
#include "syzygy/tbprobe.h"
#include "test_support.h"

namespace {

TEST(TablebaseDisplay, BoardDisplayProbesTablebasesWhenTheyCoverThePosition) {
  zelun_test::init_board_tables();
  const std::string dir = zelun_test::data_dir() + "/syzygy";
  ZELUN_REQUIRE_DATA(dir + "/KQvK.rtbw");
  testing::internal::CaptureStdout();
  Tablebases::init(dir);
  testing::internal::GetCapturedStdout();

  auto display = [](const char* fen) {
    zelun_test::Board b(fen);
    std::ostringstream os;
    os << b.pos << Tablebases::display_probes(b.pos);  // as the "d" command shows it
    return os.str();
  };
  const std::string won = display("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
  EXPECT_NE(won.find("\nCheckers: \nTablebases WDL:  Win (Success)\nTablebases DTZ: "), std::string::npos) << won;
  const std::string drawn = display("4k3/8/8/8/8/8/8/3NK3 b - - 0 1");
  EXPECT_NE(drawn.find("\nTablebases WDL: Draw (Success)\nTablebases DTZ:    0 (Success)"), std::string::npos)
      << drawn;
  // A winning capture is found by playing the captures on a copy owned by no thread.
  const std::string capture = display("4k3/8/8/8/8/8/3r4/3QK3 w - - 0 1");
  EXPECT_NE(capture.find("\nTablebases WDL:  Win (Best move zeroes DTZ)\nTablebases DTZ:    1 (Best move zeroes DTZ)"),
            std::string::npos)
      << capture;
  EXPECT_EQ(display("r3k3/8/8/8/8/8/8/4K3 b q - 0 1").find("Tablebases"), std::string::npos);
  EXPECT_EQ(display(StartFEN).find("Tablebases"), std::string::npos);

  testing::internal::CaptureStdout();
  Tablebases::init("");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(display("4k3/8/8/8/8/8/8/3QK3 w - - 0 1").find("Tablebases"), std::string::npos);
}

}  // namespace
