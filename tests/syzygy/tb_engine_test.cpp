// The engine with tablebases, end to end: won endings are converted to mate
// within the fifty-move rule when the engine plays both sides.

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/movegen.h"
#include "core/notation.h"
#include "tb_test_support.h"
#include "uci/engine_process.h"

namespace {

using zelun_test::EngineProcess;

// Outcome of one self-play game. mated is true when the side to move is checkmated, and why names
// the reason for stopping. moves puts a space before each move, so it can be appended directly
// after the word "moves" in a position command.
struct Game {
  bool mated = false;
  int plies = 0;
  std::string moves;
  std::string why;
};

// The engine chooses for both sides, while the local Position decides legality and the end of the
// game. Repetition is not tested, so aimless shuffling runs on until the fifty-move count stops
// it.
Game self_play(EngineProcess& engine, const std::string& fen) {
  // do_move links a new StateInfo to the one before it. A deque leaves its elements in place when
  // emplace_back grows it, whereas a vector could move them and break the links.
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(fen, false, &states.back(), nullptr);
  Game g;
  while (true) {
    // Mate is tested before the fifty-move count, so a mate delivered on the hundredth quiet ply
    // still counts as mate.
    if (MoveList<LegalMoves>(pos).size() == 0) {
      g.mated = pos.checkers() != 0;
      g.why = g.mated ? "mate" : "stalemate";
      return g;
    }
    if (pos.rule50_count() >= 100) {
      g.why = "fifty-move rule";
      return g;
    }
    // The game is resent from its starting FEN, which lets the engine rebuild the fifty-move count
    // and the repetition history.
    engine.send("position fen " + fen + (g.moves.empty() ? "" : " moves" + g.moves));
    engine.send("go depth 8");
    auto line = engine.wait_for("bestmove");
    if (!line) {
      g.why = "no best move";
      return g;
    }
    std::istringstream is(*line);
    std::string word, best;
    is >> word >> best;
    // Comparing with the generated legal moves leaves NoMove for an illegal or malformed reply.
    Move m = NoMove;
    for (const ExtMove& em : MoveList<LegalMoves>(pos))
      if (UCI::move(em.move, false) == best)
        m = em.move;
    if (m == NoMove) {
      g.why = "illegal move " + best;
      return g;
    }
    pos.do_move(m, states.emplace_back());
    g.moves += " " + best;
    ++g.plies;
  }
}

TEST(TablebaseEngine, WonEndingsAreConvertedToMate) {
  SKIP_WITHOUT_SHARED_TABLES();
  TbTest::init_engine();
  EngineProcess engine;
  ASSERT_TRUE(engine.exchange("setoption name Use NNUE value false\n"
                              "setoption name Experience Enabled value false\n"
                              "setoption name SyzygyPath value " +
                              TbTest::syzygy_dir()));
  for (const char* fen : {"8/8/8/3k4/8/8/8/KQ6 w - - 0 1", "8/8/8/3k4/8/8/8/KR6 w - - 0 1",
                          "8/8/8/3k4/8/8/8/KBN5 w - - 0 1"}) {
    ASSERT_TRUE(engine.exchange("ucinewgame"));
    Game g = self_play(engine, fen);
    EXPECT_TRUE(g.mated) << fen << ": " << g.why << " after" << g.moves;
    std::cout << fen << ": " << g.why << " after " << g.plies << " plies" << std::endl;
  }
}

}  // namespace

// The loop keeps its root position while "Threads" replaces every search
// thread; probing that position afterwards (the board display, the ranking
// of the root moves at "go") must not reach into the threads that are gone.
TEST(TablebaseEngine, RootPositionOutlivesANewThreadPool) {
  SKIP_WITHOUT_SHARED_TABLES();
  EngineProcess engine(zelun_test::classical_options());
  ASSERT_TRUE(engine.exchange("setoption name SyzygyPath value " + TbTest::syzygy_dir() +
                              "\nposition fen 4k3/8/8/8/8/8/3r4/3QK3 w - - 0 1"));
  // Two threads and then one make the pool change twice. No new position command follows, so "d"
  // and "go" work on the position set before the loop.
  for (const char* threads : {"2", "1"}) {
    const auto board = engine.exchange(std::string("setoption name Threads value ") + threads + "\nd");
    ASSERT_TRUE(board) << threads;
    EXPECT_NE(std::find_if(board->begin(), board->end(),
                           [](const std::string& line) { return line.starts_with("Tablebases WDL:  Win"); }),
              board->end())
        << threads;
    engine.send("go depth 3");
    EXPECT_TRUE(engine.wait_for("bestmove ")) << threads;
  }
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(), 0);
}

// Only regular files are tables: a named pipe of a table's name is passed
// over at once instead of waiting for a writer that never comes.
TEST(TablebaseEngine, NamedPipeInAFolderIsNoTable) {
  using namespace std::chrono_literals;
  EngineProcess engine(zelun_test::classical_options());
  const std::string folder = engine.folder() + "/tb";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((folder + "/KQvK.rtbw").c_str(), 0600), 0);
  const auto lines = engine.exchange("setoption name SyzygyPath value " + folder, 10s);
  ASSERT_TRUE(lines) << "no readyok after a folder holding a named pipe";
  EXPECT_NE(std::find(lines->begin(), lines->end(), "info string Found 0 tablebases"), lines->end());
  engine.send("position fen 8/8/8/3k4/8/8/8/KQ6 w - - 0 1");
  engine.send("go depth 3");
  EXPECT_TRUE(engine.wait_for("bestmove ", 10s));
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(10s), 0);
}

// A table file of a size no table has is reported and left
// out; the search goes on without it and the engine keeps playing.
TEST(TablebaseEngine, TruncatedTableIsReportedAndTheSearchGoesOn) {
  SKIP_WITHOUT_SHARED_TABLES();
  using namespace std::chrono_literals;
  EngineProcess engine(zelun_test::classical_options());
  const std::string folder = engine.folder() + "/tb";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::ifstream whole(TbTest::syzygy_dir() + "/KRvK.rtbw", std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(whole), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty());
  bytes.resize(1000);  // as `truncate -s 1000` leaves it
  std::ofstream(folder + "/KRvK.rtbw", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(engine.exchange("setoption name SyzygyPath value " + folder));

  engine.send("position fen 8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
  std::vector<std::string> seen;
  engine.send("go depth 8");
  ASSERT_TRUE(engine.wait_for("bestmove ", 30s, &seen)) << "the search did not end";
  EXPECT_NE(std::find(seen.begin(), seen.end(), "info string Corrupt tablebase file " + folder + "/KRvK.rtbw"),
            seen.end());
  EXPECT_TRUE(engine.exchange("go depth 4", 30s));
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(10s), 0);
}
