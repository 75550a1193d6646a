// Probes beyond what the files store, the ranking of root moves, the printed
// names and probing from many threads at once.

#include <algorithm>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/movegen.h"
#include "core/notation.h"
#include "search/search.h"
#include "tb_oracle.h"
#include "tb_test_support.h"

namespace {

using namespace Tablebases;

// Checks probing and root ranking on small positions with known answers, using tables loaded by
// the fixture. The ranking tests list the legal moves of a root, hand them to rank_root_moves and
// read the outcome in two places: the rank and score of the moves, which are sorted in place, and
// the globals RootInTB, Cardinality and ProbeDepth. Those globals keep the values of the last
// ranking, so a test must rank before it reads them. A derived fixture swaps in a directory
// without DTZ files, and the last test compares probes from one thread with those from eight.
class TablebaseProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SHARED_TABLES();
    TbTest::load_shared_tables();
  }
  void TearDown() override {
    // Options outlive a test, so those changed by one are put back here for the next.
    Options["Syzygy50MoveRule"] = std::string("true");
    Options["SyzygyProbeLimit"] = std::string("7");
    Options["SyzygyProbeDepth"] = std::string("1");
  }
};

Search::RootMoves root_moves(const Position& pos) {
  Search::RootMoves moves;
  for (const ExtMove& m : MoveList<LegalMoves>(pos))
    moves.emplace_back(m.move);
  return moves;
}

// Having no legal reply could also be stalemate, so check is required too. The move is taken back
// before returning, which leaves the position ready for trying the next candidate.
bool mates(Position& pos, Move m) {
  StateInfo st;
  pos.do_move(m, st);
  bool mate = pos.checkers() && MoveList<LegalMoves>(pos).size() == 0;
  pos.undo_move(m);
  return mate;
}

TEST_F(TablebaseProbe, EnPassantIsResolvedBySearch) {
  // Taking en passant wins; without the right Black's pawn is faster.
  TbTest::Board withRight("8/8/8/Pp6/8/8/2k5/K7 w - b6 0 1");
  TbTest::Board without("8/8/8/Pp6/8/8/2k5/K7 w - - 0 1");
  ProbeState state;
  // a5xb6 removes Black's only pawn at once, so the win has DTZ 1 and the state reports that a
  // zeroing move is best.
  EXPECT_EQ(wdl_probe(withRight.pos, state), TbWin);
  EXPECT_EQ(state, ProbeZeroingBest);
  EXPECT_EQ(probe_dtz(withRight.pos, state), 1);
  EXPECT_EQ(wdl_probe(without.pos, state), TbLoss);
  EXPECT_EQ(state, ProbeSuccess);
}

TEST_F(TablebaseProbe, MatingMoveRanksInTheFirstGroup) {
  TbTest::Board b("k7/8/1K6/8/8/8/8/6Q1 w - - 0 1");
  Search::RootMoves moves = root_moves(b.pos);
  rank_root_moves(b.pos, moves);
  ASSERT_TRUE(RootInTB);
  // Ranking reorders the list, so the mate is found by playing the moves; g1g8 is one.
  auto mate = std::find_if(moves.begin(), moves.end(),
                           [&](const Search::RootMove& rm) { return mates(b.pos, rm.line[0]); });
  ASSERT_NE(mate, moves.end());
  EXPECT_EQ(mate->tablebaseRank, 1000);
  EXPECT_EQ(mate->tablebaseScore, 31753);
  EXPECT_EQ(moves[0].tablebaseRank, 1000);
  EXPECT_TRUE(std::is_sorted(moves.begin(), moves.end(), [](const auto& x, const auto& y) {
    return x.tablebaseRank > y.tablebaseRank;
  }));
  EXPECT_LT(moves.back().tablebaseRank, 1000);  // a stalemate or a lost queen
  EXPECT_EQ(Cardinality, 0);  // the ranking decides; the search need not probe
}

TEST_F(TablebaseProbe, FiftyMoveCounterLowersTheRank) {
  // The quickest win reaches mate in 11 plies; with 99 plies gone 110 > 99.
  TbTest::Board b("7k/Q7/8/8/8/8/8/5K2 w - - 99 1");
  Search::RootMoves moves = root_moves(b.pos);
  rank_root_moves(b.pos, moves);
  ASSERT_TRUE(RootInTB);
  // 1000 - (11 + 99) = 890: the plies to mate and those already on the counter both come off. The
  // score below, 90 * 208 / 200 = 93.6, is cut to 93 by integer division.
  EXPECT_EQ(moves[0].tablebaseRank, 890);
  EXPECT_EQ(moves[0].tablebaseScore, 93);  // max(3, 90) * 208 / 200

  Options["Syzygy50MoveRule"] = std::string("false");
  // The list is built again because the first ranking left its ranks and order in it. Only the
  // score follows the option; the rank stays at 890.
  moves = root_moves(b.pos);
  rank_root_moves(b.pos, moves);
  EXPECT_EQ(moves[0].tablebaseRank, 890);
  EXPECT_EQ(moves[0].tablebaseScore, 31753);  // the rule ignored: a sure win
}

TEST_F(TablebaseProbe, RepeatedRootCannotRankAsASureWin) {
  TbTest::Board b("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
  ProbeState state;
  const int dtz = probe_dtz(b.pos, state);
  ASSERT_EQ(state, ProbeSuccess);

  // A deque does not move its earlier elements when it grows at the end, so the references handed
  // to do_move stay valid as more moves are played.
  std::deque<StateInfo> states;
  for (const char* uci : {"a1a2", "c3c4", "a2a1", "c4c3"}) {
    Move m = NoMove;
    for (const ExtMove& em : MoveList<LegalMoves>(b.pos))
      if (UCI::move(em.move, false) == uci)
        m = em.move;
    ASSERT_NE(m, NoMove) << uci;
    b.pos.do_move(m, states.emplace_back());
  }
  Search::RootMoves moves = root_moves(b.pos);
  rank_root_moves(b.pos, moves);
  ASSERT_TRUE(RootInTB);
  // The four king moves bring back the first position with 4 plies on the counter, so 4 is added
  // to the DTZ read before them.
  EXPECT_EQ(moves[0].tablebaseRank, 1000 - (dtz + 4));
}

TEST_F(TablebaseProbe, LostRootKeepsItsMoveOrder) {
  TbTest::Board b("k7/8/8/8/8/8/8/1K4Q1 b - - 0 1");
  Search::RootMoves moves = root_moves(b.pos);
  // Ranking sorts in place, so the order is copied first. The moves all tie at -1000, and only a
  // sort that keeps equal elements in order passes.
  const Search::RootMoves before = moves;
  rank_root_moves(b.pos, moves);
  ASSERT_TRUE(RootInTB);
  for (size_t i = 0; i < moves.size(); ++i) {
    EXPECT_EQ(moves[i].line[0], before[i].line[0]);
    EXPECT_EQ(moves[i].tablebaseRank, -1000);
    EXPECT_EQ(moves[i].tablebaseScore, -31753);
  }
}

TEST_F(TablebaseProbe, CastlingRightsPreventRanking) {
  TbTest::Board b("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
  Search::RootMoves moves = root_moves(b.pos);
  // A stale rank is planted so that the zeros below prove that a refused ranking clears it.
  for (Search::RootMove& rm : moves)
    rm.tablebaseRank = 5;
  rank_root_moves(b.pos, moves);
  EXPECT_FALSE(RootInTB);
  for (const Search::RootMove& rm : moves)
    EXPECT_EQ(rm.tablebaseRank, 0);
}

TEST_F(TablebaseProbe, ProbeLimitIsCappedByTheLargestTable) {
  TbTest::Board b(StartFEN);
  Search::RootMoves moves = root_moves(b.pos);
  Options["SyzygyProbeDepth"] = std::string("5");
  rank_root_moves(b.pos, moves);
  EXPECT_FALSE(RootInTB);
  // The probe limit is above the four men of the largest table, so it is cut to 4 and the depth
  // becomes 0, although the option says 5.
  EXPECT_EQ(Cardinality, 4);
  EXPECT_EQ(ProbeDepth, 0);

  Options["SyzygyProbeLimit"] = std::string("3");
  rank_root_moves(b.pos, moves);
  // A limit of 3 is below the largest table, so it stands as given and the depth option of 5 takes
  // effect.
  EXPECT_EQ(Cardinality, 3);
  EXPECT_EQ(ProbeDepth, 5);
}

// A temporary directory holding only some WDL files of the shared set.
class WdlOnly : public TablebaseProbe {
 protected:
  // Does not call the base SetUp, which would load the shared set with its DTZ files. mkdtemp
  // fills in the X's in place, so the name has to be a writable array.
  void SetUp() override {
    SKIP_WITHOUT_SHARED_TABLES();
    TbTest::init_engine();
    char name[] = "/tmp/zelun-tbw-XXXXXX";
    ASSERT_TRUE(::mkdtemp(name));
    dir = name;
    for (const char* f : {"KQvK.rtbw", "KNvK.rtbw"})
      ASSERT_EQ(::symlink((TbTest::syzygy_dir() + "/" + f).c_str(), (dir + "/" + f).c_str()), 0);
    Tablebases::init(dir);
  }
  // The name is empty when SetUp was skipped or failed early, and then there is nothing to remove.
  // Otherwise rm deletes the links, not the shared files behind them.
  void TearDown() override {
    TablebaseProbe::TearDown();
    if (!dir.empty())
      std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string dir;
};

TEST_F(WdlOnly, WinningRootIsRankedFromWdlAndKeepsProbing) {
  TbTest::Board b("k7/8/1K6/8/8/8/8/6Q1 w - - 0 1");
  Search::RootMoves moves = root_moves(b.pos);
  // With no .rtbz file root_probe gives up and rank_root_moves falls back on WDL values. These do
  // not say how far off a win is, so Cardinality stays at 3.
  EXPECT_FALSE(root_probe(b.pos, moves));
  rank_root_moves(b.pos, moves);
  ASSERT_TRUE(RootInTB);
  EXPECT_EQ(moves[0].tablebaseRank, 1000);
  EXPECT_EQ(moves[0].tablebaseScore, 31753);
  EXPECT_EQ(Cardinality, 3);  // the search still probes to find the way
}

TEST_F(WdlOnly, DrawnRootStopsProbing) {
  TbTest::Board b("k7/8/1K6/8/8/8/8/6N1 w - - 0 1");
  Search::RootMoves moves = root_moves(b.pos);
  rank_root_moves(b.pos, moves);
  ASSERT_TRUE(RootInTB);
  EXPECT_EQ(moves[0].tablebaseScore, 0);
  // Unlike the win above, a draw leaves the search no progress to find, so probing is switched off
  // even without DTZ files.
  EXPECT_EQ(Cardinality, 0);
}

template <typename T>
std::string text(const T& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// The casts pin the number behind each name as well as its text; 3 is one past the last real
// result and prints as None.
TEST(TablebaseNames, PrintedNames) {
  const std::pair<int, const char*> wdl[] = {
      {-2, "Loss"}, {-1, "Blessed loss"}, {0, "Draw"}, {1, "Cursed win"}, {2, "Win"}, {3, "None"}};
  for (auto [v, name] : wdl)
    EXPECT_EQ(text(WDLScore(v)), name);
  const std::pair<int, const char*> states[] = {{-1, "Probed opponent side"}, {0, "Failed"},
                                                {1, "Success"}, {2, "Best move zeroes DTZ"},
                                                {3, "None"}};
  for (auto [v, name] : states)
    EXPECT_EQ(text(ProbeState(v)), name);
}

TEST_F(TablebaseProbe, BoardDisplayShowsTheProbes) {
  TbTest::Board b("7k/Q7/8/8/8/8/8/5K2 w - - 0 1");
  EXPECT_EQ(display_probes(b.pos), "\nTablebases WDL:  Win (Success)\nTablebases DTZ:   11 (Success)");
  EXPECT_EQ(text(b.pos).find("Tablebases"), std::string::npos);  // the board alone shows no probes
  // With no tables registered the display is empty, not two lines of failed probes.
  Tablebases::init("<empty>");
  EXPECT_EQ(display_probes(b.pos), "");
}

// Freshly registered tables mapped and read by many threads at once give the
// answers one thread gets alone.
TEST_F(TablebaseProbe, ConcurrentProbesAgree) {
  const std::vector<std::string> materials = {"KQvKR", "KRPvK", "KPvKP", "KBNvK", "KNvKP", "KRvKB"};
  std::mt19937_64 rng(3);
  std::vector<std::string> fens;
  for (int i = 0; i < 3000; ++i)
    fens.push_back(tb_oracle::random_position(materials[size_t(i) % materials.size()], rng).fen());

  // Takes every step-th position from first on, so threads with different starts never write the
  // same element of out and need no lock.
  auto run = [&](size_t first, size_t step, std::vector<int>& out) {
    for (size_t i = first; i < fens.size(); i += step) {
      TbTest::Board b(fens[i]);
      ProbeState s1, s2;
      int wdl = wdl_probe(b.pos, s1);
      int dtz = probe_dtz(b.pos, s2);
      // Packs both answers into one number: a win with DTZ 11 gives 2 * 10000 + 11 = 20011. 9999
      // marks a failed probe.
      out[i] = s1 == ProbeFailed || s2 == ProbeFailed ? 9999 : wdl * 10000 + dtz;
    }
  };
  std::vector<int> alone(fens.size()), together(fens.size());
  run(0, 1, alone);

  Tablebases::init(TbTest::syzygy_dir());  // unmapped again
  constexpr size_t Threads = 8;
  std::vector<std::thread> threads;
  // std::thread copies its arguments, so std::ref is needed for the results to land in together.
  for (size_t t = 0; t < Threads; ++t)
    threads.emplace_back(run, t, Threads, std::ref(together));
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(alone, together);
  // Equal answers could still be equal failures, so those are counted separately.
  EXPECT_EQ(std::count(alone.begin(), alone.end(), 9999), 0);
}

}  // namespace
