// The Chess960 match runner end to end: real engine processes playing from
// starts whose rules only Chess960 knows (castling with the king off the
// e-file), games it must end by those rules, engines that break the rules of
// the dialogue, and a summary and PGN that the gate's scripts and a reader
// can use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/movegen.h"
#include "matches/pgn.h"
#include "test_support.h"
#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;

struct MatchRun {
  std::string out;
  int status;
};

class Chess960Match : public ::testing::Test {
 protected:
  // The runner with these words, from a file of starts.
  MatchRun run(const std::string& words, const std::string& starts = "518\n") const {
    std::ofstream(dir.path / "starts.txt") << starts;
    const fs::path out = dir.path / "out.txt";
    const int status = zelun_test::exit_status(std::string(ZELUN_TOOLS_DIR) + "/chess960_match -starts " +
                                                   (dir.path / "starts.txt").string() + " " + words,
                                               out.string());
    return MatchRun{zelun_test::slurp(out), status};
  }

  // Two engine processes of this build, at a fixed node count.
  static std::string two_engines(int nodes) {
    const std::string engine = std::string("cmd=") + ZELUN_BINARY;
    return "-engine " + engine + " name=first -engine " + engine + " name=second -each nodes=" +
           std::to_string(nodes) + " option.Threads=1 option.Hash=16 'option.Experience Enabled=false'";
  }

  std::string pgn() const { return zelun_test::slurp(dir.path / "games.pgn"); }
  std::string pgn_out() const { return " -pgnout " + (dir.path / "games.pgn").string(); }

  const zelun_test::ScratchDir dir{"chess960-match"};
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each game of a PGN replayed from its FEN tag: every move must name exactly
// one legal move, and the count must be its PlyCount.
void expect_replays(const std::string& pgn) {
  zelun_test::init_board_tables();
  const std::regex game(R"re(\[FEN "([^"]+)"\][\s\S]*?\[PlyCount "(\d+)"\][\s\S]*?\n\n([^[]*))re");
  int games = 0;
  for (std::sregex_iterator it(pgn.begin(), pgn.end(), game), end; it != end; ++it, ++games) {
    const std::string fen = (*it)[1];
    SCOPED_TRACE(fen);
    std::deque<StateInfo> states(1);
    Position pos;
    pos.set(fen, true, &states.back(), nullptr);
    std::istringstream moves((*it)[3].str());
    int plies = 0;
    for (std::string word; moves >> word;) {
      if (word.find('.') != std::string::npos || word == "1-0" || word == "0-1" || word == "1/2-1/2") continue;
      Move played = NoMove;
      for (const ExtMove& m : MoveList<LegalMoves>(pos))
        if (Pgn::san(pos, m) == word) {
          EXPECT_EQ(played, NoMove) << word << " names two moves";
          played = m;
        }
      ASSERT_NE(played, NoMove) << word << " is no legal move after " << pos.fen();
      states.emplace_back();
      pos.do_move(played, states.back());
      ++plies;
    }
    EXPECT_EQ(std::to_string(plies), (*it)[2].str());
  }
  EXPECT_GT(games, 0) << pgn;
}

TEST_F(Chess960Match, CastlesTheChess960WayAndEndsGamesByTheRules) {
  // White's one legal move is castling with the king on g1 and the rook on
  // h1: the king stays, the rook goes to f1, and the engines write it g1h1,
  // which standard chess has no reading of.
  const std::string castling_only = "k4r2/8/8/8/8/7p/7P/6KR w H - 0 1\n";
  MatchRun r = run(two_engines(200) + " -maxplies 12" + pgn_out(), castling_only);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "[2/2] ")) << r.out;
  EXPECT_TRUE(has(pgn(), "[Variant \"Chess960\"]\n[FEN \"k4r2/8/8/8/8/7p/7P/6KR w H - 0 1\"]\n[SetUp \"1\"]\n"))
      << pgn();
  EXPECT_TRUE(has(pgn(), "\n\n1. O-O ")) << pgn();
  expect_replays(pgn());

  // Games ended by the rules, and who won them: the first engine has White
  // in the first game of the pair, the second in the second.
  const struct {
    const char* fen;
    const char* first;
    const char* second;
  } ends[] = {
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "1-0 {White mates}", "1-0 {White mates}"},
      {"7r/8/8/8/8/1k6/8/K7 b - - 0 1", "0-1 {Black mates}", "0-1 {Black mates}"},
      {"k7/8/8/8/8/8/8/6NK w - - 0 1", "1/2-1/2 {insufficient material}", "1/2-1/2 {insufficient material}"},
      {"k7/8/8/8/8/8/8/1R5K w - - 99 60", "1/2-1/2 {fifty-move rule}", "1/2-1/2 {fifty-move rule}"},
  };
  for (const auto& e : ends) {
    r = run(two_engines(2000) + pgn_out(), std::string(e.fen) + "\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, std::string("Finished game 1 (first vs second): ") + e.first + "  [1/2] ")) << r.out;
    EXPECT_TRUE(has(r.out, std::string("Finished game 2 (second vs first): ") + e.second + "  [2/2] ")) << r.out;
    expect_replays(pgn());
  }
}

TEST_F(Chess960Match, CountsEveryKindOfFault) {
  const fs::path script = dir.path / "bad_engine.sh";
  std::ofstream(script) << "#!/bin/sh\n"
                           "# A UCI engine that breaks the dialogue at every search, as its argument says.\n"
                           "while read -r line; do\n"
                           "  case $line in\n"
                           "    uci) echo uciok ;;\n"
                           "    isready) echo readyok ;;\n"
                           "    go*) case $1 in\n"
                           "           illegal) echo 'bestmove e2e5' ;;\n"
                           "           crash) exit 1 ;;\n"
                           "           slow) sleep 0.5; echo 'bestmove a2a3' ;;\n"
                           "         esac ;;\n"
                           "    quit) exit 0 ;;\n"
                           "  esac\n"
                           "done\n";
  fs::permissions(script, fs::perms::owner_all);
  const struct {
    const char* mode;
    const char* limit;
    const char* reason;
    const char* counts;
  } cases[] = {
      {"illegal", "nodes=100", "bad plays an illegal move e2e5", "time losses 0, illegal moves 2, crashes 0, no answer 0"},
      // A crashed engine is started again for the next game.
      {"crash", "nodes=100", "bad crashed", "time losses 0, illegal moves 0, crashes 2, no answer 0"},
      {"slow", "tc=0.2+0", "bad loses on time", "time losses 2, illegal moves 0, crashes 0, no answer 0"},
      // Silent: the runner waits out the movetime and its grace, then ends it.
      {"silent", "movetime=20", "bad did not answer", "time losses 0, illegal moves 0, crashes 0, no answer 2"},
  };
  for (const auto& c : cases) {
    const MatchRun r = run(std::string("-engine cmd=") + ZELUN_BINARY + " name=zelun -engine cmd=" + script.string() +
                      " name=bad arg=" + c.mode + " -each " + c.limit);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has(r.out, std::string("Finished game 1 (zelun vs bad): 1-0 {") + c.reason + "}  [1/2] 1-0-0\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, std::string("Finished game 2 (bad vs zelun): 0-1 {") + c.reason + "}  [2/2] 2-0-0\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "Score of zelun vs bad: 2 - 0 - 0  [1.000] 2\n")) << r.out;
    EXPECT_TRUE(has(r.out, "zelun: time losses 0, illegal moves 0, crashes 0, no answer 0\n")) << r.out;
    EXPECT_TRUE(has(r.out, std::string("bad: ") + c.counts + "\n")) << r.out;
  }
}

TEST_F(Chess960Match, RefusesBadArgumentsAndEnginesThatDoNotStart) {
  const std::string engines = two_engines(100);
  const struct {
    std::string words, starts, message;
  } cases[] = {
      {"", "518\n", "exactly two -engine entries are needed"},
      {engines + " -games 0", "518\n", "-games 0: not a whole number of at least 1"},
      {engines + " -bogus", "518\n", "unknown argument '-bogus'"},
      {engines + " tc=fast", "518\n", "tc=fast is no time control"},
      {engines + " -each colour=blue", "518\n", "unknown key 'colour'"},
      {engines, "960\n", "is neither a start number from 0 to 959 nor a FEN"},
      {engines, "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1\n", "has no move to play"},
      {"-engine cmd=/nonexistent/engine -engine cmd=" + std::string(ZELUN_BINARY), "518\n",
       "cannot start engine1 (/nonexistent/engine)"},
  };
  for (const auto& c : cases) {
    const MatchRun r = run(c.words, c.starts);
    EXPECT_EQ(r.status, 2) << c.words << ": " << r.out;
    EXPECT_TRUE(has(r.out, c.message)) << c.words << ": " << r.out;
    EXPECT_FALSE(has(r.out, "Score of")) << r.out;
  }
}

// The starts in the shared runner's order for a seed (its shuffle of the 960
// in number order: what it played for seed 4747 from a list of them), or in
// number order for seed 0; one pair of games from each.
TEST_F(Chess960Match, OrdersTheStartsAsTheSharedRunnerDoes) {
  const struct {
    int seed;
    std::vector<std::string> backRanks;
  } cases[] = {
      {4747, {"RKBNRBQN w EAea", "BBRNQKNR w HChc", "RNQKNBBR w HAha"}},
      {0, {"BBQNNRKR w HFhf", "BQNBNRKR w HFhf", "BQNNRBKR w HEhe"}},
  };
  for (const auto& c : cases) {
    const fs::path log = dir.path / "order.txt";
    ASSERT_EQ(zelun_test::exit_status(std::string(ZELUN_TOOLS_DIR) + "/chess960_match " + two_engines(1) +
                                          " -maxplies 1 -quiet -games 6 -seed " + std::to_string(c.seed) + pgn_out(),
                                      log.string()),
              0)
        << zelun_test::slurp(log);
    const std::string games = pgn();
    size_t at = 0;
    for (size_t g = 0; g < 6; ++g) {
      at = games.find("[FEN \"", at) + 6;
      const std::string fen = games.substr(at, games.find('"', at) - at);
      // White's back rank and the castling rights.
      EXPECT_EQ(fen.substr(35, 15), c.backRanks[g / 2]) << "game " << g + 1 << ": " << fen;
    }
  }
}

// A match from random starts (no -starts: all 960, shuffled), read by the gate's scripts: the same games and
// results as the runner's own score line.
TEST_F(Chess960Match, SummaryIsReadByTheGateScripts) {
  const fs::path log = dir.path / "match.txt";
  const int status = zelun_test::exit_status(std::string(ZELUN_TOOLS_DIR) + "/chess960_match " + two_engines(300) +
                                                 " -games 6 -concurrency 3 -seed 5 -maxplies 80 -resign 4 1000"
                                                 " -draw 20 8 10",
                                             log.string());
  ASSERT_EQ(status, 0) << zelun_test::slurp(log);
  std::smatch score;
  const std::string text = zelun_test::slurp(log);
  ASSERT_TRUE(std::regex_search(text, score, std::regex(R"(Score of first vs second: (\d+) - (\d+) - (\d+)  \[)")))
      << text;
  const std::string wld = score[1].str() + "-" + score[2].str() + "-" + score[3].str();
  const fs::path out = dir.path / "awk.txt";
  const std::string tools = std::string(ZELUN_SOURCE_DIR) + "/tools/matches/";
  zelun_test::exit_status("awk -v elo0=0 -v elo1=5 -f " + tools + "game_pairs.awk -f " + tools + "sprt.awk " + log.string(), out.string());
  EXPECT_TRUE(has(zelun_test::slurp(out), " after 6 games: " + wld + ", ")) << zelun_test::slurp(out) << text;
  zelun_test::exit_status("awk -f " + tools + "game_pairs.awk -f " + tools + "gate_result.awk " + log.string(), out.string());
  EXPECT_TRUE(has(zelun_test::slurp(out), "together: " + wld + " in 6 games, ")) << zelun_test::slurp(out);
  EXPECT_EQ(zelun_test::exit_status("awk -f " + tools + "match_faults.awk " + log.string()), 1)
      << "a clean match has no faults to excuse";
}

}  // namespace
