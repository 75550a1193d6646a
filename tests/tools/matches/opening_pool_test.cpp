// The gate's opening pool: distinct legal positions, the same for a seed
// whatever the number of engines, and a larger pool starting with the
// smaller one (the ledger of used slices counts on it); the script that
// makes it keeps a pool that the new one does not start with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/position.h"
#include "test_support.h"
#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs the pool tool and the script around it as separate programs, then reads their files back to
// compare them as ordered lists of positions. The fixture builds the tool's command line with a
// small node count, and each test adds its own settings and output file. Comment lines and blank
// lines are dropped here, so an index into the result is a position's number in the pool.
std::vector<std::string> positions_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

// Keeps the board, the side to move, the castling rights and the en passant square. The move
// counters are left out, so two positions that differ only in them count as the same.
std::string first_fields(const std::string& fen) {
  std::istringstream words(fen);
  std::string out, w;
  for (int i = 0; i < 4 && words >> w; ++i) out += w + " ";
  return out;
}

class OpeningPool : public ::testing::Test {
 protected:
  void SetUp() override {
    zelun_test::init_board_tables();
    ZELUN_REQUIRE_DATA(book);
    ZELUN_REQUIRE_DATA(data + "/openings/c.tsv");
  }
  // The settings come last on the command line, so a test can end it with an option that lacks its
  // value. The log is shared by the runs and is printed when one fails.
  int make(const fs::path& out, const std::string& settings) const {
    return zelun_test::exit_status(tool + " --out " + out.string() + " --book " + book + " --lines " + data +
                                       "/openings/c.tsv --nodes 1000 --engine " + ZELUN_BINARY + " " + settings,
                                   (dir.path / "log").string());
  }
  // Members are initialised in the order they are declared, so this one must stay ahead of the
  // book path built from it.
  const std::string data = zelun_test::data_dir();
  const std::string book = data + "/books/performance.bin";
  const std::string tool = std::string(ZELUN_TOOLS_DIR) + "/opening_pool";
  const zelun_test::ScratchDir dir{"pool"};
};

TEST_F(OpeningPool, GivesDistinctPositionsTheSameForASeed) {
  ASSERT_EQ(make(dir.path / "a.epd", "--positions 40 --threads 3 --seed 5"), 0) << zelun_test::slurp(dir.path / "log");
  ASSERT_EQ(make(dir.path / "b.epd", "--positions 25 --threads 1 --seed 5"), 0) << zelun_test::slurp(dir.path / "log");
  ASSERT_EQ(make(dir.path / "c.epd", "--positions 25 --threads 2 --seed 6"), 0) << zelun_test::slurp(dir.path / "log");
  const auto a = positions_of(dir.path / "a.epd"), b = positions_of(dir.path / "b.epd");
  ASSERT_EQ(a.size(), 40u);
  ASSERT_EQ(b.size(), 25u);
  // The sizes asserted above keep this in bounds: the 25 positions made with one thread must be
  // the first 25 of the 40 made with three.
  EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin()));
  EXPECT_NE(positions_of(dir.path / "c.epd"), b);
  std::set<std::string> seen;
  for (const auto& fen : a) {
    EXPECT_TRUE(Position::valid_fen(fen)) << fen;
    // The insert reports false for a position already seen, which makes a duplicate fail.
    EXPECT_TRUE(seen.insert(first_fields(fen)).second) << fen;
  }
}

TEST_F(OpeningPool, RefusesBadSettings) {
  const fs::path out = dir.path / "bad.epd";
  for (const char* settings : {"--positions 0", "--positions 12x", "--nodes", "--random-plies -1", "--threads 0"})
    EXPECT_EQ(make(out, settings), 2) << settings;
  // Wrong usage exits with 2, while a book that cannot be read exits with 1.
  EXPECT_EQ(zelun_test::exit_status(tool + " --out " + out.string()), 2);  // no book
  EXPECT_EQ(zelun_test::exit_status(tool + " --out " + out.string() + " --book " + (dir.path / "none.bin").string()),
            1);
  // A book without the start position and no random plies give one
  // position only: the tool gives up instead of drawing for ever.
  const std::string tiny = data + "/books/lasker-trap.bin";
  if (zelun_test::readable(tiny)) {
    EXPECT_EQ(zelun_test::exit_status(tool + " --out " + out.string() + " --book " + tiny + " --random-plies 0 --engine " +
                                      ZELUN_BINARY),
              1);
  }
  // None of the refused runs above may leave an output file behind.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(OpeningPool, MakesTheChess960StartsToo) {
  ASSERT_EQ(zelun_test::exit_status(tool + " --chess960 --out " + (dir.path / "960.epd").string()), 0);
  const auto starts = positions_of(dir.path / "960.epd");
  ASSERT_EQ(starts.size(), 960u);
  // With their castling rights, as Chess960 is played.
  EXPECT_EQ(starts[518], "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
}

TEST_F(OpeningPool, ScriptGrowsAPoolAndKeepsAnother) {
  const std::string script = std::string(ZELUN_SOURCE_DIR) + "/tools/matches/make_opening_pool.sh " +
                             (dir.path / "pool").string();
  const std::string env = std::string("BUILD_DIR=") + ZELUN_TOOLS_DIR + " SHARED_DATA=" + data + " NODES=1000 THREADS=2 ";
  const fs::path pool = dir.path / "pool" / "pool.epd", log = dir.path / "script.log";
  ASSERT_EQ(zelun_test::exit_status(env + "POSITIONS=10 " + script, log.string()), 0) << zelun_test::slurp(log);
  const auto small = positions_of(pool);
  ASSERT_EQ(small.size(), 10u);
  EXPECT_EQ(positions_of(dir.path / "pool" / "chess960.epd").size(), 960u);
  ASSERT_EQ(zelun_test::exit_status(env + "POSITIONS=20 " + script, log.string()), 0) << zelun_test::slurp(log);
  const auto grown = positions_of(pool);
  ASSERT_EQ(grown.size(), 20u);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), grown.begin()));
  // Another seed gives a pool that does not begin with the present one, so the script must fail,
  // leave the 20 positions as they were and remove its new file.
  EXPECT_EQ(zelun_test::exit_status(env + "POSITIONS=20 SEED=2 " + script, log.string()), 1);
  EXPECT_EQ(positions_of(pool), grown);
  EXPECT_FALSE(fs::exists(dir.path / "pool" / "pool.epd.new"));
}

}  // namespace
