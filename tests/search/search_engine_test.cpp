// The search's own lines as the engine prints them: "currmove" lines and the
// table fill appear only once the search has run for a while. With
// "nodestime" the time is counted in nodes, so "a while" comes quickly.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "uci/engine_process.h"

namespace {

using zelun_test::EngineProcess;

TEST(SearchLines, CurrentMoveAndTableFillAfterTheirThresholds) {
  EngineProcess engine(zelun_test::classical_options());
  ASSERT_TRUE(engine.exchange("setoption name Experience Enabled value false\nsetoption name nodestime value 10"));
  engine.send("position startpos moves e2e4 e7e5");
  engine.send("go wtime 100000 btime 100000");
  std::vector<std::string> seen;
  ASSERT_TRUE(engine.wait_for("bestmove", EngineProcess::DefaultTimeout, &seen));

  const std::regex currmove("info depth [0-9]+ currmove [a-h][1-8][a-h][1-8][nbrq]? currmovenumber [0-9]+");
  const std::regex timeField(" time ([0-9]+) ");
  int currmoves = 0, lines = 0;
  for (const std::string& line : seen) {
    if (line.find(" currmove ") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, currmove)) << line;
      ++currmoves;
      continue;
    }
    std::smatch m;
    if (line.find(" pv ") == std::string::npos || !std::regex_search(line, m, timeField)) continue;
    ++lines;
    // "time" shows the elapsed count plus one; the fill rate appears from 1000 on.
    const long shown = std::stol(m[1]);
    EXPECT_EQ(line.find(" hashfull ") != std::string::npos, shown - 1 >= 1000) << line;
  }
  EXPECT_GT(currmoves, 0);
  EXPECT_GT(lines, 3);
}

}  // namespace
