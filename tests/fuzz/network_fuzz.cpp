// A network file. A whole file is 21 MB, too large to mutate as it stands, so
// the input describes one as edits of the embedded network: bytes 0-3
// (little-endian) give the file's length (0: the embedded length; beyond it,
// zero bytes follow), then each edit is a 4-byte offset, a length byte and
// that many bytes written there. The file is read by the engine's loader and
// by the tools' reader; a network the engine takes must then evaluate a few
// games' positions alike through the vector and the plain arithmetic, move
// by move as the search updates it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <istream>
#include <sstream>
#include <string>
#include <streambuf>
#include <vector>

#include "core/position.h"
#include "core/notation.h"
#include "eval/nnue/embedded_network.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_file.h"
#include "fuzz_support.h"

namespace {

struct Game {
  const char* fen;
  const char* moves;
};
const Game Games[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1 f6e4"},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "e1c1 b4c3 d5e6 e8g8 e6f7"},
    {"8/2P5/8/8/8/8/5k1p/K7 w - - 0 1", "c7c8q h2h1n c8c2 f2e1"},
};

class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer(char* data, size_t size) { setg(data, data, data + size); }
};

std::vector<char> file;   // the embedded network's bytes with room to grow
size_t embeddedSize = 0;

uint32_t read_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

template <typename Arch>
Value evaluate_at(Position& pos) {
  return Eval::NNUE::evaluate_with<Arch>(pos);
}

void play_games() {
  for (const Game& g : Games) {
    std::deque<StateInfo> nativeStates(1), plainStates(1);
    Position native, plain;
    native.set(g.fen, false, &nativeStates.back(), nullptr);
    plain.set(g.fen, false, &plainStates.back(), nullptr);
    std::istringstream moves(g.moves);
    std::string word;
    do {
      FUZZ_CHECK(evaluate_at<Eval::NNUE::Simd::Native>(native) == evaluate_at<Eval::NNUE::Simd::Plain>(plain));
      const Move m = UCI::to_move(native, word);
      if (m == NoMove) continue;
      nativeStates.emplace_back();
      plainStates.emplace_back();
      native.do_move(m, nativeStates.back());
      plain.do_move(m, plainStates.back());
    } while (moves >> word);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quiet_output();
  Fuzz::init_tables();
  Eval::useNNUE = true;  // moves record what the incremental update needs
  const auto embedded = Eval::NNUE::embedded_network();
  FUZZ_CHECK(!embedded.empty());  // built without the default network
  embeddedSize = embedded.size();
  file.assign(embedded.begin(), embedded.end());
  file.resize(embeddedSize + 256, 0);
  // The unedited file must load, or no input would reach the evaluation.
  MemoryBuffer buffer(file.data(), embeddedSize);
  std::istream stream(&buffer);
  FUZZ_CHECK(Eval::NNUE::load_eval("embedded.nnue", stream));
  play_games();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return -1;
  Fuzz::remember_input(data, size);
  const uint32_t asked = read_u32(data);
  const size_t length = asked == 0 ? embeddedSize : std::min<size_t>(asked, file.size());

  // Edits, remembered so that the bytes can be put back afterwards.
  std::vector<std::pair<size_t, size_t>> edited;
  for (size_t at = 4; at + 5 <= size;) {
    const size_t offset = read_u32(data + at) % file.size();
    const size_t n = std::min<size_t>({data[at + 4], size - at - 5, file.size() - offset});
    std::copy(data + at + 5, data + at + 5 + n, file.begin() + long(offset));
    edited.emplace_back(offset, n);
    at += 5 + n;
  }

  {
    MemoryBuffer buffer(file.data(), length);
    std::istream stream(&buffer);
    if (Eval::NNUE::load_eval("fuzz.nnue", stream)) play_games();
  }
  {
    static Eval::NNUE::NetworkWeights weights;
    MemoryBuffer buffer(file.data(), length);
    std::istream stream(&buffer);
    (void)Eval::NNUE::read_network(stream, weights);
  }

  const auto embedded = Eval::NNUE::embedded_network();
  for (const auto& [offset, n] : edited)
    for (size_t i = offset; i < offset + n; ++i) file[i] = i < embeddedSize ? char(embedded[i]) : 0;
  return 0;
}
