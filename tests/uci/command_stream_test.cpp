// A long random but legal command stream through the real engine, as a busy
// interface might send it: games with many moves, every kind of search limit,
// searches ended by "stop" or turned by "ponderhit", and option changes and
// new games between searches, and searches started while another still runs.
// Every "go" must get exactly one legal "bestmove" and the engine must end
// cleanly.
//
// ZELUN_STREAM_SEARCHES (default 40) and ZELUN_STREAM_SEED (default 1) make
// longer or other streams, for runs under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/movegen.h"
#include "core/notation.h"
#include "test_support.h"
#include "uci/engine_process.h"

namespace {

using namespace std::chrono_literals;
using zelun_test::EngineProcess;

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

const std::vector<std::string> StartFens = {
    StartFEN,
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4k3/8/8/8/8/8/3r4/3QK3 w - - 0 1",
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2",
};

const std::vector<std::string> Settings = {
    "Threads value 1", "Threads value 2", "Threads value 3", "Threads value 4",
    "Hash value 1",    "Hash value 8",    "Hash value 16",   "MultiPV value 1",
    "MultiPV value 3", "Clear Hash",      "Ponder value true", "Contempt value -40",
    "Skill Level value 5", "Skill Level value 20", "Use NNUE value true", "Use NNUE value false",
};

// One game as the test keeps it, to know which moves are legal.
struct Game {
  std::string fen;
  std::vector<std::string> moves;
  std::deque<StateInfo> states{1};
  Position pos;

  explicit Game(const std::string& f) : fen(f) { pos.set(fen, false, &states.back(), nullptr); }

  std::string command() const {
    std::string c = "position fen " + fen;
    if (!moves.empty()) c += " moves";
    for (const auto& m : moves) c += " " + m;
    return c;
  }
  std::vector<std::string> legal_moves() const {
    std::vector<std::string> list;
    for (const ExtMove& m : MoveList<LegalMoves>(pos)) list.push_back(UCI::move(m.move, false));
    return list;
  }
  void play(const std::string& text) {
    const Move m = UCI::to_move(pos, text);
    ASSERT_NE(m, NoMove) << text;
    pos.do_move(m, states.emplace_back());
    moves.push_back(text);
  }
  bool over() const {
    return MoveList<LegalMoves>(pos).size() == 0 || pos.rule50_count() >= 100 || moves.size() >= 120;
  }
};

TEST(CommandStream, EverySearchOfARandomStreamGetsOneLegalAnswer) {
  zelun_test::init_board_tables();
  std::mt19937 rng(unsigned(env_number("ZELUN_STREAM_SEED", 1)));
  const int searches = env_number("ZELUN_STREAM_SEARCHES", 40);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto pause = [&](int maxMs) { std::this_thread::sleep_for(std::chrono::milliseconds(pick(maxMs + 1))); };

  EngineProcess engine(zelun_test::classical_options());
  ASSERT_TRUE(engine.exchange(""));
  auto game = std::make_unique<Game>(StartFens[0]);

  for (int n = 0; n < searches; ++n) {
    if (game->over()) {
      game = std::make_unique<Game>(StartFens[size_t(pick(int(StartFens.size())))]);
      if (pick(2)) engine.send("ucinewgame");
    }
    if (pick(6) == 0) engine.send("setoption name " + Settings[size_t(pick(int(Settings.size())))]);
    engine.send(game->command());
    const auto legal = game->legal_moves();

    std::string go;
    switch (pick(9)) {
      case 0: go = "go depth " + std::to_string(1 + pick(6)); break;
      case 1: go = "go nodes " + std::to_string(1 + pick(20000)); break;
      case 2: go = "go movetime " + std::to_string(1 + pick(40)); break;
      case 3: go = "go wtime " + std::to_string(20 + pick(2000)) + " btime " + std::to_string(20 + pick(2000)) +
                   " movestogo " + std::to_string(1 + pick(30));
        break;
      case 4: go = "go wtime " + std::to_string(1 + pick(1500)) + " btime " + std::to_string(1 + pick(1500)) +
                   " winc " + std::to_string(pick(50)) + " binc " + std::to_string(pick(50));
        break;
      case 5: go = "go depth 4 searchmoves " + legal[size_t(pick(int(legal.size())))]; break;
      case 6: go = "go mate 2 movetime 50"; break;
      case 7: go = "go infinite"; break;
      default: go = "go ponder wtime 300 btime 300 winc 10 binc 10"; break;
    }
    // Now and then the search starts behind one that would run for ever,
    // which it ends; that one answers first, with a legal move too.
    const bool behind = pick(6) == 0;
    if (behind) {
      const std::string first = pick(2) ? "go depth 60" : "go infinite";
      SCOPED_TRACE(game->command() + "\n" + first);
      engine.send(first);
      pause(30);
      engine.send(go);
      const auto ended = engine.wait_for("bestmove ");
      ASSERT_TRUE(ended) << "no bestmove for the search the go ended";
      const std::string endedMove = ended->substr(9, ended->find(' ', 9) - 9);
      ASSERT_NE(std::find(legal.begin(), legal.end(), endedMove), legal.end()) << "illegal " << *ended;
    }
    SCOPED_TRACE(game->command() + "\n" + go);
    if (!behind) engine.send(go);
    if (go == "go infinite") {
      pause(30);
      engine.send("stop");
    } else if (go.starts_with("go ponder")) {
      pause(30);
      engine.send(pick(3) ? "ponderhit" : "stop");
    }

    const auto best = engine.wait_for("bestmove ");
    ASSERT_TRUE(best) << "no bestmove";
    const std::string move = best->substr(9, best->find(' ', 9) - 9);
    const auto after = engine.exchange("");
    ASSERT_TRUE(after) << "no readyok after the bestmove";
    for (const auto& line : *after) ASSERT_FALSE(line.starts_with("bestmove")) << "second " << line;

    ASSERT_NE(std::find(legal.begin(), legal.end(), move), legal.end()) << "illegal " << *best;
    game->play(pick(5) ? move : legal[size_t(pick(int(legal.size())))]);
  }
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(), 0);
}

}  // namespace
