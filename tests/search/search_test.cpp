#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/epd.h"
#include "common/san.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "search/search_internal.h"
#include "search/search_test_support.h"
#include "search/tt.h"
#include "syzygy/tbprobe.h"
#include "uci/uci.h"

namespace {

using namespace SearchTest;

// Plain minimax over legal moves: can the side to move mate within n moves?
bool mates_within(Position& pos, int n) {
  // One state serves all first moves, since each is undone before the next is made. n must be at
  // least 1; the recursion only goes down from 2 or more.
  StateInfo st;
  for (const ExtMove& m : MoveList<LegalMoves>(pos)) {
    pos.do_move(m, st);
    MoveList<LegalMoves> replies(pos);
    bool forced = true;
    // Without replies it is mate only if the king is in check; otherwise it is stalemate and the
    // move does not count.
    if (replies.size() == 0)
      forced = pos.checkers();
    else if (n == 1)
      forced = false;
    else {
      // The first move is still on the board here and its state is needed to undo it, so the reply
      // gets a state of its own.
      StateInfo st2;
      for (const ExtMove& r : replies) {
        pos.do_move(r, st2);
        const bool mates = mates_within(pos, n - 1);
        pos.undo_move(r);
        // A single reply that escapes the mate refutes the first move, so the remaining replies
        // need no look.
        if (!mates) {
          forced = false;
          break;
        }
      }
    }
    // The move is taken back before returning, so the caller gets the position unchanged on every
    // path.
    pos.undo_move(m);
    if (forced) return true;
  }
  return false;
}

// The same question after the given first move.
bool move_mates_within(Position& pos, Move m, int n) {
  StateInfo st;
  pos.do_move(m, st);
  MoveList<LegalMoves> replies(pos);
  // If the opponent can still reply, the mate needs at least one more move, so n = 1 fails at
  // once.
  bool forced = replies.size() ? n > 1 : bool(pos.checkers());
  if (replies.size() && n > 1) {
    StateInfo st2;
    for (const ExtMove& r : replies) {
      pos.do_move(r, st2);
      // After the first escape the short circuit skips the solver, and the remaining replies are
      // only made and undone.
      forced = forced && mates_within(pos, n - 1);
      pos.undo_move(r);
    }
  }
  pos.undo_move(m);
  return forced;
}

// Starts every test from a new game.
class SearchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    init_engine();
    UCI::new_game();
  }
};

struct MateCase {
  const char* fen;
  int moves;  // mate in this many moves
};

// Both colours, quiet first moves, a smothered mate after a queen sacrifice.
const MateCase Mates[] = {
    {"7k/8/6K1/8/8/8/8/R7 w - - 0 1", 1},
    {"8/8/8/8/8/6k1/r7/7K b - - 0 1", 1},
    {"6k1/5ppp/8/8/8/8/5PPP/2R3K1 w - - 0 1", 1},
    {"8/8/8/8/8/1k6/7r/K7 b - - 0 1", 1},
    {"6rk/6pp/7N/8/8/8/8/1Q4K1 w - - 0 1", 1},
    {"k7/8/2K5/8/8/8/8/1R6 w - - 0 1", 2},
    {"7k/8/5K2/8/8/8/8/6R1 w - - 0 1", 2},
    {"2k5/8/1K6/8/8/8/8/3R4 w - - 0 1", 2},
    {"1r6/8/8/8/8/2k5/8/K7 b - - 0 1", 2},
    {"4r2k/6pp/7N/8/8/1Q6/8/6K1 w - - 0 1", 2},
    {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", 3},
    {"7k/7p/8/8/4b3/5r2/5P1P/R5RK b - - 0 1", 3},
};

TEST_F(SearchRun, FindsForcedMatesAndTheirDistance) {
  int verified = 0;
  for (const MateCase& c : Mates) {
    Game game(c.fen);
    // The distance by brute force: the smallest n within which the side to move mates.
    int n = 0;
    // k rises from 1 and the loop stops at the first success, so n is the shortest mate. It stays
    // 0 when there is none within three moves.
    for (int k = 1; k <= 3 && !n; ++k)
      if (mates_within(game.pos, k)) n = k;
    EXPECT_EQ(n, c.moves) << c.fen;
    if (!n) continue;
    ++verified;

    UCI::new_game();
    // A mate in n takes 2n - 1 plies. For n = 3 that is 5 plies searched at depth 10, which leaves
    // room for reductions to delay the find.
    SearchResult r = go_depth(c.fen, 2 * n + 4);
    EXPECT_EQ(r.lastScore, "mate " + std::to_string(n)) << c.fen << "\n" << r.output;
    Game check(c.fen);
    std::string text = r.bestmove;
    const Move best = UCI::to_move(check.pos, text);
    ASSERT_NE(best, NoMove) << c.fen;
    // Several first moves may mate equally fast, so the move is proven by the solver and not
    // compared with a fixed answer.
    EXPECT_TRUE(move_mates_within(check.pos, best, n)) << c.fen << " " << r.bestmove;
  }
  // Cases without a proven mate are left early, so the count makes sure that none dropped out.
  EXPECT_EQ(verified, int(std::size(Mates)));
}

TEST_F(SearchRun, MatedSideCountsNegativeMoves) {
  // After Qg8+ Rxg8 the knight mates: Black to move is mated in one move.
  const char* smothered = "4r2k/6pp/7N/8/8/1Q6/8/6K1 w - - 0 1";
  SearchResult r = go_depth(smothered, 6);
  ASSERT_EQ(r.lastScore, "mate 2") << r.output;
  EXPECT_EQ(r.bestmove, "b3g8");
  SearchResult mated = go_depth(smothered, 6, {"b3g8"});
  EXPECT_EQ(mated.lastScore, "mate -1") << mated.output;
  // The knight on h6 guards g8, so the king cannot take the queen and the rook has to.
  EXPECT_EQ(mated.bestmove, "e8g8");
}

// Checkmate and stalemate at the root both print a depth 0 line and no move; only the score tells
// them apart.
TEST_F(SearchRun, RootWithoutMovesAnswersAtOnce) {
  SearchResult mated = go_depth("R6k/8/6K1/8/8/8/8/8 b - - 0 1", 5);
  EXPECT_NE(mated.output.find("info depth 0 score mate 0\n"), std::string::npos) << mated.output;
  EXPECT_EQ(mated.bestmove, "(none)");
  SearchResult stalemate = go_depth("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 5);
  EXPECT_NE(stalemate.output.find("info depth 0 score cp 0\n"), std::string::npos) << stalemate.output;
  EXPECT_EQ(stalemate.bestmove, "(none)");
}

TEST_F(SearchRun, FiftyMoveRuleTurnsAWinIntoADraw) {
  // One move before the fifty-move limit a rook up means nothing without a mate in one.
  SearchResult r = go_depth("8/8/3k4/8/8/8/8/4K2R w - - 99 80", 8);
  const int cp = std::stoi(r.lastScore.substr(3));
  EXPECT_EQ(r.lastScore.substr(0, 2), "cp") << r.output;
  EXPECT_LE(std::abs(cp), 1) << r.output;
  // ...but a mate on the last move still counts.
  SearchResult mate = go_depth("7k/8/6K1/8/8/8/8/R7 w - - 99 80", 4);
  // The mating move also brings the clock to 100, but checkmate comes before the draw.
  EXPECT_EQ(mate.lastScore, "mate 1") << mate.output;
}

TEST_F(SearchRun, RepetitionInTheGameHistoryIsADraw) {
  // Black is a queen down but the knights can go back to the start position
  // for the third time.
  const std::vector<std::string> moves = {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1"};
  SearchResult r = go_depth("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1, moves);
  EXPECT_FALSE(r.bestmove.empty());
  // With a queen less, Black grabs the draw.
  SearchResult down = go_depth("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 10, moves);
  // The start position stood on the board at the beginning and again after the fourth move, so
  // f6g8 brings it up for the third time.
  EXPECT_EQ(down.bestmove, "f6g8") << down.output;
  EXPECT_LE(std::abs(std::stoi(down.lastScore.substr(3))), 1) << down.output;
}

TEST_F(SearchRun, SameDepthSameNodeCount) {
  const char* fens[] = {StartFEN, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
                        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"};
  for (const char* fen : fens) {
    // Both runs need a fresh start: table entries left by the first could cut the second short and
    // change its count.
    UCI::new_game();
    const uint64_t first = go_depth(fen, 11).nodes;
    UCI::new_game();
    const uint64_t second = go_depth(fen, 11).nodes;
    EXPECT_EQ(first, second) << fen;
    // Guards against two equal counts from searches that hardly ran.
    EXPECT_GT(first, 1000u);
  }
}

TEST_F(SearchRun, SearchmovesRestrictTheRoot) {
  Game game(StartFEN);
  ::Search::LimitsType limits;
  limits.depth = 6;
  std::string a = "a2a3", h = "h2h3";
  limits.searchmoves = {UCI::to_move(game.pos, a), UCI::to_move(game.pos, h)};
  SearchResult r = go(game, limits);
  EXPECT_TRUE(r.bestmove == "a2a3" || r.bestmove == "h2h3") << r.output;
  // The limit must shrink the root list itself, not merely the choice of the move played.
  EXPECT_EQ(Threads.main()->rootMoveList.size(), 2u);
}

TEST_F(SearchRun, MultiPvShowsOneLinePerMoveUpToTheMoveCount) {
  ScopedOption multiPV("MultiPV", "3");
  // In check from the rook, the king has two moves: Kg2 and Kh2.
  SearchResult r = go_depth("6k1/8/8/8/8/8/8/5r1K w - - 0 1", 5);
  for (int depth = 1; depth <= 5; ++depth) {
    // A set, because only the different line numbers seen at this depth matter. With two legal
    // moves the requested three lines shrink to two.
    std::set<std::string> lines;
    for (const std::string& line : r.info)
      if (line.find("info depth " + std::to_string(depth) + " ") == 0) lines.insert(field_after(line, "multipv"));
    EXPECT_EQ(lines, (std::set<std::string>{"1", "2"})) << r.output;
  }
}

TEST_F(SearchRun, InfoLineHasEveryFieldInOrder) {
  SearchResult r = go_depth(StartFEN, 5);
  // One line per depth, so a line repeated or left out at some depth fails here before the fields
  // are compared.
  ASSERT_EQ(r.info.size(), 5u) << r.output;
  const std::regex line(
      "info depth ([1-5]) seldepth [0-9]+ multipv 1 score (cp -?[0-9]+|mate -?[0-9]+)( lowerbound| upperbound)?"
      " nodes [0-9]+ nps [0-9]+ tbhits 0 time [0-9]+ pv( [a-h][1-8][a-h][1-8][nbrq]?)+");
  for (size_t i = 0; i < r.info.size(); ++i) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(r.info[i], m, line)) << r.info[i];
    EXPECT_EQ(m[1], std::to_string(i + 1));
  }
}

TEST_F(SearchRun, AspirationWindowAroundThePreviousScore) {
  ::Search::AspirationWindow w = ::Search::AspirationWindow::around(50);
  // The half width starts at 17: 50 - 17 = 33 and 50 + 17 = 67.
  EXPECT_EQ(w.alpha, 33);
  EXPECT_EQ(w.beta, 67);
  ::Search::AspirationWindow high = w;
  high.fail_high(80);
  // Beta moves to the failing score plus the half width, 80 + 17 = 97. Each failure works on its
  // own copy, so w keeps its first width.
  EXPECT_EQ(high.beta, 97);
  ::Search::AspirationWindow low = w;
  low.fail_low(20);
  EXPECT_EQ(low.alpha, 3);
  // Failing low sets alpha to 20 - 17 = 3 and pulls beta to the middle of the old window, (33 +
  // 67) / 2 = 50.
  EXPECT_EQ(low.beta, 50);
  w.widen();
  // Widening adds a quarter of the width, truncated, and 5, which makes 26.
  EXPECT_EQ(w.delta, 17 + 4 + 5);
  // The lower edge would fall 14 below the smallest score, so it is clamped.
  EXPECT_EQ(::Search::AspirationWindow::around(-InfiniteValue + 3).alpha, -InfiniteValue);
}

// A child's evaluation prepared by its parent stands in for the child's own
// only in the same position before any further move: after another move (the
// node count moves on) or a null move (the count stays, the key changes) the
// child evaluates afresh.
TEST_F(SearchRun, PreparedEvaluationServesOnlyItsPositionAndMoment) {
  const bool savedNetwork = Eval::useNNUE;
  Eval::useNNUE = false;  // the classical evaluation is prepared whole
  Thread* th = Threads.main();
  Position pos;
  StateInfo root, child, grandchild;
  pos.set("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", false, &root, th);
  ::Search::Stack stack[2] = {};
  constexpr Value Marker = 12345;  // no evaluation gives it

  const Move first = UCI::to_move(pos, "f1c4"), second = UCI::to_move(pos, "f1b5");
  pos.do_move(first, child);
  ::Search::prepare_child(pos, th, &stack[1]);
  EXPECT_EQ(stack[1].preparedValue, Eval::evaluate(pos));
  stack[1].preparedValue = Marker;
  EXPECT_EQ(::Search::static_value(pos, th, &stack[1]), Marker) << "the same position, no move since";

  pos.make_null_move(grandchild);
  EXPECT_NE(::Search::static_value(pos, th, &stack[1]), Marker) << "a null move, same node count";
  pos.unmake_null_move();

  pos.undo_move(first);
  pos.do_move(second, child);
  EXPECT_EQ(::Search::static_value(pos, th, &stack[1]), Eval::evaluate(pos)) << "a later move";
  pos.undo_move(second);
  Eval::useNNUE = savedNetwork;
}

TEST(Reductions, TableDependsOnTheThreadCount) {
  init_engine();
  const int one[] = {0, 16, 25, 50, 118};
  const int eight[] = {0, 19, 30, 60, 141};
  const int index[] = {1, 2, 3, 10, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(::Search::reduction_entry(index[i]), one[i]) << index[i];
  // Changing the thread count has to refill the table: the entry for 10 goes from 50 to 60.
  Threads.set(8);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(::Search::reduction_entry(index[i]), eight[i]) << index[i];
  // Later tests share the thread pool, so it goes back to one thread, and the table must follow.
  Threads.set(1);
  EXPECT_EQ(::Search::reduction_entry(2), 16);
}

TEST_F(SearchRun, SolvesTacticalPositionsAtFixedDepth) {
  const std::string path = zelun_test::data_dir() + "/epd/win_at_chess_test.epd";
  ZELUN_REQUIRE_DATA(path);
  std::vector<Epd::Entry> suite = Epd::read(path);

  // Quick tactics: mates, forks and winning captures found within depth 8.
  const std::set<std::string> chosen = {"WAC.001", "WAC.003", "WAC.004", "WAC.005", "WAC.006", "WAC.007",
                                        "WAC.010", "WAC.011", "WAC.012", "WAC.013", "WAC.015", "WAC.016",
                                        "WAC.017", "WAC.018", "WAC.019", "WAC.022", "WAC.023", "WAC.024"};
  int tried = 0;
  for (const Epd::Entry& p : suite) {
    if (!chosen.count(p.id)) continue;
    ++tried;
    UCI::new_game();
    SearchResult r = go_depth(p.fen, 8);
    Game check(p.fen);
    std::string text = r.bestmove;
    const Move best = UCI::to_move(check.pos, text);
    bool solved = false;
    for (const std::string& san : p.bestMoves) solved = solved || San::matches(check.pos, best, san);
    EXPECT_TRUE(solved) << p.id << " " << p.fen << " played " << r.bestmove;
  }
  EXPECT_EQ(tried, int(chosen.size()));
}

}  // namespace

namespace {

using namespace SearchTest;

TEST(SearchTablebases, ProvenResultsAreUsedInsideTheSearch) {
  init_engine();
  const std::string dir = zelun_test::data_dir() + "/syzygy";
  ZELUN_REQUIRE_DATA(dir + "/KQvKR.rtbw");
  {
    // The option lives only in this inner block, so the path is gone before the new game below.
    ScopedOption path("SyzygyPath", dir);
    UCI::new_game();
    // Queen against rook and pawn: every capture leads into the tables.
    const char* fen = "8/8/3k4/8/8/4p3/1r6/K6Q w - - 0 1";
    Game game(fen);
    ::Search::RootMoves none;
    Tablebases::rank_root_moves(game.pos, none);  // sets how many pieces the search probes
    ::Search::LimitsType limits;
    limits.depth = 10;
    SearchResult r = go(game, limits);
    ASSERT_FALSE(r.info.empty());
    const std::string tbhits = field_after(r.info.back(), "tbhits");
    EXPECT_GT(std::stoull(tbhits), 0u) << r.output;
    EXPECT_GT(Threads.total_tablebase_hits(), 0u);
  }
  UCI::new_game();  // back to no tables
  // This limit is global too; left set, later searches would still try to probe.
  Tablebases::Cardinality = 0;
}

}  // namespace

namespace {

TEST(SearchThreads, HelpersSearchTheSameRootAndCountTheirNodes) {
  SearchTest::init_engine();
  // One main thread at index 0 and two helpers after it.
  Threads.set(3);
  UCI::new_game();
  // A depth limit can end the search before a helper that the scheduler kept
  // waiting has finished an iteration, so the search runs until every helper
  // has searched well past depth 1 and is then stopped.
  constexpr uint64_t HelperNodes = 20000;
  Game game("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  Search::LimitsType limits;
  // An infinite search has no limit of its own and runs until the stop flag is set below.
  limits.infinite = 1;
  limits.startTime = now();
  std::ostringstream captured;
  // The search prints from its own thread, so the output is redirected before the start and put
  // back only once the main thread is idle. The buffer must outlive that printing.
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  Threads.start_search(game.pos, game.states, limits, false);
  // A helper that never gets going makes the checks below fail after a minute instead of hanging
  // the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto helpers_busy = [] {
    for (size_t i = 1; i < Threads.size(); ++i)
      if (Threads[i]->nodes < HelperNodes) return false;
    return true;
  };
  while (!helpers_busy() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Threads.stopFlag = true;
  Threads.main()->wait_until_idle();
  std::cout.rdbuf(old);
  EXPECT_NE(captured.str().find("bestmove "), std::string::npos) << captured.str();
  uint64_t sum = 0;
  for (Thread* th : Threads) {
    sum += th->nodes;
    EXPECT_GT(th->finishedDepth, 0) << th->index;
    EXPECT_FALSE(th->rootMoveList.empty());
  }
  // The sum is compared only after the search has ended, since running counters would change
  // between the two readings.
  EXPECT_EQ(sum, Threads.total_nodes());
  EXPECT_GT(Threads[1]->nodes, 0u);
  Threads.set(1);
}

}  // namespace
