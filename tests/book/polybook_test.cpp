// Opening books: loading, lookup, the two choice rules and the per-game
// tracking, on small books written by the tests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "book/book_test_support.h"
#include "core/movegen.h"

namespace {

using namespace knowledge_test;

// Gives each test an empty PolyBook and a scratch file. Tests load a few records and then either
// call probe, which applies the per-game rules, or call the lookup and choice methods directly.
class Book : public ::testing::Test {
 protected:
  void SetUp() override { CoreTest::init_tables(); }
  // Books are sorted by key; records of one key keep their order.
  std::vector<std::string> load(std::vector<BookRecord> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const BookRecord& a, const BookRecord& b) { return a.key < b.key; });
    return load_book(book, file, book_bytes(records));
  }
  // Plays the moves from the start position and returns the key under which a book stores the
  // position reached.
  Key key_after(const std::string& moves) {
    Game g;
    g.play(moves);
    return polyglot_key(g.pos);
  }
  ScratchDir dir;
  // Built from dir, so it has to be declared after it.
  const std::string file = dir.file("test.bin");
  PolyBook book;
};

TEST_F(Book, SingleRecordForTheStartPositionIsPlayed) {
  EXPECT_EQ(load({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}}),
            std::vector<std::string>{"info string Book loaded: " + file});
  EXPECT_TRUE(book.is_enabled());
  Game game;
  EXPECT_EQ(book.probe(game.pos), make_move(SqE2, SqE4));
  EXPECT_EQ(game.pos.fen(), StartFEN) << "the position is restored";
}

TEST_F(Book, BestMoveIsTheFirstOfTheHeaviest) {
  // The second and third record tie at 30, and the earlier one at index 1 must win over the one at
  // index 2.
  load({{StartPolyglotKey, pg_move(SqD2, SqD4), 10},
        {StartPolyglotKey, pg_move(SqE2, SqE4), 30},
        {StartPolyglotKey, pg_move(SqC2, SqC4), 30}});
  book.set_best_book_move(true);
  for (int i = 0; i < 20; ++i) {
    Game game;
    EXPECT_EQ(book.probe(game.pos), make_move(SqE2, SqE4));
  }
  // The lookup returns the number of records for the key and also sets first_index and best_index,
  // so it must run before they are read.
  EXPECT_EQ(book.find_first_key(StartPolyglotKey), 3);
  EXPECT_EQ(book.first_index(), 0);
  EXPECT_EQ(book.best_index(), 1);
}

TEST_F(Book, AllWeightsZeroChooseTheFirstRecord) {
  // The weights add up to 0, so they give no basis for a weighted draw, and the first record
  // stands in.
  load({{StartPolyglotKey, pg_move(SqD2, SqD4), 0}, {StartPolyglotKey, pg_move(SqE2, SqE4), 0}});
  for (int i = 0; i < 10; ++i) {
    Game game;
    EXPECT_EQ(book.probe(game.pos), make_move(SqD2, SqD4));
  }
}

TEST_F(Book, LookupFindsEveryKeyOfALargeSortedBook) {
  std::vector<BookRecord> records;
  std::mt19937_64 rng(7);
  std::vector<Key> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back(rng());
  std::sort(keys.begin(), keys.end());
  // Key number i gets i % 4 + 1 records with weights counting up from 1. For i = 6 that is three
  // records with weights 1, 2, 3, so the heaviest is the last. The move field is just a counter
  // here, as no move is converted.
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t j = 0; j <= i % 4; ++j) records.push_back({keys[i], uint16_t(j), uint16_t(j + 1)});
  load(records);
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(book.find_first_key(keys[i]), int(i % 4 + 1)) << i;
    EXPECT_EQ(book.entry(book.first_index())->key, keys[i]);
    // The entry before must have another key, which shows that the search went back to the start
    // of the group and did not stop inside it.
    EXPECT_TRUE(book.first_index() == 0 || book.entry(book.first_index() - 1)->key != keys[i]);
    EXPECT_EQ(book.entry(book.best_index())->weight, i % 4 + 1);
  }
  // Both ends are tried: a key above the largest in the book, and zero at the low end. A miss
  // returns -1, not 0.
  EXPECT_EQ(book.find_first_key(keys.back() + 1), -1);
  EXPECT_EQ(book.find_first_key(0), -1);
}

TEST_F(Book, TrailingBytesAreIgnoredAndAnEmptyBookFindsNothing) {
  // One record takes 16 bytes, so these 20 bytes hold one record and a rest of 4.
  load_book(book, file, book_bytes({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}}) + "tail");
  EXPECT_EQ(book.entry_count(), 1);
  Game game;
  EXPECT_EQ(book.probe(game.pos), make_move(SqE2, SqE4));

  // An empty file counts as a successful load with no records, unlike a file that cannot be read.
  EXPECT_EQ(load({}), std::vector<std::string>{"info string Book loaded: " + file});
  EXPECT_EQ(book.entry_count(), 0);
  EXPECT_EQ(book.probe(game.pos), NoMove);
}

TEST_F(Book, UnreadableFilesDisableTheBook) {
  // A good book is loaded first, so the check after the failure shows that init dropped it.
  load({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}});
  const std::string missing = dir.file("missing.bin");
  EXPECT_EQ(output_of([&] { book.init(missing); }), std::vector<std::string>{"info string Could not open " + missing});
  EXPECT_FALSE(book.is_enabled());

  load({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}});
  EXPECT_EQ(output_of([&] { book.init(dir.path); }), std::vector<std::string>{"info string Could not read " + dir.path});
  EXPECT_FALSE(book.is_enabled());

  // A named pipe must neither hang nor load.
  const std::string pipe = dir.file("pipe.bin");
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. Without
  // a check of the file type this test would hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(output_of([&] { book.init(pipe); }), std::vector<std::string>{"info string Could not read " + pipe});

  // Far more records than a book can count: refused without reading.
  const std::string huge = dir.file("huge.bin");
  write_file(huge, "");
  // Only the length is set, so no data is written. 40 GiB at 16 bytes a record is 2,684,354,560
  // records, above the 2,147,483,647 that a 32-bit int can hold.
  ASSERT_EQ(::truncate(huge.c_str(), 40LL << 30), 0);
  EXPECT_EQ(output_of([&] { book.init(huge); }), std::vector<std::string>{"info string Could not read " + huge});
  EXPECT_FALSE(book.is_enabled());
}

TEST_F(Book, EmptyNameKeepsAndEmptyMarkerUnloads) {
  load({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}});
  // An empty name is no request at all, while the marker "<empty>" asks for the book to be
  // unloaded. Both print nothing.
  EXPECT_TRUE(output_of([&] { book.init(""); }).empty());
  EXPECT_TRUE(book.is_enabled());
  EXPECT_TRUE(output_of([&] { book.init("<empty>"); }).empty());
  EXPECT_FALSE(book.is_enabled());
  Game game;
  EXPECT_EQ(book.probe(game.pos), NoMove);
}

TEST_F(Book, MoveConversion) {
  struct Case {
    std::string fen;
    uint16_t pgMove;
    std::string expected;  // UCI text, "(none)" for NoMove
  };
  // Covers castling to either side written as king to rook square, two promotion codes, en passant
  // without any mark of its own, and a pawn move that is not legal.
  const std::vector<Case> cases = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", pg_move(SqE1, SqH1), "e1g1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", pg_move(SqE1, SqA1), "e1c1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", pg_move(SqE8, SqH8), "e8g8"},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", pg_move(SqA7, SqA8, 4), "a7a8q"},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", pg_move(SqA7, SqA8, 1), "a7a8n"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", pg_move(SqE5, SqD6), "e5d6"},
      {StartFEN, pg_move(SqE2, SqE5), "(none)"},
  };
  for (const Case& c : cases) {
    Game game(c.fen);
    const Move m = book.pg_move_to_engine_move(game.pos, c.pgMove);
    EXPECT_EQ(UCI::move(m, false), c.expected) << c.fen;
  }
  // The text form hides how castling is stored. Inside the engine the move also ends on the rook's
  // square, h1, though it prints as e1g1.
  Game castle("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  const Move m = book.pg_move_to_engine_move(castle.pos, pg_move(SqE1, SqH1));
  EXPECT_EQ(kind_of(m), Castling);
  EXPECT_EQ(from_sq(m), SqE1);
  EXPECT_EQ(to_sq(m), SqH1);
}

TEST_F(Book, MoveWithoutLegalCounterpartGivesNoMove) {
  // A pawn cannot go from e2 to e5, so the record is found but matches no legal move.
  load({{StartPolyglotKey, pg_move(SqE2, SqE5), 1}});
  Game game;
  EXPECT_EQ(book.probe(game.pos), NoMove);
}

TEST_F(Book, IllegalPromotionIsReturnedButNeverMade) {
  // A promotion is taken from the book as it stands; the caller finds it is
  // no root move. The draw test must not make it.
  load({{StartPolyglotKey, pg_move(SqA2, SqA8, 4), 5}, {StartPolyglotKey, pg_move(SqE2, SqE4), 1}});
  Game game;
  game.play("g1f3 g8f6 f3g1 f6g8");  // the start position again, drawn by repetition
  // Makes the choice certain: the promotion weighs 5 against 1, so it is the one returned.
  book.set_best_book_move(true);
  const Move m = book.probe(game.pos);
  EXPECT_EQ(m, make<Promotion>(SqA2, SqA8, Queen));
  EXPECT_FALSE(MoveList<LegalMoves>(game.pos).contains(m));
  EXPECT_TRUE(game.pos.pos_is_ok());
}

TEST_F(Book, DrawnPositionAvoidsAMoveThatKeepsTheDraw) {
  // After Nf3 Nf6 Ng1 Ng8 the start position is a repetition; Nf3 again
  // repeats too, so the second record is played.
  load({{StartPolyglotKey, pg_move(SqG1, SqF3), 100}, {StartPolyglotKey, pg_move(SqE2, SqE4), 1}});
  // Without the draw rule the weight of 100 would win here too, so e2e4 in the second game can
  // come only from that rule.
  book.set_best_book_move(true);
  Game fresh;
  EXPECT_EQ(book.probe(fresh.pos), make_move(SqG1, SqF3)) << "not drawn: the heaviest move";
  Game game;
  game.play("g1f3 g8f6 f3g1 f6g8");
  EXPECT_EQ(book.probe(game.pos), make_move(SqE2, SqE4));
}

TEST_F(Book, BookDepthLimitsBookMovesPerGame) {
  // The position after e2e4 e7e5 is in the book as well, so the missing answer below is due to the
  // limit and not to a failed lookup.
  load({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}, {key_after("e2e4 e7e5"), pg_move(SqG1, SqF3), 1}});
  book.set_max_book_moves(1);
  Game game;
  EXPECT_EQ(book.probe(game.pos), make_move(SqE2, SqE4));
  game.play("e2e4 e7e5");
  EXPECT_EQ(book.probe(game.pos), NoMove) << "one book move per game";
  Game next;
  EXPECT_EQ(book.probe(next.pos), make_move(SqE2, SqE4)) << "the start position re-arms the book";
}

TEST_F(Book, FiveMissesLeaveTheBookUntilANewGame) {
  const Key later = key_after("e2e4 e7e5 g1f3 b8c6 f1c4 g8f6");
  load({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}, {later, pg_move(SqD2, SqD3), 1}});
  Game game;
  EXPECT_EQ(book.probe(game.pos), make_move(SqE2, SqE4));
  // The book is probed after each single move, so the five positions on the way count as five
  // misses.
  for (const char* m : {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4"}) {
    game.play(m);
    EXPECT_EQ(book.probe(game.pos), NoMove) << "a miss after " << m;
  }
  game.play("g8f6");
  // Makes sure the position really is in the book, so the next NoMove can only mean that probing
  // has stopped.
  ASSERT_EQ(polyglot_key(game.pos), later);
  EXPECT_EQ(book.probe(game.pos), NoMove) << "out of book after five misses";
  Game next;
  EXPECT_EQ(book.probe(next.pos), make_move(SqE2, SqE4));
}

TEST_F(Book, AskingAboutTheSamePositionAgainReArms) {
  load({{key_after("e2e4"), pg_move(SqE7, SqE5), 1}});
  // With a limit of one move, the second probe would give NoMove if it counted as a further move
  // of the same game.
  book.set_max_book_moves(1);
  Game game;
  game.play("e2e4");
  EXPECT_EQ(book.probe(game.pos), make_move(SqE7, SqE5));
  EXPECT_EQ(book.probe(game.pos), make_move(SqE7, SqE5));
}

TEST_F(Book, WeightedChoiceFollowsTheWeights) {
  // The weights add up to 100, so 20000 draws should give about 200, 1000, 2000, 4000 and 12800.
  const std::vector<uint16_t> weights = {1, 5, 10, 20, 64};
  std::vector<BookRecord> records;
  for (size_t i = 0; i < weights.size(); ++i) records.push_back({StartPolyglotKey, uint16_t(i), weights[i]});
  load(records);
  book.set_random_state(0x9E3779B97F4A7C15ULL);
  const int draws = 20000;
  std::vector<int> counts(weights.size());
  for (int i = 0; i < draws; ++i) {
    ASSERT_EQ(book.find_first_key(StartPolyglotKey), int(weights.size()));
    // The index is a position in the whole book. It can serve as an index into counts because
    // these records are the only ones and start at 0.
    ++counts[size_t(book.random_index())];
  }
  const double total = 100;
  double chi2 = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    const double expected = draws * weights[i] / total;
    chi2 += (counts[i] - expected) * (counts[i] - expected) / expected;
  }
  EXPECT_LT(chi2, 18.47) << "above the 0.1% point of chi-square with 4 degrees of freedom";
}

TEST_F(Book, GarbageBooksNeverCrash) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 30; ++round) {
    std::string bytes;
    const int n = int(rng() % 200);
    // The random part of the bound is drawn again on each pass, so after n whole records the loop
    // ends with a rest of 0 to 15 bytes.
    for (int i = 0; i < n * 16 + int(rng() % 16); ++i) bytes.push_back(char(rng()));
    // Plant records for the probed positions so the move paths are exercised.
    for (int i = 0; i + 1 < n; i += 7) bytes.replace(size_t(i) * 16, 8, be(StartPolyglotKey, 8));
    // The bytes go in unsorted, so the lookup must also end on a book whose keys are out of order.
    load_book(book, file, bytes);
    Game game;
    for (int ply = 0; ply < 6; ++ply) {
      const Move m = book.probe(game.pos);
      ASSERT_TRUE(game.pos.pos_is_ok());
      // NoMove and an illegal promotion both end the game here, as playing either would damage the
      // position.
      if (!MoveList<LegalMoves>(game.pos).contains(m)) break;
      game.play(m);
    }
  }
}

}  // namespace
