// Perft counts over the shared suites (standard and Chess960). The CTest run
// stops each position at the deepest listed depth within a node budget;
// ZELUN_PERFT_NODES raises the budget and 0 runs every listed depth.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/movegen.h"
#include "core/perft.h"
#include "core_test_support.h"

namespace {

// Checks the move generator by comparing leaf counts with known totals. Two readers turn the suite
// formats into the same case records, and one runner sets up each position, counts its listed
// depths within a node budget and then checks that the position survived unchanged. The remaining
// tests cover the root form, which prints a line per move and can be stopped part-way.
constexpr uint64_t DefaultNodeBudget = 60000;

// The runner stops at the first count over budget, so the depths in expected need to run from
// shallow to deep.
struct PerftCase {
  std::string name;
  std::string fen;
  std::vector<std::pair<int, uint64_t>> expected;  // depth, leaf count
};

// An unset or empty variable gives the default. Text that does not start with a number parses as
// 0, which also lifts the limit.
uint64_t node_budget() {
  const char* env = std::getenv("ZELUN_PERFT_NODES");
  return env && *env ? std::strtoull(env, nullptr, 10) : DefaultNodeBudget;
}

// Blocks of "id", "epd" and "perft <depth> <nodes>" lines; "#" starts a comment.
std::vector<PerftCase> read_perft_file(const std::string& path) {
  std::vector<PerftCase> cases;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string word;
    ss >> word;
    if (word == "id") {
      // Each id line opens a new case that later lines fill in; epd and perft lines ahead of the
      // first id are ignored.
      cases.push_back({});
      ss >> cases.back().name;
    } else if (word == "epd" && !cases.empty()) {
      std::getline(ss >> std::ws, cases.back().fen);
      // The suite text stops before the two move counters, and run_suite compares the whole FEN
      // with what the position writes back.
      cases.back().fen += " 0 1";
    } else if (word == "perft" && !cases.empty()) {
      int depth;
      uint64_t nodes;
      if (ss >> depth >> nodes) cases.back().expected.emplace_back(depth, nodes);
    }
  }
  return cases;
}

// One position per line: "<FEN> ;D1 <nodes> ;D2 <nodes> ...".
std::vector<PerftCase> read_epd_file(const std::string& path) {
  std::vector<PerftCase> cases;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::string fen = line.substr(0, semi);
    // Trailing blanks would break the exact comparison with pos.fen().
    fen.erase(fen.find_last_not_of(" ") + 1);
    // The number counts accepted positions, not lines of the file, since lines without a semicolon
    // are skipped.
    PerftCase c{"line " + std::to_string(cases.size() + 1), fen, {}};
    // The text keeps its first semicolon, so each field reads like ";D3" and substr(2) leaves "3".
    std::istringstream ss(line.substr(semi));
    std::string depthField;
    uint64_t nodes;
    while (ss >> depthField >> nodes) c.expected.emplace_back(std::stoi(depthField.substr(2)), nodes);
    cases.push_back(c);
  }
  return cases;
}

// Castling rights that do not sit on e-file kings and corner rooks need
// Chess960 rules.
bool uses_chess960_castling(const std::string& fen) {
  CoreTest::Board b(fen);
  for (CastleFlag cr : {WhiteKingSide, WhiteQueenSide, BlackKingSide, BlackQueenSide}) {
    if (!b.pos.can_castle(cr)) continue;
    const Color c = cr & WhiteCastling ? White : Black;
    // For Black the corner is mirrored to h8 or a8.
    const Square corner = relative_square(c, cr & KingSide ? SqH1 : SqA1);
    if (b.pos.king_square(c) != relative_square(c, SqE1) || b.pos.castling_rook_square(cr) != corner)
      return true;
  }
  // File letters such as HAha can name ordinary corner rooks, which the loop above lets through,
  // so the letters are checked too.
  std::istringstream ss(fen);
  std::string placement, side, castling;
  ss >> placement >> side >> castling;
  return castling.find_first_not_of("KQkq-") != std::string::npos;
}

void run_suite(const std::string& file, bool epdFormat) {
  CoreTest::init_tables();
  const std::string path = CoreTest::data_dir() + "/perft/" + file;
  ZELUN_REQUIRE_DATA(path);

  const std::vector<PerftCase> cases = epdFormat ? read_epd_file(path) : read_perft_file(path);
  // Without this an empty suite would pass with nothing counted.
  ASSERT_FALSE(cases.empty()) << path;
  const uint64_t budget = node_budget();

  for (const PerftCase& c : cases) {
    const bool chess960 = uses_chess960_castling(c.fen);
    StateInfo st{};
    Position pos;
    pos.set(c.fen, chess960, &st, nullptr);
    // A failure here returns from run_suite, so the remaining cases are not run.
    ASSERT_TRUE(Position::valid_fen(c.fen)) << c.name << ": " << c.fen;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const auto [depth, nodes] = c.expected[i];
      // The first listed depth runs whatever its size. With counts 20, 400, 8902 and 197281, the
      // default budget stops after 8902.
      if (i > 0 && budget && nodes > budget) break;
      EXPECT_EQ(Perft::count(pos, depth), nodes) << c.name << " depth " << depth << ": " << c.fen;
    }
    // Chess960 castling is written back with file letters, so compare keys there.
    if (!chess960) {
      // Running after the counts, this also shows that every move made was undone.
      EXPECT_EQ(pos.fen(), c.fen) << c.name;
    }
    CoreTest::Board again(pos.fen(), chess960);
    EXPECT_EQ(again.pos.key(), pos.key()) << c.name;
  }
}

TEST(PerftSuite, Tricky) { run_suite("tricky.perft", false); }
TEST(PerftSuite, Random) { run_suite("random.perft", false); }
TEST(PerftSuite, Chess960) { run_suite("chess960.perft", false); }
TEST(PerftSuite, SunfishEpd) { run_suite("perft.epd", true); }

TEST(Perft, InitialPositionCounts) {
  CoreTest::Board b(StartFEN);
  // Indexed by depth; at depth 0 the root itself is the single leaf.
  const uint64_t expected[] = {1, 20, 400, 8902, 197281};
  for (int depth = 0; depth <= 4; ++depth) EXPECT_EQ(Perft::count(b.pos, depth), expected[depth]);
}

TEST(Perft, RootFormPrintsEachMoveInGenerationOrder) {
  CoreTest::Board b(StartFEN);
  testing::internal::CaptureStdout();
  const auto total = Perft::perft(b.pos, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(total, 20u);
  EXPECT_EQ(out,
            "a2a3: 1\nb2b3: 1\nc2c3: 1\nd2d3: 1\ne2e3: 1\nf2f3: 1\ng2g3: 1\nh2h3: 1\n"
            "a2a4: 1\nb2b4: 1\nc2c4: 1\nd2d4: 1\ne2e4: 1\nf2f4: 1\ng2g4: 1\nh2h4: 1\n"
            "b1a3: 1\nb1c3: 1\ng1f3: 1\ng1h3: 1\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(Perft::perft(b.pos, 3), 8902u);
  const std::string deeper = testing::internal::GetCapturedStdout();
  // At depth 3 the figure beside a root move is the number of two-ply continuations after it.
  EXPECT_NE(deeper.find("e2e4: 600\n"), std::string::npos);
  EXPECT_EQ(b.pos.fen(), StartFEN);
}

// A count stopped part-way says so and gives no total that could pass for
// the count of the whole tree.
TEST(Perft, StoppedRootFormGivesNoTotal) {
  CoreTest::Board b(StartFEN);
  // Set before the count begins, so the stop falls at a fixed point, ahead of the first root move.
  const std::atomic<bool> stop{true};
  testing::internal::CaptureStdout();
  EXPECT_EQ(Perft::perft(b.pos, 3, &stop), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string Perft stopped after 0 of 20 root moves: no total\n");
  EXPECT_EQ(b.pos.fen(), StartFEN);
}

TEST(Perft, CheckmatedPositionHasNoMoves) {
  CoreTest::Board b("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
  EXPECT_EQ(MoveList<LegalMoves>(b.pos).size(), 0u);
  testing::internal::CaptureStdout();
  // A finished count of zero is a real total, unlike the nullopt of a stopped one.
  EXPECT_EQ(Perft::perft(b.pos, 3), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Perft::count(b.pos, 4), 0u);
}

}  // namespace
