// A long stream of malformed and random commands must neither crash nor hang
// the engine; it must keep answering "isready" and leave with success.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "uci/engine_process.h"

namespace {

using zelun_test::EngineProcess;

constexpr uint64_t Seed = 0x5EED2024;
constexpr int CommandCount = 1500;
constexpr int LinesBetweenChecks = 25;

const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
    "8/P7/8/8/8/8/7p/K6k w - - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
};

// Options whose values cannot reach outside the test: no files written, no
// huge allocations, no network switched on without a network file.
const char* const Options[] = {
    "Contempt",      "Analysis Contempt", "Threads",           "Hash",           "Clear Hash",
    "Ponder",        "MultiPV",           "Skill Level",       "Move Overhead",  "Minimum Thinking Time",
    "Slow Mover",    "nodestime",         "UCI_Chess960",      "UCI_AnalyseMode", "UCI_LimitStrength",
    "UCI_Elo",       "ShowWDL",           "SyzygyProbeDepth",  "Syzygy50MoveRule", "SyzygyProbeLimit",
    "OwnBook",       "BestBookMove",      "BookDepth",         "Experience Book", "Experience Book Best Move",
    "Experience Book Max Moves", "Experience Readonly", "Experience Learn From Results", "No Such Option",
    "hash", "",
};

const char* const Words[] = {
    "startpos", "fen", "moves", "name", "value", "depth", "nodes", "perft", "searchmoves", "movetime",
    "wtime", "btime", "winc", "binc", "movestogo", "mate", "infinite", "ponder", "true", "false",
    "var", "White", "-", "0", "-1", "1", "99999999999999999999", "-2147483649", "1e308", "nan",
    "e2e4", "e7e5", "e1g1", "e1h1", "a7a8q", "a7a8Q", "b7b8x", "0000", "(none)", "h9h9",
};

const char* const SafeCommands[] = {"d", "flip", "eval", "isready", "ucinewgame", "uci", "compiler"};

class CommandFuzzer {
 public:
  explicit CommandFuzzer(uint64_t seed) : rng(seed) {}

  std::string next() {
    switch (pick(10)) {
      case 0: return random_bytes(pick(200));
      case 1: return "position fen " + mutated_fen() + (pick(2) ? " moves " + random_moves(pick(8)) : "");
      case 2: return "position startpos moves " + random_moves(pick(12));
      case 3: return "position " + random_words(pick(6));
      case 4: return setoption();
      case 5: return go();
      case 6: return SafeCommands[pick(std::size(SafeCommands))];
      case 7: return random_words(pick(8));
      case 8: return long_line();
      default: return mutated(std::string("position fen ") + Fens[pick(std::size(Fens))] + " moves e2e4");
    }
  }

 private:
  size_t pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; }

  std::string random_bytes(size_t length) {
    std::string s;
    while (s.size() < length) {
      const char c = char(pick(256));
      if (c != '\n')
        s += c;
    }
    return s;
  }

  std::string random_words(size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i)
      s.append(i ? " " : "").append(Words[pick(std::size(Words))]);
    return s;
  }

  std::string random_square() { return std::string(1, char('a' + pick(9))) + char('1' + pick(9)); }

  std::string random_moves(size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) {
      if (i)
        s += ' ';
      s += random_square();
      s += random_square();
      if (pick(6) == 0)
        s += "nbrqkpx"[pick(7)];
    }
    return s;
  }

  std::string mutated(std::string s) {
    const std::string alphabet = "pnbrqkPNBRQK0123456789/ -wbKQkqABCDEFGHabcdefgh";
    for (size_t edits = 1 + pick(4); edits && !s.empty(); --edits) {
      const size_t at = pick(s.size());
      switch (pick(5)) {
        case 0: s.erase(at, 1 + pick(3)); break;
        case 1: s.insert(at, 1, alphabet[pick(alphabet.size())]); break;
        case 2: s[at] = alphabet[pick(alphabet.size())]; break;
        case 3: s.resize(at); break;
        default: s.insert(at, s.substr(at, pick(12))); break;
      }
    }
    return s;
  }

  std::string mutated_fen() {
    const std::string fen = Fens[pick(std::size(Fens))];
    return pick(4) ? mutated(fen) : fen;
  }

  std::string setoption() {
    std::string value;
    switch (pick(5)) {
      case 0: value = std::to_string(int(pick(40)) - 5); break;
      case 1: value = Words[pick(std::size(Words))]; break;
      case 2: value = random_bytes(pick(12)); break;
      case 3: value = ""; break;
      default: value = pick(2) ? "true" : "false"; break;
    }
    std::string name = Options[pick(std::size(Options))];
    // Threads and Hash get small sizes only: a fuzzer has no business
    // allocating hundreds of threads or gigabytes of table.
    if (name == "Threads" || name == "Hash" || name == "hash")
      value = std::to_string(1 + pick(3));
    return "setoption name " + name + (pick(8) ? " value " + value : "");
  }

  // Every search is bounded, and the caller stops it at once anyway.
  std::string go() {
    switch (pick(6)) {
      case 0: return "go depth " + std::to_string(1 + pick(2));
      case 1: return "go perft " + std::to_string(1 + pick(3));
      case 2: return "go nodes " + std::to_string(pick(3000));
      case 3: return "go depth 1 searchmoves " + random_moves(pick(5));
      case 4: return "go " + random_words(pick(6));
      default: return "go wtime " + std::to_string(pick(100)) + " btime 99999999999 winc -5 movestogo " +
                      std::to_string(int(pick(3)) - 1);
    }
  }

  std::string long_line() {
    std::string s = pick(2) ? "position startpos moves" : "setoption name";
    const size_t length = 100000 + pick(100000);
    while (s.size() < length)
      s += pick(2) ? " g1f3 g8f6 f3g1 f6g8" : " xx";
    return s;
  }

  std::mt19937_64 rng;
};

// The line that ends a perft count: its total, or, stopped, the line saying so.
bool ends_perft(const std::string& line) {
  return line.starts_with("Nodes searched:") || line.starts_with("info string Perft stopped");
}

// Reads up to the line that closes a search ("bestmove") or a perft count.
bool search_ended(EngineProcess& engine) {
  while (const auto line = engine.read_line())
    if (line->starts_with("bestmove") || ends_perft(*line))
      return true;
  return false;
}

TEST(CommandFuzz, RandomAndMalformedCommandsNeitherCrashNorHang) {
  EngineProcess engine(zelun_test::classical_options());
  // Nothing may write files.
  ASSERT_TRUE(engine.exchange("setoption name Experience Enabled value false"));

  CommandFuzzer fuzzer(Seed);
  std::string recent;
  for (int i = 1; i <= CommandCount; ++i) {
    const std::string command = fuzzer.next();
    recent = command.substr(0, 200);
    ASSERT_TRUE(engine.send_raw(command + "\n")) << "engine stopped reading after: " << recent;
    if (command.starts_with("go")) {
      // Options and positions change only between searches, as the protocol
      // has it: the search must end before the next command.
      engine.send("stop");
      ASSERT_TRUE(search_ended(engine)) << "no end of search after: " << recent;
    }
    if (i % LinesBetweenChecks == 0) {
      ASSERT_TRUE(engine.exchange("")) << "no readyok after command " << i << ": " << recent;
    }
  }

  engine.send_raw(std::string("isready\0trailing", 16) + "\nquit\n");
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(), 0) << "last command: " << recent;
}

}  // namespace

namespace {

// Commands in random order while searches run, as an impatient console user
// or a careless script sends them: every kind of "go" (a new one ends the
// running search), positions, every option with good and bad values (file
// options pointing at folders, damaged and missing files), new games, "stop",
// "ponderhit", "eval", "d" and benchmarks with small and bad arguments. The
// loop must never block: each "isready" is answered within ZELUN_FUZZ_READY_MS
// (default 1000), each "go" gets one "bestmove" (a perft one total), and
// "quit" ends the engine as quickly.
//
// ZELUN_FUZZ_BUSY_LINES (default 400 commands per engine), ZELUN_FUZZ_BUSY_RUNS
// (default 1 engine) and ZELUN_FUZZ_SEED make longer runs.
using namespace std::chrono_literals;

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

const char* const BusyFens[] = {
    "startpos",
    "fen r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "fen 4k3/8/8/8/8/8/3r4/3QK3 w - - 0 1",
    "fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",                   // stalemate
    "fen R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1",                // mate
    "fen 8/8/8/8/8/6k1/6p1/6K1 w - -",                      // tablebase-sized
    "fen bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
};

// What the stream expects back, counted as it is sent.
struct Expected {
  int bestmoves = 0;
  int perfts = 0;
};

class BusyStream {
 public:
  BusyStream(uint64_t seed, const std::string& folder, bool experience)
      : rng(seed), dir(folder), withExperience(experience) {}

  // The next command; `expected` grows by what it must produce and `heavy`
  // tells whether it may take the loop a while (a benchmark, a network load).
  // Now and then a pause, so that searches get under way before the next line.
  std::chrono::milliseconds pause() { return std::chrono::milliseconds(pick(4) ? 0 : pick(60)); }

  std::string next(Expected& expected, bool& heavy) {
    heavy = false;
    switch (pick(12)) {
      case 0: case 1: case 2: return go(expected);
      case 3: return "position " + std::string(BusyFens[pick(std::size(BusyFens))]) +
                     (pick(2) ? " moves e2e4 e7e5 g1f3" : "");
      case 4: case 5: return setoption(heavy);
      case 6: return pick(2) ? "stop" : "ponderhit";
      case 7: return "isready";
      case 8: return pick(3) ? "ucinewgame" : (pick(2) ? "eval" : "d");
      case 9: return bench(expected, heavy);
      default: return pick(2) ? "stop" : go(expected);
    }
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  std::string number(size_t n) { return std::to_string(pick(n)); }

  std::string go(Expected& expected) {
    switch (pick(14)) {
      case 0: ++expected.perfts; return "go perft " + std::to_string(1 + pick(3));
      case 1: ++expected.perfts; return "go perft 12";  // ended by whatever comes next
      default: break;
    }
    ++expected.bestmoves;
    switch (pick(12)) {
      case 0: return "go depth " + std::to_string(1 + pick(8));
      case 1: return "go depth 60";
      case 2: return "go nodes " + number(200000);
      case 3: return "go movetime " + number(300);
      case 4: return "go wtime " + number(3000) + " btime " + number(3000) + " winc " + number(50) +
                     " binc " + number(50) + (pick(2) ? " movestogo " + number(40) : "");
      case 5: return "go infinite";
      case 6: return "go ponder wtime " + number(2000) + " btime " + number(2000);
      case 7: return "go mate " + std::to_string(1 + pick(5));
      case 8: return "go searchmoves e2e4 d2d4 a7a6 h2h4 depth " + std::to_string(1 + pick(9));
      case 9: return "go searchmoves x9 infinite";
      case 10: return "go depth x nodes 5";
      default: return "go";
    }
  }

  std::string file_value() {
    switch (pick(6)) {
      case 0: return dir;                      // a folder
      case 1: return dir + "/damaged.bin";     // random bytes
      case 2: return dir + "/empty.bin";
      case 3: return dir + "/missing.bin";
      case 4: return "<empty>";
      case 5: return dir + "/pipe";            // a named pipe no one writes to
      default: return "";
    }
  }

  std::string setoption(bool& heavy) {
    // Values around each range, small ones for the sizes.
    struct Spin {
      const char* name;
      int low, high;
    };
    static const Spin Spins[] = {
        {"Contempt", -120, 120},   {"Threads", 0, 4},         {"Hash", 0, 4},
        {"MultiPV", 0, 4},         {"Skill Level", -1, 21},   {"Move Overhead", -1, 100},
        {"Minimum Thinking Time", 0, 50}, {"Slow Mover", 5, 300}, {"nodestime", 0, 20},
        {"UCI_Elo", 1300, 2900},   {"SyzygyProbeDepth", 0, 10}, {"SyzygyProbeLimit", -1, 8},
        {"BookDepth", 0, 351},     {"Experience Book Max Moves", 0, 101}};
    static const char* const Checks[] = {
        "Ponder", "UCI_Chess960", "UCI_AnalyseMode", "UCI_LimitStrength", "ShowWDL", "Syzygy50MoveRule",
        "OwnBook", "BestBookMove", "Experience Readonly", "Experience Book", "Experience Book Best Move",
        "Use NNUE", "Experience Enabled"};  // the last only with experience, see below
    static const char* const Files[] = {"SyzygyPath", "BookFile", "BookFile2", "Experience File"};
    switch (pick(7)) {
      case 0: {
        const Spin& spin = Spins[pick(std::size(Spins))];
        const std::string value = pick(5) ? std::to_string(spin.low + int(pick(size_t(spin.high - spin.low + 1))))
                                          : (pick(2) ? "-x" : "99999999999");
        return "setoption name " + std::string(spin.name) + " value " + value;
      }
      case 1: return "setoption name " + std::string(Checks[pick(std::size(Checks) - !withExperience)]) +
                     " value " + (pick(4) ? (pick(2) ? "true" : "false") : "maybe");
      case 2: return "setoption name " + std::string(Files[pick(std::size(Files))]) + " value " + file_value();
      case 3:
        // A network that fails to load ends the engine when a search needs
        // it, so a bad one is replaced by the shipped one at once.
        heavy = true;
        return "setoption name EvalFile value " + file_value() +
               "\nsetoption name EvalFile value nn-62ef826d1a6d.nnue";
      case 4: return pick(2) ? "setoption name Clear Hash" : "setoption name No Such Option value 1";
      // A debug log that cannot be opened ends the engine by design, so the
      // log goes to files it can write.
      case 5: return "setoption name Debug Log File value " + dir + (pick(2) ? "/damaged.bin" : "/log.txt");
      default: return std::string("setoption name Analysis Contempt value ") +
                      (pick(4) ? "Off" : "Sideways");
    }
  }

  std::string bench(Expected& expected, bool& heavy) {
    heavy = true;
    switch (pick(8)) {
      case 0: return "bench 16 1 1 current foo";
      case 1: return "bench 16 1 x current depth";
      case 2: return "bench 16 1 0 current nodes";
      case 3: return "bench 16 1 3 current mate";
      case 4: return "bench 16 1 1 current eval";
      case 5: ++expected.perfts; return "bench 1 1 2 current perft";
      case 6: expected.bestmoves += 47; return "bench 1 1 1 default depth classical";
      default: ++expected.bestmoves; return "bench x 0 " + std::to_string(1 + pick(4)) + " current depth";
    }
  }

  std::mt19937_64 rng;
  std::string dir;
  bool withExperience;
};

// Counts the lines that close a search or a count, and reports readiness.
struct Tally {
  int bestmoves = 0, perfts = 0;
  bool take(const std::string& line) {
    if (line.starts_with("bestmove ")) ++bestmoves;
    else if (ends_perft(line)) ++perfts;
    return line == "readyok";
  }
};

void write_bytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What one engine was sent and answered, for the summary of a long run.
struct BusyCounts {
  long lines = 0, bestmoves = 0, perfts = 0, readies = 0;
};

void run_busy_engine(uint64_t seed, int lines, std::chrono::milliseconds patience, bool experience,
                     BusyCounts& counts) {
  EngineProcess engine(zelun_test::classical_options());
  ASSERT_TRUE(engine.exchange(experience ? "" : "setoption name Experience Enabled value false"));
  const std::string dir = engine.folder();
  std::mt19937 bytes{unsigned(seed)};
  std::string junk;
  for (int i = 0; i < 5000; ++i) junk += char(bytes());
  write_bytes(dir + "/damaged.bin", junk);
  write_bytes(dir + "/empty.bin", "");
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);

  BusyStream stream(seed, dir, experience);
  Expected expected;
  Tally tally;
  std::deque<std::string> last;  // the commands a failure shows
  std::string recent;
  bool heavySinceReady = false;
  for (int i = 0; i < lines; ++i) {
    bool heavy = false;
    const std::string command = stream.next(expected, heavy);
    heavySinceReady |= heavy;
    last.push_back(command);
    if (last.size() > 12) last.pop_front();
    recent.clear();
    for (const auto& c : last) recent += "\n" + c;
    ASSERT_TRUE(engine.send(command)) << "engine stopped reading after:" << recent;
    counts.lines += 1 + long(std::count(command.begin(), command.end(), '\n'));
    if (command == "isready") {
      // Work the loop does itself (a benchmark, loading a network) comes first.
      const auto wait = heavySinceReady ? EngineProcess::DefaultTimeout : patience;
      const auto sent = std::chrono::steady_clock::now();
      std::vector<std::string> seen;
      const bool ready = bool(engine.wait_for("readyok", EngineProcess::DefaultTimeout, &seen));
      for (const auto& line : seen) tally.take(line);
      ASSERT_TRUE(ready) << "no readyok at all (exit status " << engine.wait_exit(1s).value_or(-1)
                         << ") after:" << recent;
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
      ASSERT_LE(took, wait) << "readyok took " << took.count() << " ms after:" << recent;
      ++counts.readies;
      heavySinceReady = false;
    }
    const auto until = std::chrono::steady_clock::now() + stream.pause();
    auto left = [&] {
      return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    };
    while (const auto line = engine.read_line(left())) tally.take(*line);
  }

  // Whatever still runs ends at "stop"; then every search has answered.
  ASSERT_TRUE(engine.send("stop\nisready"));
  std::vector<std::string> seen;
  const bool ready = bool(engine.wait_for("readyok", EngineProcess::DefaultTimeout, &seen));
  for (const auto& line : seen) tally.take(line);
  ASSERT_TRUE(ready) << "no readyok at the end after:" << recent;
  ASSERT_TRUE(engine.send("go infinite\nquit"));
  ++expected.bestmoves;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& line : engine.read_all(patience)) tally.take(line);
  EXPECT_EQ(engine.wait_exit(patience), 0) << "quit did not end the engine in time";
  EXPECT_LE(std::chrono::steady_clock::now() - start, patience + 200ms);
  EXPECT_EQ(tally.bestmoves, expected.bestmoves) << "after:" << recent;
  EXPECT_EQ(tally.perfts, expected.perfts) << "after:" << recent;
  counts.bestmoves += tally.bestmoves;
  counts.perfts += tally.perfts;
}

TEST(CommandFuzz, CommandsDuringSearchesNeverBlockTheLoop) {
  const uint64_t seed = uint64_t(env_number("ZELUN_FUZZ_SEED", 7));
  const int lines = env_number("ZELUN_FUZZ_BUSY_LINES", 400);
  const int runs = env_number("ZELUN_FUZZ_BUSY_RUNS", 1);
  const std::chrono::milliseconds patience(env_number("ZELUN_FUZZ_READY_MS", 1000));
  // ZELUN_FUZZ_EXPERIENCE=0 leaves the experience store off.
  const bool experience = env_number("ZELUN_FUZZ_EXPERIENCE", 1) != 0;
  BusyCounts counts;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("engine " + std::to_string(run + 1) + " of " + std::to_string(runs));
    run_busy_engine(seed + uint64_t(run), lines, patience, experience, counts);
    if (HasFatalFailure()) return;
  }
  std::cout << "busy stream: " << counts.lines << " lines to " << runs << " engines, " << counts.bestmoves
            << " bestmoves, " << counts.perfts << " perft totals, " << counts.readies << " readyok on time\n";
}

}  // namespace
