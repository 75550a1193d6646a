// Generates training records from self-play.
//
// Each worker thread plays one game at a time against itself through its own
// engine process (the search keeps process-wide tables, so games in one
// process would share them; "ucinewgame" clears them between games). Games
// start from a named opening line or a test position (or, with --chess960,
// a Chess960 starting position, the engine playing in its Chess960 mode)
// followed by random legal plies; every move is searched to a fixed node
// count or depth. Quiet positions are recorded with the search score from
// the side to move's view and, once the game ends, its result.
//
// Games are numbered, each drawn from a random sequence of its own seed and
// number, and written in number order as they finish, with a line in the
// game index beside the output (shard_file.h). So a seed and its settings
// give the same file whatever the number of workers, an interrupted run keeps
// its data, and a new run with the same output file continues towards the
// same target with the next game: nothing lost, nothing written twice.
//
// Usage: datagen --out FILE --positions N [options]
//   --engine PATH        engine binary (default: zelun beside this tool)
//   --threads N          games played at once (default: cores - 1)
//   --nodes N | --depth N  search limit per move (default: nodes 5000)
//   --openings FILE      .tsv (pgn column of SAN moves) or .epd/.fen lines; repeatable
//   --chess960 all|FILE  Chess960 starts in place of the openings: all 960, or
//                        those a file lists (start numbers or FENs, one a line)
//   --random-plies N     random legal plies after the opening (default 8)
//   --seed N             random seed (default: time)
//   --setoption NAME=VALUE   extra engine option; repeatable ("Use NNUE=false" is the default)
//
//   datagen --perturb IN --out FILE --positions N [--seed N] [--label eval|search]
// reads records and, from each position, plays one to four random legal plies
// (captures first half of the time), recording the position reached, when its
// side to move is not in check, with the classical evaluation as its score, or
// with "--label search" the score of a search to the given node count or depth
// (kept only when the best move found is quiet). A
// search meets many such unsettled positions, which games never show; the
// network learns from them not to misjudge what it has never seen. Their result
// field is 0, so they are meant for training on the score alone (--lambda 1).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/chess960.h"
#include "common/cli_number.h"
#include "common/engine_tables.h"
#include "common/san.h"
#include "common/training_data.h"
#include "common/uci_engine.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "core/position.h"
#include "datagen/shard_file.h"
#include "eval/dispatch.h"
#include "eval/evaluate.h"

namespace {

using Training::Record;

constexpr int CentipawnUnits = 208;     // internal units per shown centipawn x 100
constexpr int RecordScoreBound = 3000;  // internal units; wilder scores are not recorded
constexpr int ResignScore = 2500;       // internal units, held for ResignPlies plies
constexpr int ResignPlies = 6;
constexpr int DrawScore = 20;           // internal units, held for DrawPlies plies after DrawFromPly
constexpr int DrawPlies = 12;
constexpr int DrawFromPly = 80;
constexpr int MaxGamePlies = 400;
constexpr int ProgressSeconds = 10;    // between progress lines

struct Options {
  std::string out, engine;
  long long positions = 0;
  int threads = std::max(1, int(std::thread::hardware_concurrency()) - 1);
  int nodes = 5000, depth = 0, randomPlies = 8;
  uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  std::vector<std::string> openingFiles;
  std::string chess960;  // empty: standard chess; "all" or a list file of starts
  std::vector<std::string> engineOptions = {"Use NNUE=false"};
  std::string perturbFrom;
  bool labelBySearch = false;
};

// An opening: a start position and moves in UCI text.
struct Opening {
  std::string fen = StartFEN;
  std::vector<std::string> sanMoves;
};

std::vector<Opening> load_openings(const std::vector<std::string>& files) {
  std::vector<Opening> openings;
  for (const auto& f : files) {
    std::ifstream in(f);
    std::string line;
    const bool tsv = f.size() > 4 && f.substr(f.size() - 4) == ".tsv";
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      Opening o;
      if (tsv) {
        auto tab = line.rfind('\t');
        if (tab == std::string::npos || line.rfind("eco\t", 0) == 0) continue;
        std::istringstream ss(line.substr(tab + 1));
        for (std::string tok; ss >> tok;)
          if (tok.back() != '.') o.sanMoves.push_back(tok);
      } else {
        std::istringstream ss(line);
        std::string fields[4];
        if (!(ss >> fields[0] >> fields[1] >> fields[2] >> fields[3])) continue;
        o.fen = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " 0 1";
      }
      openings.push_back(o);
    }
  }
  if (openings.empty()) openings.push_back(Opening{});
  return openings;
}

bool insufficient_material(const Position& pos) {
  return !pos.pieces(Pawn) && !pos.pieces(Rook, Queen) && pos.count(Knight) + pos.count(Bishop) <= 1;
}

// How games ended, for the summary of a run.
enum GameEnd {
  MateOrStalemate, RuleDraw, PlyLimit, ResignAdjudicated, DrawAdjudicated, NoStart, UnreadableMove, GameEndCount
};
constexpr const char* GameEndNames[GameEndCount] = {"mate or stalemate", "repetition, fifty moves or material",
                                                    "ply limit", "resignation score", "draw score",
                                                    "no playable start", "a best move not legal here"};

// Where a worker's time went.
struct Stats {
  long long games = 0, searches = 0, nodes = 0, ends[GameEndCount] = {};
  double engineSeconds = 0;  // waiting for the engine's answer, from sending the search to "bestmove"

  void add(const Stats& o) {
    games += o.games, searches += o.searches, nodes += o.nodes, engineSeconds += o.engineSeconds;
    for (int i = 0; i < GameEndCount; ++i) ends[i] += o.ends[i];
  }
};

// The run's output: finished games are written strictly in game order, so a
// seed's data file is the same whatever the number of workers and however
// the run was interrupted, and the index beside it says where to go on.
struct Shared {
  const Options& opt;
  const std::vector<Opening>& openings;
  std::mutex mutex;  // guards the files, the pending games and the summary
  std::ofstream out, index;
  std::map<uint64_t, std::vector<Record>> pending;  // finished games waiting for earlier ones
  uint64_t nextToWrite = 0;
  Stats stats;
  std::atomic<uint64_t> nextGame{0};
  std::atomic<long long> written{0}, games{0};
  std::atomic<bool> done{false}, failed{false};

  Shared(const Options& o, const std::vector<Opening>& ops) : opt(o), openings(ops) {}

  void stop_on_error(const std::string& message) {
    std::cerr << message << "\n";
    failed = true;
    done = true;
  }

  void submit(uint64_t game, std::vector<Record>&& records) {
    std::lock_guard<std::mutex> lock(mutex);
    if (done) return;
    pending.emplace(game, std::move(records));
    while (!done && !pending.empty() && pending.begin()->first == nextToWrite) {
      const auto& recs = pending.begin()->second;
      out.write(reinterpret_cast<const char*>(recs.data()), std::streamsize(recs.size() * sizeof(Record)));
      out.flush();
      written += (long long)recs.size();
      ++nextToWrite;
      index << nextToWrite << ' ' << written << '\n' << std::flush;
      pending.erase(pending.begin());
      ++games;
      if (!out || !index) stop_on_error("cannot write " + opt.out);
      if (written >= opt.positions) done = true;
    }
  }
};

// The next word of a line, taken off its front; empty at the end.
std::string_view next_word(std::string_view& rest) {
  const size_t begin = rest.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(begin);
  const std::string_view word = rest.substr(0, rest.find(' '));
  rest.remove_prefix(word.size());
  return word;
}

// One search: the best move and its score in internal units (mate as
// +-MateValue); the search's node count is added to the worker's summary.
bool search_move(UciEngine& engine, const std::string& positionCmd, const Options& opt,
                 std::string& best, int& score, Stats& stats) {
  const auto start = std::chrono::steady_clock::now();
  // One write for both lines: the engine reads them in one go.
  engine.send(positionCmd + "\n" + (opt.depth ? "go depth " + std::to_string(opt.depth)
                                              : "go nodes " + std::to_string(opt.nodes)));
  score = 0;
  best.clear();
  long long nodes = 0;
  // Read in place, word by word: a string stream per line cost a worker more
  // than all the rest of its own work.
  const bool answered = engine.wait_for("bestmove", 120000, [&](const std::string& line) {
    std::string_view rest = line;
    const std::string_view first = next_word(rest);
    if (first == "bestmove") {
      best = next_word(rest);
      return;
    }
    if (first != "info") return;
    int multipv = 1;
    for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest)) {
      if (word == "pv" || word == "string") break;  // moves or text to the end of the line
      if (word == "multipv") parse_number(next_word(rest), multipv);
      else if (word == "nodes" && multipv == 1) parse_number(next_word(rest), nodes);
      else if (word == "score" && multipv == 1) {
        const std::string_view kind = next_word(rest);
        int v = 0;
        parse_number(next_word(rest), v);
        score = kind == "mate" ? (v > 0 ? MateValue : -MateValue) : v * CentipawnUnits / 100;
      }
    }
  });
  ++stats.searches;
  stats.nodes += nodes;
  stats.engineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return answered;
}

// Each worker's own random sequence (for labelling unsettled positions).
std::mt19937_64 worker_rng(const Options& opt, int workerId) {
  return std::mt19937_64(opt.seed + 0x9E3779B97F4A7C15ULL * uint64_t(workerId + 1));
}

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Each game's own random sequence: a game depends on the seed and its number
// alone, not on which worker plays it or what that worker played before.
std::mt19937_64 game_rng(uint64_t seed, uint64_t game) { return std::mt19937_64(mix(mix(seed) + game)); }

// Brings a fresh engine process to a ready state with the generator's
// options; false when it could not be started.
bool start_engine(UciEngine& engine, const Options& opt) {
  if (!engine.running()) {
    std::cerr << "cannot start " << opt.engine << "\n";
    return false;
  }
  engine.send("uci");
  engine.wait_for("uciok", 20000);
  for (const auto& o : {std::string("Threads=1"), std::string("Hash=16"), std::string("Experience Enabled=false")})
    engine.send("setoption name " + o.substr(0, o.find('=')) + " value " + o.substr(o.find('=') + 1));
  for (const auto& o : opt.engineOptions)
    engine.send("setoption name " + o.substr(0, o.find('=')) + " value " + o.substr(o.find('=') + 1));
  if (!opt.chess960.empty()) engine.send("setoption name UCI_Chess960 value true");
  engine.send("isready");
  return engine.wait_for("readyok", 60000);
}

// A start position: an opening line and random legal plies. Up to this many
// draws are made before a game is given up as having no playable start.
constexpr int StartTries = 100;

enum class Played { Finished, Stopped, EngineLost };

// Plays game number `game`, its quiet positions going to `records`.
Played play_game(Shared& sh, UciEngine& engine, uint64_t game, std::vector<Record>& records, Stats& stats) {
  const Options& opt = sh.opt;
  const bool chess960 = !opt.chess960.empty();
  std::mt19937_64 rng = game_rng(opt.seed, game);
  records.clear();

  const Opening* op = nullptr;
  auto states = std::make_unique<std::deque<StateInfo>>(1);
  Position pos;
  std::string moves;
  auto play = [&](Move m) {
    moves += ' ';
    moves += UCI::move(m, chess960);
    states->emplace_back();
    pos.do_move(m, states->back());
  };
  for (int tries = 0; tries < StartTries && !op; ++tries) {
    op = &sh.openings[rng() % sh.openings.size()];
    states = std::make_unique<std::deque<StateInfo>>(1);
    pos.set(op->fen, chess960, &states->back(), nullptr);
    moves.clear();
    bool ok = true;
    for (const auto& san : op->sanMoves) {
      Move m = San::legal_move(pos, san);
      if (m == NoMove) { ok = false; break; }
      play(m);
    }
    for (int i = 0; ok && i < opt.randomPlies; ++i) {
      MoveList<LegalMoves> legal(pos);
      if (legal.size() == 0) { ok = false; break; }
      play(*(legal.begin() + rng() % legal.size()));
    }
    if (!ok || MoveList<LegalMoves>(pos).size() == 0) op = nullptr;
  }
  ++stats.games;
  if (!op) {
    ++stats.ends[NoStart];
    return Played::Finished;
  }

  engine.send("ucinewgame");
  int result = 0;  // from White's view
  int resignRun = 0, drawRun = 0;
  GameEnd end = PlyLimit;
  for (int ply = 0;; ++ply) {
    if (sh.done) return Played::Stopped;  // the run is complete without this game
    MoveList<LegalMoves> legal(pos);
    if (legal.size() == 0) {
      result = pos.checkers() ? (pos.side_to_move() == White ? -1 : 1) : 0;
      end = MateOrStalemate;
      break;
    }
    if (pos.rule50_count() >= 100 || pos.state_info()->repetitionDistance < 0 || insufficient_material(pos)) {
      end = RuleDraw;
      break;
    }
    if (ply >= MaxGamePlies) break;

    std::string best;
    int score;
    if (!search_move(engine, "position fen " + op->fen + (moves.empty() ? "" : " moves" + moves), opt, best, score,
                     stats))
      return Played::EngineLost;
    Move m = UCI::to_move(pos, best);
    if (m == NoMove) {
      end = UnreadableMove;
      break;
    }

    const int whiteScore = pos.side_to_move() == White ? score : -score;
    resignRun = std::abs(score) >= ResignScore ? resignRun + 1 : 0;
    drawRun = ply >= DrawFromPly && std::abs(score) <= DrawScore ? drawRun + 1 : 0;
    if (std::abs(score) >= MateValue || resignRun >= ResignPlies) {
      result = whiteScore > 0 ? 1 : -1;
      end = std::abs(score) >= MateValue ? MateOrStalemate : ResignAdjudicated;
      break;
    }
    if (drawRun >= DrawPlies) {
      end = DrawAdjudicated;
      break;
    }

    if (!pos.checkers() && !pos.capture_or_promotion(m) && std::abs(score) <= RecordScoreBound)
      records.push_back(Training::make_record(pos, score, 0));
    play(m);
  }
  ++stats.ends[end];
  for (auto& r : records) r.result = int8_t(r.toMove == White ? result : -result);
  return Played::Finished;
}

// One worker: takes the next game number, plays it through its own engine
// process and hands the records over. An engine that stops answering is
// replaced once per game; a game no engine can finish ends the run, since
// the games after it could never be written.
void run_worker(Shared& sh, int workerId) {
  Stats stats;
  std::unique_ptr<UciEngine> engine;
  std::vector<Record> records;
  while (!sh.done) {
    const uint64_t game = sh.nextGame++;
    Played played = Played::EngineLost;
    for (int attempt = 0; attempt < 2 && played == Played::EngineLost; ++attempt) {
      if (!engine) {
        engine = std::make_unique<UciEngine>(sh.opt.engine);
        if (!start_engine(*engine, sh.opt)) break;
      }
      played = play_game(sh, *engine, game, records, stats);
      if (played == Played::EngineLost) {
        std::cerr << "worker " << workerId << ": the engine stopped answering in game " << game << "\n";
        engine.reset();
      }
    }
    if (played == Played::EngineLost) {
      sh.stop_on_error("worker " + std::to_string(workerId) + ": no engine could play game " + std::to_string(game));
      break;
    }
    if (played == Played::Finished) sh.submit(game, std::move(records));
  }
  std::lock_guard<std::mutex> lock(sh.mutex);
  sh.stats.add(stats);
}

// Where the run's time went: the engines' share of the workers' time and what
// the games cost per record.
void print_summary(const Stats& s, long long records, double seconds, int threads) {
  std::printf("summary: %lld games played (%lld searches, %.0f nodes per search, %.2f searches per record written)\n",
              s.games, s.searches, s.searches ? double(s.nodes) / double(s.searches) : 0.0,
              records ? double(s.searches) / double(records) : 0.0);
  std::printf("summary: games ended by");
  for (int i = 0; i < GameEndCount; ++i)
    std::printf("%s %s %.1f%%", i ? "," : "", GameEndNames[i], s.games ? 100.0 * double(s.ends[i]) / double(s.games) : 0.0);
  std::printf("\nsummary: %.1f%% of the workers' time waiting for a search (%.2f ms per search), the rest "
              "setting up positions, reading replies and writing\n",
              seconds > 0 ? 100.0 * s.engineSeconds / (seconds * threads) : 0.0,
              s.searches ? 1000.0 * s.engineSeconds / double(s.searches) : 0.0);
}

// Plays one to four random legal plies (captures first half of the time) from
// a record's position; false when that ends in check or without a move.
bool perturb(const Record& r, std::mt19937_64& rng, Position& pos, std::deque<StateInfo>& states) {
  const std::string fen = Training::record_fen(r);
  if (!Position::valid_fen(fen)) return false;
  states.assign(1, StateInfo{});
  pos.set(fen, false, &states.back(), nullptr);
  const int plies = 1 + int(rng() % 4);
  for (int i = 0; i < plies; ++i) {
    MoveList<LegalMoves> legal(pos);
    if (legal.size() == 0) return false;
    std::vector<Move> captures;
    for (const auto& m : legal)
      if (pos.capture(m)) captures.push_back(m);
    const bool takeCapture = !captures.empty() && (rng() & 1);
    const Move m = takeCapture ? captures[rng() % captures.size()] : Move(*(legal.begin() + rng() % legal.size()));
    states.emplace_back();
    pos.do_move(m, states.back());
  }
  return !pos.checkers();
}

// Records read from the input, handed out to the labelling workers in order.
struct PerturbShared {
  const Options& opt;
  std::ifstream in;
  std::ofstream out;
  std::mutex mutex;
  long long written = 0;
  bool done = false;

  bool next(Record& r) {
    std::lock_guard<std::mutex> lock(mutex);
    while (!done && in.read(reinterpret_cast<char*>(&r), sizeof r))
      if (Training::plausible(r)) return true;
    return false;
  }
  void write(const std::vector<Record>& recs) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& p : recs) {
      if (written >= opt.positions) break;
      out.write(reinterpret_cast<const char*>(&p), sizeof p);
      ++written;
    }
    out.flush();
    done = written >= opt.positions;
  }
};

// One labelling worker: its own engine searches each unsettled position, and
// the search score becomes the label (what the position is worth, threats and
// all, rather than what the static evaluation sees). Positions the network
// would never be asked about are not searched, and positions whose best move
// is a capture or a promotion are not kept.
void label_by_search(PerturbShared& sh, int workerId) {
  const Options& opt = sh.opt;
  UciEngine engine(opt.engine);
  if (!start_engine(engine, opt)) return;
  std::mt19937_64 rng = worker_rng(opt, workerId);
  std::deque<StateInfo> states;
  Position pos;
  std::vector<Record> batch;
  Stats stats;
  for (Record r; sh.next(r);) {
    if (!perturb(r, rng, pos, states) || Eval::classical_only(pos)) continue;
    std::string best;
    int score;
    if (!search_move(engine, "position fen " + pos.fen(), opt, best, score, stats)) {
      std::cerr << "worker " << workerId << ": the engine stopped answering\n";
      return;
    }
    // As in games, only positions whose best move is quiet: a capture on the
    // board would teach the network that the side to move is simply better.
    const Move m = UCI::to_move(pos, best);
    if (m == NoMove || pos.capture_or_promotion(m) || std::abs(score) > RecordScoreBound) continue;
    batch.push_back(Training::make_record(pos, score, 0));
    if (batch.size() >= 256) sh.write(batch), batch.clear();
  }
  sh.write(batch);
}

// Unsettled positions near the recorded ones, labelled by the classical
// evaluation or, with --label search, by a search of each.
int perturb_records(const Options& opt) {
  EngineTables::init_evaluation();
  Eval::useNNUE = false;
  if (!Training::whole_record_file(opt.perturbFrom)) {
    std::cerr << opt.perturbFrom << " is no file of whole " << sizeof(Record) << "-byte records\n";
    return 1;
  }
  PerturbShared sh{opt, std::ifstream(opt.perturbFrom, std::ios::binary),
                   std::ofstream(opt.out, std::ios::binary | std::ios::app), {}, 0, false};
  if (!sh.in || !sh.out) {
    std::cerr << "cannot open " << opt.perturbFrom << " or " << opt.out << "\n";
    return 1;
  }
  if (opt.labelBySearch) {
    std::vector<std::thread> workers;
    for (int i = 0; i < opt.threads; ++i) workers.emplace_back(label_by_search, std::ref(sh), i);
    for (auto& w : workers) w.join();
  } else {
    std::mt19937_64 rng(opt.seed);
    std::deque<StateInfo> states;
    Position pos;
    std::vector<Record> batch;
    for (Record r; sh.next(r);) {
      if (!perturb(r, rng, pos, states)) continue;
      const int score = std::clamp(int(Eval::evaluate(pos)), -RecordScoreBound, RecordScoreBound);
      batch.push_back(Training::make_record(pos, score, 0));
      if (batch.size() >= 4096) sh.write(batch), batch.clear();
    }
    sh.write(batch);
  }
  std::printf("done: %lld positions in %s\n", sh.written, opt.out.c_str());
  if (sh.written == 0) {
    std::cerr << "no position could be made from " << opt.perturbFrom << "\n";
    return 1;
  }
  return 0;
}

bool parse_args(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    bool ok = true;
    const auto number = [&](auto& field) { ok = parse_number(v, field); };
    if (a == "--out") o.out = v;
    else if (a == "--engine") o.engine = v;
    else if (a == "--positions") number(o.positions);
    else if (a == "--threads") number(o.threads), o.threads = std::max(1, o.threads);
    else if (a == "--nodes") number(o.nodes), o.nodes = std::max(1, o.nodes), o.depth = 0;
    else if (a == "--depth") number(o.depth), o.depth = std::max(1, o.depth);
    else if (a == "--openings") o.openingFiles.push_back(v);
    else if (a == "--chess960") o.chess960 = v, ok = !v.empty();
    else if (a == "--random-plies") number(o.randomPlies), o.randomPlies = std::max(0, o.randomPlies);
    else if (a == "--seed") number(o.seed);
    else if (a == "--setoption") o.engineOptions.push_back(v);
    else if (a == "--perturb") o.perturbFrom = v;
    else if (a == "--label" && (v == "eval" || v == "search")) o.labelBySearch = v == "search";
    else return false;
    if (!ok) return false;
  }
  // The Chess960 starts take the openings' place.
  return argc % 2 == 1 && !o.out.empty() && o.positions > 0 && (o.chess960.empty() || o.openingFiles.empty());
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_args(argc, argv, opt)) {
    std::cerr << "usage: datagen --out FILE --positions N [--engine PATH] [--threads N] [--nodes N | --depth N]"
                 " [--openings FILE ... | --chess960 all|FILE] [--random-plies N] [--seed N] [--setoption NAME=VALUE ...]\n"
                 "       datagen --perturb IN --out FILE --positions N [--seed N] [--label eval|search [--threads N] [--nodes N | --depth N]]\n";
    return 2;
  }
  if (opt.engine.empty()) {
    std::string self = argv[0];
    opt.engine = self.substr(0, self.rfind('/') + 1) + "zelun";
  }

  EngineTables::init_positions();
  if (!opt.perturbFrom.empty()) return perturb_records(opt);

  std::vector<Opening> openings;
  if (opt.chess960.empty())
    openings = load_openings(opt.openingFiles);
  else {
    std::vector<std::string> starts = Chess960::all_starts();
    std::string error;
    if (opt.chess960 != "all" && !Chess960::read_starts(opt.chess960, starts, error)) {
      std::cerr << error << "\n";
      return 1;
    }
    for (const auto& fen : starts) openings.push_back(Opening{fen, {}});
    std::printf("Chess960 from %zu start positions\n", openings.size());
  }
  Shared sh(opt, openings);

  const Shards::WriterLock lock(opt.out);
  if (!lock.held()) {
    std::cerr << (lock.busy() ? "another datagen is writing " : "cannot open ") << opt.out << "\n";
    return 1;
  }
  const Shards::Progress progress = Shards::resume(opt.out, opt.positions);
  if (!progress.ok) {
    std::cerr << Shards::index_path(opt.out) << " counts more records than " << opt.out
              << " holds; remove the index to keep the records and go on with new games\n";
    return 1;
  }
  if (progress.records >= opt.positions) {
    std::cout << opt.out << " already holds " << progress.records << " positions" << std::endl;
    return 0;
  }
  const long long existing = progress.records;
  sh.written = existing;
  sh.nextGame = sh.nextToWrite = progress.nextGame;
  sh.out.open(opt.out, std::ios::binary | std::ios::app);
  sh.index.open(Shards::index_path(opt.out), std::ios::app);
  if (!sh.out || !sh.index) {
    std::cerr << "cannot open " << opt.out << " or " << Shards::index_path(opt.out) << "\n";
    return 1;
  }
  if (existing > 0)
    std::printf("going on from %lld positions with game %llu\n", existing, (unsigned long long)progress.nextGame);

  std::vector<std::thread> workers;
  for (int i = 0; i < opt.threads; ++i) workers.emplace_back(run_worker, std::ref(sh), i);

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  for (int tick = 1; !sh.done; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (tick % (10 * ProgressSeconds) && !sh.done) continue;
    const double rate = double(sh.written - existing) / std::max(elapsed(), 1e-3);
    const double left = rate > 0 ? double(opt.positions - sh.written) / rate : 0;
    std::printf("positions %lld/%lld  games %lld  %.0f positions/s  time left %.0f s\n",
                (long long)sh.written, opt.positions, (long long)sh.games, rate, std::max(0.0, left));
    std::fflush(stdout);
  }
  for (auto& w : workers) w.join();
  const double seconds = elapsed();
  print_summary(sh.stats, sh.written - existing, seconds, opt.threads);
  if (sh.failed) return 1;
  std::printf("done: %lld positions in %s (%.0f positions/s)\n", (long long)sh.written, opt.out.c_str(),
              double(sh.written - existing) / std::max(seconds, 1e-3));
  return 0;
}
