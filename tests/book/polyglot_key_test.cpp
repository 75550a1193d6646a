// The Polyglot hash against the published test keys, for positions set from
// FEN and for the same positions reached by playing the moves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "book/book_test_support.h"
#include "book/polyglot_keys.h"

namespace {

using namespace knowledge_test;

struct KeyCase {
  std::string fen;
  Key key;
};

std::vector<KeyCase> published_keys() {
  std::vector<KeyCase> cases;
  std::ifstream in(data_dir() + "/polyglot/keys.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    cases.push_back({line.substr(0, tab), std::stoull(line.substr(tab + 1), nullptr, 16)});
  }
  return cases;
}

TEST(PolyglotKey, TableStartsAndEndsWithThePublishedKeys) {
  EXPECT_EQ(Polyglot::PG[0], 0x9D39247E33776D41ULL);
  EXPECT_EQ(Polyglot::PG[1], 0x2AF7398005AAA5C7ULL);
  EXPECT_EQ(Polyglot::PG[2], 0x44DB015024623547ULL);
  EXPECT_EQ(Polyglot::PG[780], 0xF8D626AAAF278509ULL);
}

TEST(PolyglotKey, ReproducesEveryPublishedTestKey) {
  ZELUN_REQUIRE_DATA(data_dir() + "/polyglot/keys.txt");
  const auto cases = published_keys();
  ASSERT_GE(cases.size(), 9u);
  for (const KeyCase& c : cases) {
    Game game(c.fen);
    EXPECT_EQ(polyglot_key(game.pos), c.key) << c.fen;
  }
}

// The published keys belong to two games; playing them must give the same
// keys, en-passant squares included only where a capture is possible.
TEST(PolyglotKey, PlayedMovesGiveThePublishedKeys) {
  ZELUN_REQUIRE_DATA(data_dir() + "/polyglot/keys.txt");
  const auto cases = published_keys();
  const std::vector<std::pair<std::string, size_t>> lines = {
      {"", 0}, {"e2e4", 1}, {"e2e4 d7d5", 2}, {"e2e4 d7d5 e4e5", 3}, {"e2e4 d7d5 e4e5 f7f5", 4},
      {"e2e4 d7d5 e4e5 f7f5 e1e2", 5}, {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", 6},
      {"a2a4 b7b5 h2h4 b5b4 c2c4", 7}, {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", 8}};
  for (const auto& [moves, index] : lines) {
    Game game;
    game.play(moves);
    EXPECT_EQ(polyglot_key(game.pos), cases.at(index).key) << moves;
  }
}

TEST(PolyglotKey, StartPositionKey) {
  Game game;
  EXPECT_EQ(polyglot_key(game.pos), StartPolyglotKey);
}

}  // namespace
