// A retrograde solver for endings of up to four men, written for checking the
// tablebase prober. It has its own board, move generation and numbering of
// positions and shares no code with the engine.
//
// Values follow the fifty-move rule as the Syzygy tables do: a position is won
// when the winner can force a capture, pawn move or mate into a won position
// within 100 plies, and "cursed" when it is won only without that rule.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tb_oracle {

enum class Kind : uint8_t { None, Pawn, Knight, Bishop, Rook, Queen, King };

constexpr int MaxMen = 4;

struct Board {
  int count = 0;
  Kind kind[MaxMen] = {};
  int color[MaxMen] = {};  // 0 White, 1 Black
  int square[MaxMen] = {};  // a1 = 0 ... h8 = 63
  int stm = 0;
  int epSquare = -1;  // square a pawn may capture onto en passant

  void add(Kind k, int c, int sq) {
    kind[count] = k, color[count] = c, square[count] = sq, ++count;
  }
  std::string fen() const;
};

// The result for the side to move: wdl -2 (loss) ... 2 (win); dtz in plies to
// the next capture, pawn move or mate of the winning line, negative when the
// side to move loses, -1 when it is mated, 0 for draws and cursed results.
struct Verdict {
  int wdl = 0;
  int dtz = 0;
};

class Oracle {
 public:
  Oracle();
  ~Oracle();

  // Men on distinct squares, pawns off the back ranks, the side not to move
  // not in check.
  static bool legal(const Board& b);
  // The value of a legal position; an en-passant square is honoured by
  // looking one ply ahead.
  Verdict solve(const Board& b);
  // Best result for the side to move over its captures and over its other
  // moves; -3 where there is no such move.
  struct MoveValues {
    int capture = -3;
    int other = -3;
  };
  MoveValues move_values(const Board& b);
  // Solves the whole table named like "KQvKR" (and what it depends on).
  void solve_table(const std::string& name);
  // Positions whose value depended on the fifty-move rule, over all solving so far.
  uint64_t rule_limited_positions() const { return ruleLimited; }

  struct Table;

 private:
  Verdict lookup(const Board& b);
  Table& table(const std::string& name);
  const std::vector<uint16_t>& slice(Table& t, uint64_t key);
  void solve_slice(Table& t, uint64_t key, std::vector<uint16_t>& cells);

  std::map<std::string, std::unique_ptr<Table>> tables;
  std::unordered_map<uint64_t, std::pair<Table*, bool>> byMaterial;  // table, colours exchanged
  uint64_t ruleLimited = 0;
};

// The men of a material given like "KRPvK", first side White, on no squares yet.
Board men_of(const std::string& name);

// Every legal placement of a material, both sides to move, each once.
void for_each_position(const std::string& name, const std::function<void(const Board&)>& visit);

// A legal placement of a material drawn at random, either side to move.
Board random_position(const std::string& name, std::mt19937_64& rng);

// Legal positions of a material with an en-passant capture available.
std::vector<Board> en_passant_positions(const std::string& name);

}  // namespace tb_oracle
