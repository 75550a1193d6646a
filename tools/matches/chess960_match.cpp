// Plays two UCI engines against each other in Chess960, castling and all:
// the shared match runner's settings, adjudication, fault counts and summary,
// with the rules taken from the engine's own Position in its Chess960 mode.
// Both engines get "UCI_Chess960" true. Games are played in colour-swapped
// pairs, one pair from each start; the starts (all 960 by their numbers, or
// those a file lists) are shuffled by the seed, so that -games 2N plays N
// random starts.
//
//   chess960_match -engine cmd=PATH [name=N] [arg=A]... [dir=D] [option.NAME=VALUE]...
//                  -engine ... [settings]
//   -each KEY=VALUE ...      applied to both engines (the same keys, and the limit)
//   tc=BASE+INC              clock per side in seconds (default 10+0.1)
//   nodes=N | depth=D | movetime=MS   a fixed limit per move instead of the clock
//   -games N                 games to play (default 2)
//   -concurrency C           games at once (default 1)
//   -starts FILE             start numbers (0 to 959) or FENs, with Shredder or
//                            X-FEN castling rights, one a line (default: all 960)
//   -seed S                  shuffles the starts (default 1); 0 keeps their order
//   -pgnout FILE             writes every game as PGN
//   -timemargin MS           clock overrun tolerated per move (default 0)
//   -maxplies N              a draw after N plies (default 600)
//   -draw MOVENUMBER MOVECOUNT CP   a draw when both engines report |score| <= CP
//                            for MOVECOUNT plies each after move MOVENUMBER
//   -resign MOVECOUNT CP     a loss when an engine reports score <= -CP for MOVECOUNT moves
//   -quiet                   prints only the summary
//
// Exit status: 0 when the match ran cleanly, 3 when an engine lost on time,
// played an illegal move, crashed or stopped answering, 2 for bad arguments
// or an engine that could not be started.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/chess960.h"
#include "common/cli_number.h"
#include "common/engine_tables.h"
#include "core/bitboard.h"
#include "core/movegen.h"
#include "core/position.h"
#include "matches/match_game.h"
#include "matches/match_summary.h"
#include "matches/pgn.h"

namespace {

using Match::EngineSetup;

constexpr int ExitClean = 0, ExitBadArguments = 2, ExitFaults = 3;

struct Options {
  Match::Settings settings;
  std::string tc = "10+0.1";  // the first engine's, as the shared runner keeps one clock for both
  int games = 2, concurrency = 1;
  uint32_t seed = 1;
  std::string startsFile, pgnOut;
  bool quiet = false;
};

struct BadArguments {
  std::string message;
};

// KEY=VALUE words of -engine or -each onto an engine's setup and the time control.
void apply_words(const std::vector<std::string>& words, EngineSetup& setup, std::string* tc) {
  for (const auto& word : words) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) throw BadArguments{"expected KEY=VALUE, got '" + word + "'"};
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    const auto number = [&](auto& out) {
      if (!parse_number(value, out) || out < 1) throw BadArguments{key + "=" + value + " is not a count of at least 1"};
    };
    if (key.rfind("option.", 0) == 0) {
      const std::string name = key.substr(7);
      auto same = std::find_if(setup.options.begin(), setup.options.end(), [&](const auto& o) { return o.first == name; });
      if (same != setup.options.end()) same->second = value;
      else setup.options.emplace_back(name, value);
    } else if (key == "cmd") setup.cmd = value;
    else if (key == "name") setup.name = value;
    else if (key == "arg") setup.args.push_back(value);
    else if (key == "dir") setup.dir = value;
    else if (key == "nodes") number(setup.nodes);
    else if (key == "depth") number(setup.depth);
    else if (key == "movetime") number(setup.movetime);
    else if (key == "tc" && tc) *tc = value;
    else throw BadArguments{"unknown key '" + key + "'"};
  }
}

bool parse_tc(const std::string& tc, double& baseMs, double& incMs) {
  const size_t plus = tc.find('+');
  double base = 0, inc = 0;
  if (!parse_number(tc.substr(0, plus), base) ||
      (plus != std::string::npos && !parse_number(tc.substr(plus + 1), inc)) || base <= 0 || inc < 0)
    return false;
  baseMs = base * 1000, incMs = inc * 1000;
  return true;
}

Options parse_arguments(int argc, char** argv) {
  Options opt;
  std::vector<std::vector<std::string>> engineWords;
  std::vector<std::string> eachWords;
  int i = 1;
  const auto take = [&] {
    std::vector<std::string> out;
    while (i < argc && argv[i][0] != '-') out.emplace_back(argv[i++]);
    return out;
  };
  const auto numbers = [&](const std::string& flag, size_t count, int least) {
    const std::vector<std::string> words = take();
    std::vector<int> out(count);
    if (words.size() != count) throw BadArguments{flag + " takes " + std::to_string(count) + " number(s)"};
    for (size_t k = 0; k < count; ++k)
      if (!parse_number(words[k], out[k]) || out[k] < least)
        throw BadArguments{flag + " " + words[k] + ": not a whole number of at least " + std::to_string(least)};
    return out;
  };
  const auto one_word = [&](const std::string& flag) {
    const std::vector<std::string> words = take();
    if (words.size() != 1) throw BadArguments{flag + " takes one value"};
    return words[0];
  };
  while (i < argc) {
    const std::string flag = argv[i++];
    if (flag == "-engine") engineWords.push_back(take());
    else if (flag == "-each") { const auto w = take(); eachWords.insert(eachWords.end(), w.begin(), w.end()); }
    else if (flag == "-games") opt.games = numbers(flag, 1, 1)[0];
    else if (flag == "-concurrency") opt.concurrency = numbers(flag, 1, 1)[0];
    else if (flag == "-starts") opt.startsFile = one_word(flag);
    else if (flag == "-seed") opt.seed = uint32_t(numbers(flag, 1, 0)[0]);
    else if (flag == "-pgnout") opt.pgnOut = one_word(flag);
    else if (flag == "-timemargin") opt.settings.timeMarginMs = numbers(flag, 1, 0)[0];
    else if (flag == "-maxplies") opt.settings.maxPlies = numbers(flag, 1, 1)[0];
    else if (flag == "-draw") {
      const auto n = numbers(flag, 3, 0);
      opt.settings.draw = Match::DrawRule{n[0], n[1], n[2]};
    } else if (flag == "-resign") {
      const auto n = numbers(flag, 2, 0);
      opt.settings.resign = Match::ResignRule{n[0], n[1]};
    } else if (flag == "-quiet") opt.quiet = true;
    else throw BadArguments{"unknown argument '" + flag + "' (see the comment at the top of chess960_match.cpp)"};
  }
  if (engineWords.size() != 2) throw BadArguments{"exactly two -engine entries are needed"};
  for (int k = 0; k < 2; ++k) {
    EngineSetup& setup = opt.settings.engines[k];
    std::string tc = opt.tc;
    apply_words(eachWords, setup, &tc);
    apply_words(engineWords[size_t(k)], setup, &tc);
    if (setup.cmd.empty()) throw BadArguments{"engine " + std::to_string(k + 1) + " has no cmd="};
    if (setup.name.empty()) setup.name = setup.cmd.substr(setup.cmd.rfind('/') + 1) + std::to_string(k + 1);
    if (k == 0) opt.tc = tc;
  }
  if (!parse_tc(opt.tc, opt.settings.baseMs, opt.settings.incMs))
    throw BadArguments{"tc=" + opt.tc + " is no time control (BASE+INC in seconds)"};
  return opt;
}

// The shared runner's shuffle, its generator's arithmetic rounded to doubles
// as there, so that one seed orders one list the same way in both runners.
// The product is exact in 64 bits and rounded once by the conversion, as a
// double multiplication rounds it: written as one double expression, the
// compiler could fuse it with the addition and skip that rounding.
void shuffle(std::vector<std::string>& list, uint32_t seed) {
  if (!seed) return;
  uint32_t s = seed;
  const auto next = [&] {
    s = uint32_t(uint64_t(double(uint64_t(s) * 1103515245ULL) + 12345.0));
    return double(s) / 4294967296.0;
  };
  for (size_t i = list.size() - 1; i > 0; --i) std::swap(list[i], list[size_t(std::floor(next() * double(i + 1)))]);
}

// Everything the workers share; `mutex` guards all but the settings.
struct Shared {
  Shared(const Options& o, const std::vector<std::string>& s) : opt(o), starts(s) {}

  const Options& opt;
  const std::vector<std::string>& starts;
  std::mutex mutex;
  int nextGame = 0, finished = 0;
  MatchSummary::Tally tally;
  MatchSummary::Faults faults[2];
  std::map<int, std::pair<int, double>> pairScores;  // games finished and points of each pair, first engine's view
  std::ofstream pgn;
  std::string startError;
};

std::string pgn_of(const Options& opt, const Match::GameResult& g, int round, int whiteIdx, const std::string& fen,
                   const std::string& result) {
  const EngineSetup& e = opt.settings.engines[0];
  const std::string limit = e.nodes      ? "nodes " + std::to_string(e.nodes)
                            : e.depth    ? "depth " + std::to_string(e.depth)
                            : e.movetime ? "movetime " + std::to_string(e.movetime)
                                         : opt.tc;
  std::vector<std::string> fenFields;
  for (size_t at = 0; at != std::string::npos;) {
    const size_t next = fen.find(' ', at);
    fenFields.push_back(fen.substr(at, next == std::string::npos ? next : next - at));
    at = next == std::string::npos ? next : next + 1;
  }
  int moveNumber = 1;
  if (fenFields.size() >= 6) parse_number(fenFields[5], moveNumber);
  const bool blackFirst = fenFields.size() >= 2 && fenFields[1] == "b";
  return Pgn::game({{"Event", "Chess960 match"},
                    {"Round", std::to_string(round)},
                    {"White", opt.settings.engines[whiteIdx].name},
                    {"Black", opt.settings.engines[1 - whiteIdx].name},
                    {"Result", result},
                    {"Variant", "Chess960"},
                    {"FEN", fen},
                    {"SetUp", "1"},
                    {"TimeControl", limit},
                    {"PlyCount", std::to_string(g.sanMoves.size())},
                    {"Termination", g.reason}},
                   std::max(1, moveNumber), blackFirst, g.sanMoves, result);
}

void record(Shared& sh, const Match::GameResult& g, int game, int whiteIdx, const std::string& fen) {
  const Options& opt = sh.opt;
  std::lock_guard<std::mutex> lock(sh.mutex);
  const double points = g.winner < 0 ? 0.5 : g.winner == 0 ? 1 : 0;  // the first engine's
  auto& t = sh.tally;
  (points == 1 ? t.wins : points == 0 ? t.losses : t.draws)++;
  auto& [played, pairPoints] = sh.pairScores[game / 2];
  ++played, pairPoints += points;
  if (played == 2) ++t.pairs[int(std::lround(pairPoints * 2))];
  if (g.fault != Match::Fault::None) {
    MatchSummary::Faults& f = sh.faults[g.faultyEngine];
    switch (g.fault) {
      case Match::Fault::TimeLoss: ++f.timeLosses; break;
      case Match::Fault::IllegalMove: ++f.illegalMoves; break;
      case Match::Fault::Crash: ++f.crashes; break;
      default: ++f.noAnswers; break;
    }
  }
  ++sh.finished;
  const std::string result = g.winner < 0 ? "1/2-1/2" : g.winner == whiteIdx ? "1-0" : "0-1";
  if (sh.pgn.is_open()) sh.pgn << pgn_of(opt, g, game + 1, whiteIdx, fen, result) << std::flush;
  if (!opt.quiet)
    std::printf("Finished game %d (%s vs %s): %s {%s}  [%d/%d] %d-%d-%d\n", game + 1,
                opt.settings.engines[whiteIdx].name.c_str(), opt.settings.engines[1 - whiteIdx].name.c_str(),
                result.c_str(), g.reason.c_str(), sh.finished, opt.games, t.wins, t.losses, t.draws);
  std::fflush(stdout);
}

// One worker: its own pair of engine processes plays one game after another.
void run_worker(Shared& sh) {
  const Match::Settings& settings = sh.opt.settings;
  Match::Player first(settings.engines[0]), second(settings.engines[1]);
  Match::Player* players[2] = {&first, &second};
  for (;;) {
    int game;
    {
      std::lock_guard<std::mutex> lock(sh.mutex);
      if (sh.nextGame >= sh.opt.games || !sh.startError.empty()) return;
      game = sh.nextGame++;
    }
    for (int k = 0; k < 2; ++k)
      if (!players[k]->new_game()) {
        std::lock_guard<std::mutex> lock(sh.mutex);
        sh.startError = "cannot start " + settings.engines[k].name + " (" + settings.engines[k].cmd + ")";
        return;
      }
    const std::string& fen = sh.starts[size_t(game / 2) % sh.starts.size()];
    const int whiteIdx = game % 2;  // the first engine has White in the first game of each pair
    record(sh, Match::play_game(settings, players, whiteIdx, fen), game, whiteIdx, fen);
  }
}

// The starts, each a position with a move to play; false with a message when
// the file is unusable.
bool load_starts(const Options& opt, std::vector<std::string>& starts) {
  std::string error;
  starts = Chess960::all_starts();
  if (!opt.startsFile.empty() && !Chess960::read_starts(opt.startsFile, starts, error)) {
    std::cerr << "chess960_match: " << error << "\n";
    return false;
  }
  for (const auto& fen : starts) {
    std::deque<StateInfo> states(1);
    Position pos;
    pos.set(fen, true, &states.back(), nullptr);
    if (MoveList<LegalMoves>(pos).size() == 0) {
      std::cerr << "chess960_match: the start " << fen << " has no move to play\n";
      return false;
    }
  }
  shuffle(starts, opt.seed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  try {
    opt = parse_arguments(argc, argv);
  } catch (const BadArguments& bad) {
    std::cerr << "chess960_match: " << bad.message << "\n";
    return ExitBadArguments;
  }
  EngineTables::init_positions();
  std::vector<std::string> starts;
  if (!load_starts(opt, starts)) return ExitBadArguments;

  Shared sh(opt, starts);
  if (!opt.pgnOut.empty()) {
    sh.pgn.open(opt.pgnOut, std::ios::trunc);
    if (!sh.pgn) {
      std::cerr << "chess960_match: cannot write " << opt.pgnOut << "\n";
      return ExitBadArguments;
    }
  }
  std::vector<std::thread> workers;
  for (int i = 0; i < std::min(opt.concurrency, opt.games); ++i) workers.emplace_back(run_worker, std::ref(sh));
  for (auto& w : workers) w.join();
  if (!sh.startError.empty()) {
    std::cerr << "chess960_match: " << sh.startError << "\n";
    return ExitBadArguments;
  }
  std::fputs(MatchSummary::lines(opt.settings.engines[0].name, opt.settings.engines[1].name, sh.tally, sh.faults[0],
                                 sh.faults[1]).c_str(),
             stdout);
  return sh.faults[0].any() || sh.faults[1].any() ? ExitFaults : ExitClean;
}
