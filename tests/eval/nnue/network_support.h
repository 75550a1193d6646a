// Shared helpers for the network tests: generated networks, an independent
// dense evaluation to compare against, and positions to evaluate.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/position.h"
#include "eval/nnue/network_file.h"
#include "test_support.h"

namespace zelun_test {

enum class WeightProfile {
  Typical,  // small weights: activations spread over their whole range
  Extreme,  // weights anywhere in their type: first-layer sums wrap, activations saturate
};

Eval::NNUE::NetworkWeights make_network(uint64_t seed, WeightProfile profile);
// Every weight zero and the output bias set, so the network returns bias3 / 16.
Eval::NNUE::NetworkWeights constant_network(int32_t bias3);

std::string network_bytes(const Eval::NNUE::NetworkWeights& weights);
bool load_network(const Eval::NNUE::NetworkWeights& weights, const std::string& name = "test.nnue");

// The network's output for a position by dense loops over the file's
// parameters, with no incremental state and no vector code.
int reference_evaluate(const Eval::NNUE::NetworkWeights& weights, const Position& pos);

// One perspective's 256 first-layer sums by the same dense loops.
std::vector<int16_t> reference_accumulator(const Eval::NNUE::NetworkWeights& weights, const Position& pos,
                                           Color perspective);

// Hand-picked positions plus, when the shared test data is present, the
// positions of its test suites (up to `limit` in all).
std::vector<std::string> sample_fens(std::size_t limit);
// Chess960 start positions from the shared perft data (empty without it).
std::vector<std::string> chess960_fens(std::size_t limit);

// The position turned by 180 degrees with the colours swapped: the network
// sees exactly the same features, so it must give the same value.
std::string rotated_fen(const Position& pos);

// Turns the network on for the board code while alive.
struct NetworkSwitch {
  NetworkSwitch();
  ~NetworkSwitch();
  bool previous;
};

// A position with its own chain of states.
struct Game {
  // A context makes the game's position that thread's own.
  Game(const std::string& fen, bool chess960 = false, ThreadContext* context = nullptr);
  Position pos;
  std::deque<StateInfo> states;
  std::vector<Move> moves;  // NullMove for a passed turn

  void play(Move m);
  void pass();
  void take_back();
};

// A cheap deterministic generator.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int n) { return int(next() % uint64_t(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
};

// A legal move, castling, en passant and promotions preferred when there;
// NoMove when there is none.
Move random_move(const Position& pos, Rng& rng);

}  // namespace zelun_test
