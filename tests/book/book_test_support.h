// Books written record by record for the tests, and positions to probe them in.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "book/knowledge_test_support.h"
#include "book/polybook.h"
#include "core/core_test_support.h"
#include "core/notation.h"
#include "core/position.h"

namespace knowledge_test {

constexpr Key StartPolyglotKey = 0x463B96181691FC9CULL;

struct BookRecord {
  Key key;
  uint16_t move;
  uint16_t weight;
  uint32_t learn = 0;
};

// Polyglot move text: origin, destination and promotion code (1 knight .. 4 queen).
inline uint16_t pg_move(Square from, Square to, int promotion = 0) {
  return uint16_t(int(to) | (int(from) << 6) | (promotion << 12));
}

inline std::string book_bytes(const std::vector<BookRecord>& records) {
  std::string bytes;
  for (const BookRecord& r : records) bytes += be(r.key, 8) + be(r.move, 2) + be(r.weight, 2) + be(r.learn, 4);
  return bytes;
}

// Loads the bytes as a book and returns what loading printed.
inline std::vector<std::string> load_book(PolyBook& book, const std::string& path, const std::string& bytes) {
  write_file(path, bytes);
  return output_of([&] { book.init(path); });
}

// A game played from a FEN by UCI move texts, keeping its states alive.
class Game {
 public:
  explicit Game(const std::string& fen = StartFEN) {
    CoreTest::init_tables();
    states.emplace_back();
    pos.set(fen, false, &states.back(), nullptr);
  }
  Game& play(const std::string& moves) {
    std::istringstream in(moves);
    for (std::string text; in >> text;) {
      const Move m = UCI::to_move(pos, text);
      EXPECT_NE(m, NoMove) << text;
      play(m);
    }
    return *this;
  }
  void play(Move m) {
    states.emplace_back();
    pos.do_move(m, states.back(), pos.gives_check(m));
  }
  std::deque<StateInfo> states;
  Position pos;
};

}  // namespace knowledge_test
