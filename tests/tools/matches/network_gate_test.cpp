// The gate's result: match runner logs added up from their game pairs. The
// single-match case must give the runner's own figures for that match; a
// match without its summary counts its finished pairs and never passes. And
// the faults the runner counted: only "bestmove (none)" answers from an
// opening without a move leave a match run cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;

struct GateRun {
  std::string out;
  int status;
};

GateRun run_awk(const std::string& script, const std::vector<std::string>& logs) {
  const zelun_test::ScratchDir dir("gate");
  const std::string tools = std::string(ZELUN_SOURCE_DIR) + "/tools/matches/";
  std::string command = "awk -f " + tools + "game_pairs.awk -f " + tools + script;
  for (size_t i = 0; i < logs.size(); ++i) {
    const fs::path file = dir.path / ("match-" + std::to_string(i));
    std::ofstream(file) << logs[i];
    command += ' ';
    command += file.string();
  }
  const fs::path out = dir.path / "out";
  const int status = zelun_test::exit_status(command + " < /dev/null", out.string());
  return GateRun{zelun_test::slurp(out), status};
}

// The tail of a runner log, with the lines the gate reads.
std::string log(const std::string& score, const std::string& pairs) {
  std::string s = "Finished game 1 (candidate vs opponent): 1-0\n";
  s += "Score of candidate vs opponent: " + score + "\n";
  s += "Elo difference: (the runner's figure)\n";
  if (!pairs.empty()) s += "Ptnml(0-2): [" + pairs + "]\n";
  s += "candidate: time losses 0, illegal moves 0, crashes 0, no answer 0\n";
  return s;
}

// A match still running: its game lines in the order the games finished.
const char* const unfinished_log =
    "Finished game 2 (opponent vs candidate): 0-1 {adjudication: opponent resigns}  [1/8] 1-0-0\n"
    "Finished game 3 (candidate vs opponent): 1-0 {checkmate}  [2/8] 2-0-0\n"
    "Finished game 1 (candidate vs opponent): 1/2-1/2 {adjudication: draw}  [3/8] 2-0-1\n";

TEST(NetworkGate, AddsMatchesUpFromTheirGamePairs) {
  const std::string a = log("69 - 63 - 268  [0.507] 400", "2, 31, 130, 33, 4");
  const std::string b = log("67 - 51 - 282  [0.520] 400", "1, 30, 123, 44, 2");
  const struct {
    std::vector<std::string> logs;
    std::string out;
    int status;
  } cases[] = {
      {{a, b}, "together: 136-114-550 in 800 games, +9.6 +/- 11.2 Elo, LOS 95.3 %\npassed\n", 0},
      // The runner printed "+5.2 +/- 16.0, LOS: 73.9 %" for this match alone.
      {{a}, "together: 69-63-268 in 400 games, +5.2 +/- 16.0 Elo, LOS 73.9 %\nnot passed\n", 1},
      {{log("2 - 0 - 0  [1.000] 2", "0, 0, 0, 0, 1")},
       "together: 2-0-0 in 2 games, +1600.0 +/- 0.0 Elo, LOS 100.0 %\nnot passed: fewer than 400 games\n", 1},
      {{a, log("1 - 0 - 0  [1.000] 1", "")},
       "not passed: 401 games, of which 400 in colour-swapped pairs; a gate needs every game paired\n", 1},
      // Game 3's pair is unfinished: only the pair of games 1 and 2 counts.
      {{unfinished_log},
       "so far: 1-0-1 in 2 games, +190.8 +/- 0.0 Elo, LOS 100.0 %\nnot passed: a match has not finished\n", 1},
      {{a, b, unfinished_log},
       "so far: 137-114-551 in 802 games, +10.0 +/- 11.2 Elo, LOS 96.0 %\nnot passed: a match has not finished\n", 1},
      {{}, "not passed: 0 games, of which 0 in colour-swapped pairs; a gate needs every game paired\n", 1},
  };
  for (const auto& c : cases) {
    const GateRun run = run_awk("gate_result.awk", c.logs);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status) << run.out;
  }
}

// The pair that starts from 1. f3 e5 2. g4 Qh4#, and the runner's counts.
const char* const moveless_pair =
    "Finished game 917 (candidate vs opponent): 0-1 {candidate plays an illegal move (none)}  [911/1000] 1-0-0\n"
    "Finished game 918 (opponent vs candidate): 0-1 {opponent plays an illegal move (none)}  [912/1000] 2-0-0\n";

std::string counts(int candidate_illegal, int candidate_crashes, int opponent_illegal) {
  return "candidate: time losses 0, illegal moves " + std::to_string(candidate_illegal) + ", crashes " +
         std::to_string(candidate_crashes) + ", no answer 0\nopponent: time losses 0, illegal moves " +
         std::to_string(opponent_illegal) + ", crashes 0, no answer 0\n";
}

TEST(NetworkGate, CountsOnlyMovelessOpeningsAsClean) {
  const std::string illegal_move =
      "Finished game 5 (candidate vs opponent): 0-1 {candidate plays an illegal move e2e5}  [5/8] 1-0-0\n";
  const struct {
    std::string log;
    int status;
  } cases[] = {
      {std::string(moveless_pair) + counts(1, 0, 1), 0},
      {std::string(moveless_pair) + counts(1, 1, 1), 1},                 // and a crash
      {std::string(moveless_pair) + illegal_move + counts(2, 0, 1), 1},  // and a real illegal move
      {std::string(moveless_pair), 1},                                   // the runner printed no counts
      {counts(0, 0, 0), 1},                                              // a fault of some other kind
  };
  for (const auto& c : cases) {
    const GateRun run = run_awk("match_faults.awk", {c.log});
    EXPECT_EQ(run.status, c.status) << c.log;
    EXPECT_EQ(run.out, c.status == 0 ? "2 games from an opening without a move, counted as played\n" : "");
  }
}

}  // namespace

namespace {

// The gate script on a pool of 30 positions, its match runners (standard and
// Chess960) replaced by a script that prints the game lines it is given (and,
// with FAKE_HANG, then waits to be stopped, as a match the test ends early
// must be), writing down its own name and the arguments of every match.
class GateScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (zelun_test::exit_status("command -v node") != 0) GTEST_SKIP() << "needs Node.js (node)";
    fs::create_directories(dir.path / "pool");
    std::ofstream pool(dir.path / "pool" / "pool.epd");
    pool << "# a pool\n";
    for (int i = 0; i < 30; ++i) pool << "4k3/8/8/8/8/8/8/4K3 w - - 0 " << i + 1 << "\n";
    pool.close();
    for (const char* name : {"fake.mjs", "fake960.mjs"}) {
      std::ofstream(dir.path / name)
          << "#!/usr/bin/env node\n"
             "import { appendFileSync, readFileSync } from 'node:fs';\n"
             "import { basename } from 'node:path';\n"
             "const dir = process.env.FAKE_DIR;\n"
             "appendFileSync(`${dir}/calls`, [basename(process.argv[1]), ...process.argv.slice(2)].join(' ') + '\\n');\n"
             "process.stdout.write(readFileSync(`${dir}/games`, 'utf8'));\n"
             "if (process.env.FAKE_HANG) setInterval(() => {}, 1000);\n";
      fs::permissions(dir.path / name, fs::perms::owner_all);
    }
  }

  // Runs the gate with these settings on `pairs` pairs of one result (k
  // half points of 2 to the candidate) and an extra line.
  GateRun gate(const std::string& settings, int pairs, int k, const std::string& extra = "") const {
    const fs::path out = dir.path / "out.txt";
    const int status = zelun_test::exit_status(gate_command(settings, pairs, k, extra), out.string());
    return GateRun{zelun_test::slurp(out), status};
  }

  // The same, stopped by hand: TERM once the first standing is out.
  GateRun gate_stopped_by_hand(const std::string& settings, int pairs, int k) const {
    const fs::path out = dir.path / "out.txt";
    const std::string log = out.string();
    const int status = zelun_test::exit_status(std::string("(") + gate_command(settings, pairs, k) + " > " + log +
                                               " 2>&1 & pid=$!; for i in $(seq 300); do grep -q LLR " + log +
                                               " && break; sleep 0.1; done; kill -TERM $pid; wait $pid)");
    return GateRun{zelun_test::slurp(out), status};
  }

  // The gate's command line, its fake runners given these games to print.
  std::string gate_command(const std::string& settings, int pairs, int k, const std::string& extra = "") const {
    static const char* const games[5][2] = {
        {"0-1", "1-0"}, {"0-1", "1/2-1/2"}, {"1/2-1/2", "1/2-1/2"}, {"1-0", "1/2-1/2"}, {"1-0", "0-1"}};
    std::ofstream log(dir.path / "games");
    for (int g = 1; g <= 2 * pairs; ++g)
      log << "Finished game " << g << " (x vs y): " << games[k][(g - 1) % 2] << " {White mates}  [1/2] 0-0-0\n";
    log << extra;
    log.close();
    const std::string net = std::string(ZELUN_SOURCE_DIR) + "/networks/nn-62ef826d1a6d.nnue";
    const std::string env = "MATCH_RUNNER=" + (dir.path / "fake.mjs").string() +
                            " CHESS960_RUNNER=" + (dir.path / "fake960.mjs").string() + " FAKE_DIR=" + dir.path.string() +
                            " POOL_DIR=" + (dir.path / "pool").string() + " OUT_DIR=" + (dir.path / "out").string() +
                            " ENGINE=" + ZELUN_BINARY + " CONCURRENCY=3 POLL=0.1 INFO_GAMES=0 " + settings + " ";
    return env + std::string(ZELUN_SOURCE_DIR) + "/tools/matches/network_gate.sh " + net + " " + net;
  }

  // The ledger's lines without their date and networks.
  std::string ledger() const {
    const fs::path out = dir.path / "ledger.txt";
    zelun_test::exit_status("cut -f 1,2,4,7 " + (dir.path / "pool" / "used-slices.tsv").string(), out.string());
    return zelun_test::slurp(out);
  }
  std::string calls() const { return zelun_test::slurp(dir.path / "calls"); }

  const zelun_test::ScratchDir dir{"gate-script"};
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(GateScript, DecidesOnFreshSlicesAndRecordsThem) {
  // Four 2-0 pairs: LLR 4 log(s1 / s0) = 0.06, and the games run out.
  GateRun run = gate("MAX_GAMES=8", 4, 4);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(has(run.out, "  LLR 0.06 (-2.94, 2.94) [0, 5] after 8 games: 8-0-0, +1600.0 +/- 0.0 Elo\n")) << run.out;
  EXPECT_TRUE(has(run.out, "standard: unfinished at the cap of 8 games: not passed\n")) << run.out;
  EXPECT_TRUE(has(run.out, "chess960: not played, as standard chess did not pass\ngate: unfinished\n")) << run.out;
  EXPECT_TRUE(has(calls(), "fake.mjs -openings " + (dir.path / "out" / "slice.epd").string() + " -seed 0 -engine "));
  EXPECT_TRUE(has(calls(), " -games 8 -concurrency 3 -resign 4 1000 -draw 40 8 10\n")) << calls();

  // [0, 200]: s1 = 0.7597, so eight 2-0 pairs give 8 log(1.5194) = 3.35 and
  // the runner, still going, is stopped; the same again in Chess960.
  run = gate("MAX_GAMES=40 ELO1=200 CHESS960_ELO1=200 FAKE_HANG=1", 8, 4);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(has(run.out, "standard: H1 accepted after 16 games: passed\n")) << run.out;
  EXPECT_TRUE(has(run.out, "chess960: H1 accepted after 16 games: passed\ngate: passed\n")) << run.out;
  EXPECT_EQ(zelun_test::slurp(dir.path / "out" / "slice.epd").substr(0, 29), "4k3/8/8/8/8/8/8/4K3 w - - 0 5");
  // Chess960 through its own runner, which sets the engines' Chess960 mode
  // and knows the 960 starts itself.
  const std::string chess960_call = calls().substr(calls().find("\nfake960.mjs ") + 1);
  EXPECT_EQ(chess960_call.substr(0, 28), "fake960.mjs -seed 5 -engine ") << calls();
  EXPECT_TRUE(has(chess960_call, " -games 40 -concurrency 3 -resign 4 1000 -draw 40 8 10\n")) << calls();
  EXPECT_FALSE(has(chess960_call, "UCI_Chess960")) << calls();
  // The first gate's slice went to its end, the second's as far as its 16
  // games and the 3 at once that may have started.
  EXPECT_EQ(ledger(),
            "first\tcount\ttest\tresult\n0\t4\tstandard\tstarted\n0\t4\tstandard\tunfinished after 8 games, LLR 0.06\n"
            "4\t20\tstandard\tstarted\n4\t10\tstandard\tpassed after 16 games, LLR 3.35\n"
            "4\t-\tchess960\tpassed after 16 games, LLR 3.35\n");

  run = gate("MAX_GAMES=8 SLICE_START=12", 4, 4);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(has(run.out, "positions 12-15 overlap used slices (4-13) of ")) << run.out;
  run = gate("MAX_GAMES=8 SLICE_START=12 FORCE=1 ELO1=200 CHESS960=no", 4, 4);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(has(run.out, "chess960: skipped (CHESS960=no: a network for standard chess only)\n")) << run.out;
  EXPECT_TRUE(has(run.out, "gate: unfinished on used positions: decides nothing\n")) << run.out;
  // A shorter forced gate from 4 leaves the slice of 4-13 used, and the next
  // gate starts after every slice.
  EXPECT_EQ(gate("MAX_GAMES=8 SLICE_START=4 FORCE=1 CHESS960=no", 1, 2).status, 1);
  run = gate("MAX_GAMES=4 CHESS960=no", 1, 2);
  EXPECT_TRUE(has(run.out, "standard: positions 16-17 of ")) << run.out;
}

TEST_F(GateScript, FailsLosesAndStopsOnFaults) {
  // Five 0-2 pairs with [0, 200]: 5 log((1 - s1) / (1 - s0)) = -3.66.
  GateRun run = gate("MAX_GAMES=20 ELO1=200", 5, 0);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(has(run.out, "  LLR -3.66 (-2.94, 2.94) [0, 200] after 10 games: 0-10-0, -1600.0 +/- 0.0 Elo\n"))
      << run.out;
  EXPECT_TRUE(has(run.out, "standard: H0 accepted after 10 games: failed\n")) << run.out;
  EXPECT_TRUE(has(run.out, "gate: failed\n")) << run.out;

  run = gate("MAX_GAMES=20", 2, 2, "Finished game 5 (x vs y): 0-1 {candidate loses on time}  [5/20] 0-0-0\n");
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_TRUE(has(run.out, "network_gate: the standard match did not run cleanly")) << run.out;
  // The failed gate reached 7 positions: its 10 games and 3 more at once.
  EXPECT_TRUE(has(ledger(), "\n7\t10\tstandard\tstarted\n7\t4\tstandard\tdid not run cleanly\n")) << ledger();

  // Stopped by hand, the gate gives back the rest of its slice: its 4 games
  // and the 3 at once that may have started reached 4 positions.
  run = gate_stopped_by_hand("MAX_GAMES=20 FAKE_HANG=1", 2, 2);
  EXPECT_EQ(run.status, 130) << run.out;
  EXPECT_TRUE(has(ledger(), "\n11\t10\tstandard\tstarted\n11\t4\tstandard\tunfinished: stopped after 4 games, LLR "))
      << ledger();
  // Resumed, it goes on from its next opening with its earlier games counted
  // and claims the rest of its slice again; it refuses other settings, and a
  // gate that was not stopped by hand.
  EXPECT_EQ(gate("RESUME=1 MAX_GAMES=20 ELO0=-5", 1, 2).status, 2);
  run = gate("RESUME=1 MAX_GAMES=20 ELO1=200 CHESS960=no", 8, 4);
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_TRUE(has(run.out, "played other networks, limit, bounds or MAX_GAMES")) << run.out;
  run = gate("RESUME=1 MAX_GAMES=20 CHESS960=no", 1, 2);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(has(run.out, "standard: resumed from position 15, the 1 earlier part(s) counted\n")) << run.out;
  EXPECT_TRUE(has(run.out, " after 6 games: 0-0-6, ")) << run.out;
  EXPECT_EQ(zelun_test::slurp(dir.path / "out" / "slice.2.epd").substr(0, 30), "4k3/8/8/8/8/8/8/4K3 w - - 0 16");
  // Its second part reached 3 more openings: 1 pair and 3 at once.
  EXPECT_TRUE(has(ledger(), "\n11\t10\tstandard\tstarted\n11\t7\tstandard\tunfinished after 6 games, LLR ")) << ledger();
  EXPECT_EQ(gate("RESUME=1 MAX_GAMES=20 CHESS960=no", 1, 2).status, 2) << "a gate that ended by itself";

  for (const char* bad : {"MAX_GAMES=1000", "CHESS960=maybe", "ELO0=5 ELO1=0", "MAX_GAMES=1", "CONCURRENCY=0",
                          "CHESS960_RUNNER=/nonexistent"}) {
    run = gate(bad, 1, 2);
    EXPECT_EQ(run.status, 2) << bad << ": " << run.out;
  }
  EXPECT_FALSE(has(run.out, "LLR"));
}

}  // namespace
