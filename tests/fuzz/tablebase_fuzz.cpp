// A tablebase file pair. The input is one material combination's WDL and DTZ
// files: byte 0 picks the combination, bytes 1-2 (little-endian) give the
// WDL file's length, the WDL file follows and the rest is the DTZ file. The
// pair is registered as the only tables of a folder, then probed in positions
// of its material (WDL, DTZ and both root rankings).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <random>
#include <string>

#include "core/movegen.h"
#include "core/position.h"
#include "core/root_move.h"
#include "fuzz_support.h"
#include "syzygy/tbprobe.h"

namespace {

// White's pieces, then Black's, kings first.
const char* const Materials[] = {"KQvK", "KRvK", "KBvK", "KNvK", "KPvK", "KBvKB", "KNvKN", "KRvKR"};
constexpr int MaterialCount = int(sizeof Materials / sizeof Materials[0]);
constexpr int FixedPositions = 12;  // the same ones for every input
constexpr int VariedPositions = 6;  // drawn from the input's own bytes

// A FEN with the material's pieces on random squares, pawns on ranks 2-7.
std::string random_fen(const std::string& material, std::mt19937_64& rng) {
  char board[64];
  std::fill(std::begin(board), std::end(board), '.');
  bool white = true;
  for (char c : material) {
    if (c == 'v') {
      white = false;
      continue;
    }
    const bool pawn = c == 'P';
    int s;
    do s = int(rng() % 64);
    while (board[s] != '.' || (pawn && (s < 8 || s >= 56)));
    board[s] = white ? c : char(c - 'A' + 'a');
  }
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const char c = board[rank * 8 + file];
      if (c == '.') {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty), empty = 0;
      fen += c;
    }
    if (empty) fen += char('0' + empty);
    if (rank) fen += '/';
  }
  return fen + (rng() & 1 ? " w" : " b") + " - - " + std::to_string(rng() % 100) + " 60";
}

void probe(const std::string& fen) {
  if (!Position::valid_fen(fen)) return;
  StateInfo st;
  Position pos;
  pos.set(fen, false, &st, nullptr);
  const Key key = pos.key();
  Tablebases::ProbeState state;
  const Tablebases::WDLScore wdl = Tablebases::wdl_probe(pos, state);
  FUZZ_CHECK(state == Tablebases::ProbeFailed || (wdl >= Tablebases::TbLoss && wdl <= Tablebases::TbWin));
  (void)Tablebases::probe_dtz(pos, state);

  Search::RootMoves rootMoves;
  for (const ExtMove& m : MoveList<LegalMoves>(pos)) rootMoves.emplace_back(m.move);
  if (rootMoves.empty()) return;
  // The ranking tries the DTZ tables (root_probe) first.
  Search::RootMoves byWdl = rootMoves;
  (void)Tablebases::root_probe_wdl(pos, byWdl);
  Tablebases::rank_root_moves(pos, rootMoves);
  FUZZ_CHECK(pos.key() == key && pos.pos_is_ok());  // probing leaves the position as it was
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quiet_output();
  Fuzz::init_tables();
  Tablebases::settings.probeLimit = 7;
  Tablebases::settings.probeDepth = 1;
  Tablebases::settings.rule50 = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return -1;
  Fuzz::remember_input(data, size);
  const std::string material = Materials[data[0] % MaterialCount];
  const size_t wdlSize = std::min<size_t>(size - 3, data[1] | data[2] << 8);
  const std::string folder = Fuzz::scratch_path("tb");
  Fuzz::clear_scratch();
  FUZZ_CHECK(::mkdir(folder.c_str(), 0755) == 0 &&
             Fuzz::write_file(folder + "/" + material + ".rtbw", data + 3, wdlSize) &&
             Fuzz::write_file(folder + "/" + material + ".rtbz", data + 3 + wdlSize, size - 3 - wdlSize));
  Tablebases::init(folder);

  std::mt19937_64 fixed(uint64_t(data[0] % MaterialCount) + 1);
  for (int i = 0; i < FixedPositions; ++i) probe(random_fen(material, fixed));
  uint64_t seed = 0;
  for (size_t i = 0; i < std::min<size_t>(size, 64); ++i) seed = seed * 131 + data[i];
  std::mt19937_64 varied(seed);
  for (int i = 0; i < VariedPositions; ++i) probe(random_fen(material, varied));

  Tablebases::init("");  // unmaps the pair before the next input replaces it
  return 0;
}
