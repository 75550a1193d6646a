// A real Polyglot book: lookups along its lines, the heaviest move and the
// spread of the weighted choice.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "book/book_test_support.h"
#include "core/movegen.h"

namespace {

using namespace knowledge_test;

// Loads the real book anew for each test and compares the lookup and choice of PolyBook with a
// plain scan of its records.
class PerformanceBook : public ::testing::Test {
 protected:
  void SetUp() override {
    ZELUN_REQUIRE_DATA(path);
    CoreTest::init_tables();
    ASSERT_EQ(output_of([&] { book.init(path); }), std::vector<std::string>{"info string Book loaded: " + path});
  }
  // The book's records for the position, as engine moves with their weights.
  std::vector<std::pair<Move, int>> records_for(const Position& pos) {
    std::vector<std::pair<Move, int>> out;
    const Key k = polyglot_key(pos);
    for (int i = 0; i < book.entry_count(); ++i)
      if (book.entry(i)->key == k) out.push_back({book.pg_move_to_engine_move(pos, book.entry(i)->move), book.entry(i)->weight});
    return out;
  }
  const std::string path = data_dir() + "/books/performance.bin";
  PolyBook book;
};

TEST_F(PerformanceBook, LoadsEveryRecordInKeyOrder) {
  EXPECT_EQ(book.entry_count(), 92954);
  // Neighbours may be equal, because a position with several moves has one record for each under
  // the same key.
  for (int i = 1; i < book.entry_count(); ++i) ASSERT_LE(book.entry(i - 1)->key, book.entry(i)->key) << i;
}

TEST_F(PerformanceBook, StartPositionMoveIsOneOfItsRecords) {
  Game game;
  const auto records = records_for(game.pos);
  ASSERT_FALSE(records.empty());
  for (int i = 0; i < 50; ++i) {
    // A new game each time, since probe keeps track of the game it is asked about and may stop
    // answering.
    Game fresh;
    const Move m = book.probe(fresh.pos);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [m](auto& r) { return r.first == m; }))
        << UCI::move(m, false);
  }
}

TEST_F(PerformanceBook, ProbesAlongBookLinesAreLegal) {
  // A fixed seed makes the games, and so the number of book moves, repeatable.
  book.set_random_state(12345);
  int bookMoves = 0;
  for (int gameNo = 0; gameNo < 200; ++gameNo) {
    Game game;
    for (int ply = 0; ply < 40; ++ply) {
      const Move m = book.probe(game.pos);
      if (m == NoMove) break;
      ASSERT_TRUE(MoveList<LegalMoves>(game.pos).contains(m))
          << game.pos.fen() << " " << UCI::move(m, false);
      game.play(m);
      ++bookMoves;
    }
  }
  // Over 800 moves in 200 games means more than four book moves per game on average.
  EXPECT_GT(bookMoves, 200 * 4) << "the lines go several moves deep";
}

TEST_F(PerformanceBook, BestMoveIsAlwaysTheFirstHeaviestRecord) {
  book.set_best_book_move(true);
  book.set_random_state(777);
  for (int gameNo = 0; gameNo < 20; ++gameNo) {
    Game game;
    for (int ply = 0; ply < 12; ++ply) {
      const auto records = records_for(game.pos);
      if (records.empty()) break;
      size_t heaviest = 0;
      for (size_t i = 1; i < records.size(); ++i)
        if (records[i].second > records[heaviest].second) heaviest = i;
      EXPECT_EQ(book.probe(game.pos), records[heaviest].first) << game.pos.fen();
      // Plays a varying record, not the heaviest, so the games spread over different positions.
      // With four records, game 3 at ply 2 takes index 5 % 4 = 1.
      game.play(records[(gameNo + ply) % records.size()].first);
    }
  }
}

TEST_F(PerformanceBook, WeightedChoiceFollowsTheWeightsOfTheStartPosition) {
  Game game;
  const auto records = records_for(game.pos);
  ASSERT_GE(records.size(), 3u);
  book.set_random_state(0xC0FFEE);
  std::map<Move, int> counts;
  const int draws = 40000;
  for (int i = 0; i < draws; ++i) {
    // The lookup sets the range that random_index draws from. Going around probe leaves out its
    // per-game limits and draw test, so the weights alone decide.
    ASSERT_EQ(book.find_first_key(StartPolyglotKey), int(records.size()));
    ++counts[book.pg_move_to_engine_move(game.pos, book.entry(book.random_index())->move)];
  }
  double total = 0;
  for (auto& r : records) total += r.second;
  double chi2 = 0;
  int cells = 0;
  for (auto& [move, weight] : records) {
    // A weight of 0 gives an expected count of 0, which would be a division by zero below. Such a
    // record is checked directly and adds no cell.
    if (weight == 0) {
      EXPECT_EQ(counts[move], 0) << "a record of weight 0 is never drawn";
      continue;
    }
    const double expected = draws * weight / total;
    chi2 += (counts[move] - expected) * (counts[move] - expected) / expected;
    ++cells;
  }
  // The 0.1% point of chi-square (Wilson-Hilferty approximation); with the
  // fixed seed the outcome is the same on every run.
  const double df = cells - 1, z = 3.09;
  const double critical = df * std::pow(1 - 2 / (9 * df) + z * std::sqrt(2 / (9 * df)), 3);
  EXPECT_LT(chi2, critical) << cells << " weighted moves";
}

}  // namespace
