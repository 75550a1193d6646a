// A long stream of malformed and random commands must neither crash nor hang
// the engine; it must keep answering "isready" and leave with success.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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
    "Experience Book Max Moves", "Experience Readonly", "No Such Option", "hash", "",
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

// Reads up to the line that closes a search ("bestmove") or a perft count.
bool search_ended(EngineProcess& engine) {
  while (const auto line = engine.read_line())
    if (line->starts_with("bestmove") || line->starts_with("Nodes searched"))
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
