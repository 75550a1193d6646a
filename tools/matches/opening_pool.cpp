// Builds the pool of openings the network gate draws its slices from:
// positions of the kind people play, each a line of the Polyglot book walked
// from the start position by the book's weights, or one of the longer named
// lines of the opening files, followed by a few random legal plies, and kept
// when a short search of the engine finds it balanced. Every kept position
// is distinct (by its first four FEN fields). The candidates are drawn in
// order from one random sequence of the seed, and the search of each is one
// fresh single-threaded search to a fixed node count, so a seed and its
// settings give the same file whatever the number of threads.
//
// Usage: opening_pool --out FILE --book BIN --lines TSV... [options]
//   --positions N        positions to keep (default 20000)
//   --seed N             random seed (default 1)
//   --book-plies N       most book plies of a walk (default 16; a walk stops
//                        earlier where the book ends, at a length drawn from 6 to N)
//   --min-line-plies N   shortest named line used (default 6)
//   --random-plies N     random legal plies after the line, 0 to N of them (default 2)
//   --nodes N            nodes of the balance search (default 20000)
//   --max-score CP       largest |score| kept, centipawns from the side to move (default 50)
//   --threads N          engines searching at once (default 3)
//   --engine PATH        engine binary (default: zelun beside this tool)
//
//   opening_pool --chess960 --out FILE
// writes the 960 Chess960 starting positions in number order, with their
// castling rights by the rooks' files (see common/chess960.h): a list for
// chess960_match -starts or datagen --chess960.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "book/polybook.h"
#include "common/chess960.h"
#include "common/cli_number.h"
#include "common/engine_tables.h"
#include "common/san.h"
#include "common/uci_engine.h"
#include "common/uci_info.h"
#include "core/movegen.h"
#include "core/position.h"

namespace {

constexpr int SearchTimeoutMs = 120000;
constexpr int BatchSize = 1000;        // candidates searched at a time, at most
constexpr int BatchPerMissing = 4;     // candidates a batch draws for each position still missing
constexpr int CandidatesPerKept = 20;  // gives up when fewer than one in this many is kept
constexpr int MinBookPlies = 6;        // shortest book walk aimed at

struct Options {
  std::string out, book, engine;
  std::vector<std::string> lineFiles;
  int positions = 20000;
  uint64_t seed = 1;
  int bookPlies = 16, minLinePlies = 6, randomPlies = 2, nodes = 20000, maxScore = 50, threads = 3;
  bool chess960 = false;
};

using SanLine = std::vector<std::string>;

// The SAN moves of every line of at least minPlies plies of the TSV files.
std::vector<SanLine> read_lines(const std::vector<std::string>& files, int minPlies) {
  std::vector<SanLine> lines;
  for (const auto& file : files) {
    std::ifstream in(file);
    for (std::string text; std::getline(in, text);) {
      if (!text.empty() && text.back() == '\r') text.pop_back();
      const auto tab = text.rfind('\t');
      if (tab == std::string::npos || text.rfind("eco\t", 0) == 0) continue;
      std::istringstream words(text.substr(tab + 1));
      SanLine line;
      for (std::string w; words >> w;)
        if (w.back() != '.') line.push_back(w);
      if (int(line.size()) >= minPlies) lines.push_back(line);
    }
  }
  return lines;
}

// A position being walked, with the states its moves need.
struct Walk {
  Position pos;
  std::deque<StateInfo> states{1};
  Walk() { pos.set(StartFEN, false, &states.back(), nullptr); }
  void play(Move m) {
    states.emplace_back();
    pos.do_move(m, states.back());
  }
};

// A book move of the position drawn by the records' weights, or NoMove.
Move book_move(PolyBook& book, const Position& pos, std::mt19937_64& rng) {
  const int count = book.find_first_key(polyglot_key(pos));
  if (count <= 0) return NoMove;
  const int first = book.first_index();
  long long total = 0;
  for (int i = first; i < first + count; ++i) total += book.entry(i)->weight;
  if (total == 0) return NoMove;
  long long pick = std::uniform_int_distribution<long long>(0, total - 1)(rng);
  for (int i = first; i < first + count; ++i) {
    pick -= book.entry(i)->weight;
    if (pick < 0) {
      const Move m = book.pg_move_to_engine_move(pos, book.entry(i)->move);
      return MoveList<LegalMoves>(pos).contains(m) ? m : NoMove;
    }
  }
  return NoMove;
}

// The next candidate position's FEN, or "" when the draw gave none (an
// illegal line, or no move left after it).
std::string draw_candidate(const Options& opt, PolyBook& book, const std::vector<SanLine>& lines,
                           std::mt19937_64& rng) {
  Walk walk;
  const bool fromBook = lines.empty() || rng() % 2 == 0;
  if (fromBook) {
    const int plies = std::uniform_int_distribution<int>(std::min(MinBookPlies, opt.bookPlies), opt.bookPlies)(rng);
    for (int i = 0; i < plies; ++i) {
      const Move m = book_move(book, walk.pos, rng);
      if (m == NoMove) break;
      walk.play(m);
    }
  } else {
    for (const auto& san : lines[rng() % lines.size()]) {
      const Move m = San::legal_move(walk.pos, san);
      if (m == NoMove) return "";
      walk.play(m);
    }
  }
  const int randomPlies = std::uniform_int_distribution<int>(0, opt.randomPlies)(rng);
  for (int i = 0; i < randomPlies; ++i) {
    const MoveList<LegalMoves> legal(walk.pos);
    if (legal.size() == 0) return "";
    walk.play(*(legal.begin() + rng() % legal.size()));
  }
  if (MoveList<LegalMoves>(walk.pos).size() == 0 || walk.pos.checkers()) return "";
  return walk.pos.fen();
}

std::string first_fields(const std::string& fen) {
  std::istringstream words(fen);
  std::string out, w;
  for (int i = 0; i < 4 && words >> w; ++i) out += (i ? " " : "") + w;
  return out;
}

constexpr int Unsearched = 1 << 30;

// The engine's score of the position in centipawns from the side to move,
// Unsearched for a mate score or an engine that did not answer.
int balance_score(UciEngine& engine, const std::string& fen, int nodes) {
  engine.send("ucinewgame\nposition fen " + fen + "\ngo nodes " + std::to_string(nodes));
  int score = Unsearched;
  const bool answered = engine.wait_for("bestmove", SearchTimeoutMs, [&](const std::string& line) {
    if (const auto s = UciInfo::score_of(line)) score = s->mate ? Unsearched : s->value;
  });
  return answered ? score : Unsearched;
}

// Scores of the candidates, searched by opt.threads engines at once; false
// when an engine could not be started.
bool search_all(const Options& opt, const std::vector<std::string>& fens, std::vector<int>& scores) {
  scores.assign(fens.size(), Unsearched);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < opt.threads; ++t)
    workers.emplace_back([&] {
      UciEngine engine(opt.engine);
      if (!engine.running() || !engine.send("uci") || !engine.wait_for("uciok", 10000)) {
        failed = true;
        return;
      }
      engine.send("setoption name Threads value 1\nsetoption name Hash value 16\n"
                  "setoption name Experience Enabled value false");
      for (size_t i; !failed && (i = next++) < fens.size();) scores[i] = balance_score(engine, fens[i], opt.nodes);
    });
  for (auto& w : workers) w.join();
  return !failed;
}

int build_pool(const Options& opt) {
  PolyBook book;
  book.init(opt.book);
  if (!book.is_enabled()) {
    std::cerr << "opening_pool: cannot read the book " << opt.book << "\n";
    return 1;
  }
  const std::vector<SanLine> lines = read_lines(opt.lineFiles, opt.minLinePlies);
  std::mt19937_64 rng(opt.seed);
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  long long candidates = 0;
  const auto hopeless = [&] {
    return candidates > CandidatesPerKept * std::max<long long>((long long)kept.size(), BatchSize);
  };
  while (int(kept.size()) < opt.positions) {
    // Which batch a candidate falls in changes nothing kept.
    const int batchSize = std::min(BatchSize, BatchPerMissing * (opt.positions - int(kept.size())));
    std::vector<std::string> batch;
    while (int(batch.size()) < batchSize && !hopeless()) {
      ++candidates;
      const std::string fen = draw_candidate(opt, book, lines, rng);
      if (!fen.empty() && seen.insert(first_fields(fen)).second) batch.push_back(fen);
    }
    if (batch.empty()) {
      std::cerr << "opening_pool: only " << kept.size() << " positions kept of " << candidates
                << " drawn; the sources hold too few distinct balanced positions\n";
      return 1;
    }
    std::vector<int> scores;
    if (!search_all(opt, batch, scores)) {
      std::cerr << "opening_pool: cannot run the engine " << opt.engine << "\n";
      return 1;
    }
    for (size_t i = 0; i < batch.size() && int(kept.size()) < opt.positions; ++i)
      if (std::abs(scores[i]) <= opt.maxScore) kept.push_back(batch[i]);
    std::printf("kept %zu/%d positions of %lld candidates\n", kept.size(), opt.positions, candidates);
    std::fflush(stdout);
  }
  std::ofstream out(opt.out);
  out << "# opening pool: seed " << opt.seed << ", " << opt.positions << " positions, book " << opt.book
      << ", book plies 6-" << opt.bookPlies << ", lines of " << opt.minLinePlies << "+ plies, 0-"
      << opt.randomPlies << " random plies, |score| <= " << opt.maxScore << " cp at " << opt.nodes << " nodes\n";
  for (const auto& fen : kept) out << fen << "\n";
  return out.flush() ? 0 : 1;
}

int write_chess960(const Options& opt) {
  std::ofstream out(opt.out);
  out << "# the 960 Chess960 starting positions in number order\n";
  for (int n = 0; n < Chess960::StartCount; ++n) out << Chess960::start_fen(n) << "\n";
  return out.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  bool ok = true;
  for (int i = 1; i < argc && ok; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    const auto number = [&](auto& target, long long least) {
      long long v = 0;
      ok = hasValue && parse_number(std::string(argv[++i]), v) && v >= least;
      if (ok) target = decltype(+target)(v);
    };
    if (a == "--out" && hasValue) opt.out = argv[++i];
    else if (a == "--book" && hasValue) opt.book = argv[++i];
    else if (a == "--lines" && hasValue) opt.lineFiles.push_back(argv[++i]);
    else if (a == "--engine" && hasValue) opt.engine = argv[++i];
    else if (a == "--chess960") opt.chess960 = true;
    else if (a == "--positions") number(opt.positions, 1);
    else if (a == "--seed") number(opt.seed, 0);
    else if (a == "--book-plies") number(opt.bookPlies, 1);
    else if (a == "--min-line-plies") number(opt.minLinePlies, 1);
    else if (a == "--random-plies") number(opt.randomPlies, 0);
    else if (a == "--nodes") number(opt.nodes, 1);
    else if (a == "--max-score") number(opt.maxScore, 0);
    else if (a == "--threads") number(opt.threads, 1);
    else ok = false;
  }
  if (!ok || opt.out.empty() || (!opt.chess960 && opt.book.empty())) {
    std::cerr << "usage: opening_pool --out FILE --book BIN [--lines TSV]... [--positions N] [--seed N]\n"
                 "         [--book-plies N] [--min-line-plies N] [--random-plies N] [--nodes N] [--max-score CP]\n"
                 "         [--threads N] [--engine PATH]\n"
                 "       opening_pool --chess960 --out FILE\n";
    return 2;
  }
  if (opt.chess960) return write_chess960(opt);
  if (opt.engine.empty()) {
    const std::string self = argv[0];
    opt.engine = self.substr(0, self.rfind('/') + 1) + "zelun";
  }
  EngineTables::init_positions();
  return build_pool(opt);
}
