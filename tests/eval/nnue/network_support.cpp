/*
 * Builds networks from a seed or a constant, turns them into file bytes in memory and loads those
 * bytes into the engine. The reference functions work the same parameters out again with plain
 * scalar loops, so a test must pass them the weights it loaded. The remaining helpers collect
 * positions and move a game forwards and back, keeping one state record per position reached.
 */
#include "network_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/movegen.h"
#include "eval/dispatch.h"
#include "eval/evaluate.h"
#include "eval/nnue/evaluate_nnue.h"

namespace zelun_test {

using Eval::NNUE::NetworkWeights;

namespace {

// Overwrites the elements already there, so the vector must have its full size beforehand; both
// bounds are inclusive.
template <typename T>
void fill(std::vector<T>& values, Rng& rng, int lo, int hi) {
  for (T& v : values) v = T(rng.between(lo, hi));
}

// The first four fields of an EPD line with clocks added.
std::string epd_to_fen(const std::string& line) {
  // Four whitespace-separated fields are needed; a shorter line gives an empty string, and
  // whatever follows the fourth field is dropped.
  std::istringstream in(line);
  std::string fields[4];
  for (auto& f : fields)
    if (!(in >> f)) return {};
  return fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " 0 1";
}

}  // namespace

NetworkWeights make_network(uint64_t seed, WeightProfile profile) {
  Rng rng(seed);
  NetworkWeights w;
  w.description = "generated for tests";
  // One generator feeds all the calls below in turn, so changing their order or a range gives a
  // different network for the same seed.
  if (profile == WeightProfile::Typical) {
    fill(w.transformerBiases, rng, -40, 120);
    fill(w.transformerWeights, rng, -24, 24);
    fill(w.biases1, rng, -2000, 4000);
    fill(w.weights1, rng, -8, 8);
    fill(w.biases2, rng, -2000, 4000);
    fill(w.weights2, rng, -32, 32);
    w.bias3 = rng.between(-2000, 2000);
    fill(w.weights3, rng, -64, 64);
  } else {
    fill(w.transformerBiases, rng, INT16_MIN, INT16_MAX);
    fill(w.transformerWeights, rng, INT16_MIN, INT16_MAX);
    fill(w.biases1, rng, -(1 << 18), 1 << 18);
    fill(w.weights1, rng, INT8_MIN, INT8_MAX);
    fill(w.biases2, rng, -(1 << 15), 1 << 15);
    fill(w.weights2, rng, INT8_MIN, INT8_MAX);
    w.bias3 = rng.between(-(1 << 15), 1 << 15);
    fill(w.weights3, rng, INT8_MIN, INT8_MAX);
  }
  return w;
}

NetworkWeights constant_network(int32_t bias3) {
  NetworkWeights w;
  w.bias3 = bias3;
  return w;
}

std::string network_bytes(const NetworkWeights& weights) {
  std::ostringstream out(std::ios::binary);
  Eval::NNUE::write_network(out, weights);
  return out.str();
}

bool load_network(const NetworkWeights& weights, const std::string& name) {
  std::istringstream in(network_bytes(weights), std::ios::binary);
  return Eval::NNUE::load_eval(name, in);
}

std::vector<int16_t> reference_accumulator(const NetworkWeights& w, const Position& pos, Color perspective) {
  constexpr int Half = NetworkWeights::HalfDimensions;
  // Black's view is a half turn, not a mirror between ranks: e8 is 60 and becomes 3, which is d1.
  const auto orient = [&](int s) { return perspective == White ? s : 63 - s; };
  const int king = orient(pos.king_square(perspective));
  std::vector<int64_t> sums(w.transformerBiases.begin(), w.transformerBiases.end());
  for (int s = 0; s < 64; ++s) {
    const Piece pc = pos.piece_on(Square(s));
    // Kings add no feature of their own; the perspective's king only selects the block of 641
    // features.
    if (pc == NoPiece || type_of(pc) == King) continue;
    // Each piece type takes 128 indices, 64 for the perspective's own pieces and 64 for the other
    // side's. For example, an own piece of type 1 on e2 (12) with the king on e1 (4) gives 12 + 1
    // + 641 * 4 = 2577.
    const int base = (color_of(pc) == perspective ? 1 : 65) + 128 * (type_of(pc) - 1);
    const std::size_t feature = std::size_t(orient(s) + base + 641 * king);
    for (int j = 0; j < Half; ++j) sums[j] += w.transformerWeights[feature * Half + j];
  }
  std::vector<int16_t> out(Half);
  // Keeps the low 16 bits, as wrapping 16-bit additions would: a sum of 40000 becomes -25536.
  for (int j = 0; j < Half; ++j) out[j] = int16_t(uint16_t(uint64_t(sums[j])));
  return out;
}

int reference_evaluate(const NetworkWeights& w, const Position& pos) {
  const auto wrap32 = [](int64_t v) { return int32_t(uint32_t(uint64_t(v))); };
  // Divides by 64, rounding down, then clamps: 640 gives 10, anything negative gives 0, and 8128
  // or more gives 127.
  const auto activate = [](int32_t v) { return std::clamp(v >> 6, 0, 127); };

  std::vector<int> input;
  // The side to move fills inputs 0 to 255 and its opponent 256 to 511, so the order depends on
  // whose turn it is.
  for (const Color c : {pos.side_to_move(), ~pos.side_to_move()})
    for (const int16_t v : reference_accumulator(w, pos, c)) input.push_back(std::clamp<int>(v, 0, 127));

  std::vector<int> a1(32), a2(32);
  for (int i = 0; i < 32; ++i) {
    int64_t sum = w.biases1[i];
    for (int j = 0; j < 512; ++j) sum += int64_t(w.weights1[i * 512 + j]) * input[j];
    // The sum is exact in 64 bits and wrapped once; this equals wrapping after every addition,
    // whatever order vector code adds in.
    a1[i] = activate(wrap32(sum));
  }
  for (int i = 0; i < 32; ++i) {
    int64_t sum = w.biases2[i];
    for (int j = 0; j < 32; ++j) sum += int64_t(w.weights2[i * 32 + j]) * a1[j];
    a2[i] = activate(wrap32(sum));
  }
  int64_t out = w.bias3;
  for (int j = 0; j < 32; ++j) out += int64_t(w.weights3[j]) * a2[j];
  // Division truncates towards zero, so -17 gives -1, where a right shift by 4 would give -2.
  return wrap32(out) / 16;
}

std::vector<std::string> sample_fens(std::size_t limit) {
  std::vector<std::string> fens = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "4k3/8/8/4Pp2/8/7K/8/8 w - f6 0 2",
      "8/8/8/8/8/8/8/K6k b - - 5 40",
      "8/8/4k3/2B5/8/4K3/3P4/8 w - - 0 1",
      "k7/8/8/8/8/8/8/1QQQKQQ1 w - - 0 1",
  };
  const char* suites[] = {"/epd/bratko-kopec.epd", "/epd/win_at_chess_test.epd", "/epd/STS1-STS15_LAN_v3.epd"};
  for (const char* suite : suites) {
    std::ifstream file(data_dir() + suite);
    // The size is tested before a line is read, so earlier suites fill the quota first. A file
    // that did not open fails the first read and adds nothing.
    for (std::string line; fens.size() < limit && std::getline(file, line);)
      if (std::string fen = epd_to_fen(line); Position::valid_fen(fen)) fens.push_back(fen);
  }
  // Matters only when the limit is below the number of hand-picked positions.
  if (fens.size() > limit) fens.resize(limit);
  return fens;
}

std::vector<std::string> chess960_fens(std::size_t limit) {
  std::vector<std::string> fens;
  std::ifstream file(data_dir() + "/perft/chess960.perft");
  for (std::string line; fens.size() < limit && std::getline(file, line);)
    if (line.rfind("epd ", 0) == 0)
      if (std::string fen = epd_to_fen(line.substr(4)); Position::valid_fen(fen)) fens.push_back(fen);
  return fens;
}

std::string rotated_fen(const Position& pos) {
  std::string fen;
  for (int r = 7; r >= 0; --r) {
    int empty = 0;
    for (int f = 0; f < 8; ++f) {
      // Index ^ 63 equals 63 - index: the first square written, a8 (56), takes its piece from h1
      // (7), and ~pc below swaps its colour.
      const Piece pc = pos.piece_on(Square((r * 8 + f) ^ 63));
      if (pc == NoPiece) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty), empty = 0;
      fen += PieceToChar[~pc];
    }
    if (empty) fen += char('0' + empty);
    if (r) fen += '/';
  }
  // Castling rights and the en passant square are not carried over; only the placement and the
  // side to move are.
  return fen + (pos.side_to_move() == White ? " b" : " w") + " - - 0 1";
}

NetworkSwitch::NetworkSwitch() : previous(Eval::useNNUE) { Eval::useNNUE = true; }
NetworkSwitch::~NetworkSwitch() { Eval::useNNUE = previous; }

Game::Game(const std::string& fen, bool chess960, ThreadContext* context) {
  init_board_tables();
  states.emplace_back();
  const bool valid = Position::valid_fen(fen);
  // Records a failure without leaving the constructor, and the start position then stands in so
  // that the object is still usable.
  if (!valid) ADD_FAILURE() << "not a usable position: " << fen;
  pos.set(valid ? fen : std::string(StartFEN), chess960, &states.back(), context);
}

void Game::play(Move m) {
  // Growing a deque at its end leaves existing elements where they are, so addresses of earlier
  // states stay valid. There is one more state than there are moves.
  states.emplace_back();
  pos.do_move(m, states.back());
  moves.push_back(m);
}

void Game::pass() {
  states.emplace_back();
  pos.make_null_move(states.back());
  moves.push_back(NullMove);
}

void Game::take_back() {
  // Needs at least one move played. The state is dropped only after the move has been undone.
  if (moves.back() == NullMove)
    pos.unmake_null_move();
  else
    pos.undo_move(moves.back());
  moves.pop_back();
  states.pop_back();
}

Move random_move(const Position& pos, Rng& rng) {
  const MoveList<LegalMoves> legal(pos);
  if (!legal.size()) return NoMove;
  std::vector<Move> special;
  for (const ExtMove& m : legal)
    if (kind_of(m.move) != Ordinary) special.push_back(m.move);
  // With 2 special moves among 20, one is picked with probability 1/2 + 1/2 * 2/20 = 55%, as the
  // draw below covers them too.
  if (!special.empty() && rng.below(2) == 0) return special[rng.below(int(special.size()))];
  return legal.begin()[rng.below(int(legal.size()))].move;
}

}  // namespace zelun_test
