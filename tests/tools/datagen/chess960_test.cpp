// Chess960 self-play: the 960 starting positions, and games played from them
// (or from a listed few) that give the same records whatever the number of
// workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/training_data.h"
#include "core/movegen.h"
#include "common/chess960.h"
#include "datagen/shard_file.h"
#include "test_support.h"
#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using zelun_test::exit_status;
using zelun_test::ScratchDir;
using zelun_test::slurp;

// Keeps only the piece placement, the FEN up to its first space, so that positions compare equal
// whatever their side to move, castling letters and move counters.
std::string placement(const std::string& fen) { return fen.substr(0, fen.find(' ')); }

TEST(Chess960Starts, AreLegalDistinctAndNumberedAsUsual) {
  zelun_test::init_eval_tables();
  const std::vector<std::string> starts = Chess960::all_starts();
  ASSERT_EQ(starts.size(), 960u);
  EXPECT_EQ(std::set<std::string>(starts.begin(), starts.end()).size(), 960u);
  // Only the placement is compared here; the full text of start 518, with its castling rights
  // written as rook files (HAha), is pinned below.
  EXPECT_EQ(placement(starts[518]), placement(StartFEN));
  EXPECT_EQ(Chess960::back_rank(0), "BBQNNRKR");
  EXPECT_EQ(Chess960::back_rank(959), "RKRNNQBB");
  EXPECT_EQ(Chess960::start_fen(518), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");

  for (int n = 0; n < Chess960::StartCount; ++n) {
    SCOPED_TRACE(starts[size_t(n)]);
    ASSERT_TRUE(Position::valid_fen(starts[size_t(n)]));
    const zelun_test::Board board(starts[size_t(n)], true);
    const Position& pos = board.pos;
    EXPECT_TRUE(pos.pos_is_ok());
    // Reading a start and writing it back must give the same text: a right tied to another rook
    // would come back with another file letter.
    EXPECT_EQ(pos.fen(), starts[size_t(n)]) << "the castling rights name other rooks";
    EXPECT_FALSE(pos.checkers());
    EXPECT_GT(MoveList<LegalMoves>(pos).size(), 0u);

    const std::string rank = Chess960::back_rank(n);
    EXPECT_EQ(std::count(rank.begin(), rank.end(), 'N'), 2);
    EXPECT_EQ(std::count(rank.begin(), rank.end(), 'Q'), 1);
    // Squares along a rank alternate in colour, so bishops on opposite colours have indices of
    // different parity: 0 and 1 in BBQNNRKR. With a single bishop both searches find the same
    // index and the check fails.
    const size_t b1 = rank.find('B'), b2 = rank.rfind('B');
    EXPECT_NE(b1 % 2, b2 % 2) << "the bishops stand on squares of one colour";
    const size_t k = rank.find('K');
    // A rook on each side of the king means at least two rooks. With the two knights, the queen,
    // two bishops and the king that fills all eight squares, so no other count needs checking.
    EXPECT_TRUE(rank.find('R') < k && k < rank.rfind('R')) << "the king is not between its rooks";
    for (const CastleFlag right : {WhiteKingSide, WhiteQueenSide, BlackKingSide, BlackQueenSide})
      EXPECT_TRUE(pos.can_castle(right));
  }
}

// Each game's first record: its index line says where its records begin.
std::vector<std::string> first_positions(const fs::path& data) {
  const std::string bytes = slurp(data);
  std::vector<std::string> firsts;
  // Each index line gives the records written so far, which ends one game and begins the next.
  // Counts of 0, 2 and 3 give records 0 and 2 as first records; the last line only closes a game.
  // A game that added no records is skipped, and -1 marks that no line has been read yet.
  long long begin = -1;
  for (const auto& line : Shards::read_index(Shards::index_path(data.string()))) {
    if (begin >= 0 && line.records > begin) {
      Training::Record r;
      // Copied by byte offset, so the data file must hold every record the index counts.
      std::copy_n(bytes.data() + begin * sizeof r, sizeof r, reinterpret_cast<char*>(&r));
      firsts.push_back(placement(Training::record_fen(r)));
    }
    begin = line.records;
  }
  return firsts;
}

struct Selfplay : testing::Test {
  ScratchDir dir{"chess960"};

  // datagen's exit status; its output goes to NAME.bin, its log to NAME.log.
  int datagen(const std::string& name, const std::string& args) {
    // The seed and node count are fixed here, so runs differ only by what args adds. The args go
    // into the command line as they stand; quoting is left to the caller.
    return exit_status(std::string(ZELUN_TOOLS_DIR) + "/datagen --engine " + ZELUN_BINARY + " --out " +
                           (dir.path / (name + ".bin")).string() + " --nodes 200 --seed 11 " + args,
                       (dir.path / (name + ".log")).string());
  }
  std::string log(const std::string& name) { return slurp(dir.path / (name + ".log")); }
};

TEST_F(Selfplay, PlaysFromTheStartsWhateverTheWorkers) {
  // Without random plies every game's first record is its start.
  for (const char* name : {"one", "three"})
    ASSERT_EQ(datagen(name, std::string("--chess960 all --positions 400 --random-plies 0 --threads ") +
                                (name == std::string("one") ? "1" : "3")),
              0)
        << log(name);
  const std::string one = slurp(dir.path / "one.bin");
  EXPECT_GE(one.size(), 400 * sizeof(Training::Record));
  // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
  EXPECT_TRUE(one == slurp(dir.path / "three.bin")) << "the records depend on the number of workers";
  // Matches the log's exact wording; a change to that message must be made here too.
  EXPECT_NE(log("one").find("a best move not legal here 0.0%"), std::string::npos) << log("one");

  std::set<std::string> starts;
  for (const auto& fen : Chess960::all_starts()) starts.insert(placement(fen));
  const auto firsts = first_positions(dir.path / "one.bin");
  // Guards the loop below, which would pass on an empty list.
  ASSERT_GE(firsts.size(), 3u);
  for (const auto& p : firsts) EXPECT_TRUE(starts.count(p)) << p << " is no Chess960 start";
  // Playing one and the same start in every game would pass the check above.
  EXPECT_GT(std::set<std::string>(firsts.begin(), firsts.end()).size(), 1u);

  // The usual random plies after the start, still the same whatever the workers.
  for (const char* threads : {"1", "3"})
    ASSERT_EQ(datagen(std::string("plies") + threads,
                      std::string("--chess960 all --positions 300 --random-plies 6 --threads ") + threads),
              0);
  EXPECT_TRUE(slurp(dir.path / "plies1.bin") == slurp(dir.path / "plies3.bin"));
  // Six random plies, three a side, come before the first record, so a start's placement here
  // would mean they were not played.
  for (const auto& p : first_positions(dir.path / "plies1.bin")) EXPECT_FALSE(starts.count(p)) << p;
}

TEST_F(Selfplay, PlaysOnlyTheListedStarts) {
  const fs::path list = dir.path / "starts.txt";
  const std::string listed = "rbbqnnkr/pppppppp/8/8/8/8/PPPPPPPP/RBBQNNKR w HAha - 0 1";
  // One line of each accepted kind: a comment, a blank, a number with leading spaces and a
  // carriage return, and a full FEN.
  std::ofstream(list) << "# two starts\n\n  0\r\n" << listed << "\n";
  ASSERT_EQ(datagen("listed", "--chess960 " + list.string() + " --positions 200 --random-plies 0 --threads 2"), 0)
      << log("listed");
  const std::set<std::string> allowed = {placement(Chess960::start_fen(0)), placement(listed)};
  const auto firsts = first_positions(dir.path / "listed.bin");
  ASSERT_GE(firsts.size(), 2u);
  for (const auto& p : firsts) EXPECT_TRUE(allowed.count(p)) << p;
}

TEST_F(Selfplay, RefusesAListWithoutStartsAndStartsBesideOpenings) {
  // The highest start is 959, so 960 is just out of range; the nonsense follows a valid 12, so one
  // bad line must refuse the whole list.
  const struct {
    const char* what;
    const char* contents;
  } lists[] = {
      {"a number beyond the starts", "960\n"},
      {"a line of nonsense", "12\nnot a position\n"},
      {"no start at all", "# nothing\n\n"},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.what);
    const fs::path list = dir.path / "bad.txt";
    std::ofstream(list, std::ios::trunc) << l.contents;
    EXPECT_EQ(datagen("bad", "--chess960 " + list.string() + " --positions 50 --threads 1"), 1);
    EXPECT_FALSE(fs::exists(dir.path / "bad.bin"));
    EXPECT_NE(log("bad").find(list.string()), std::string::npos) << log("bad");
  }
  // An unusable list, missing or badly filled, exits with 1; the two command lines after this one
  // are refused with 2.
  EXPECT_EQ(datagen("bad", "--chess960 " + (dir.path / "missing.txt").string() + " --positions 50"), 1);
  EXPECT_EQ(datagen("bad", "--chess960 all --openings x.epd --positions 50"), 2);
  EXPECT_EQ(datagen("bad", "--chess960 '' --positions 50"), 2);
  EXPECT_FALSE(fs::exists(dir.path / "bad.bin"));
}

}  // namespace
