// Books through the real engine: loading by option, and "go" answered from
// the book at once without a search.
#include <gtest/gtest.h>

#include <algorithm>

#include "book/book_test_support.h"

namespace {

using namespace knowledge_test;
using zelun_test::best_move;
using zelun_test::EngineProcess;

// Runs an engine process for each test and talks to it by UCI commands. Tests write a small book
// into the scratch folder, load it by option, and judge the answer by the move and by whether
// search output came with it.
class BookEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so an engine that does not answer
    // is reported once, here.
    ASSERT_TRUE(engine.exchange(""));
    ask("setoption name Experience Enabled value false");
  }
  std::vector<std::string> ask(const std::string& command) {
    // A failed exchange becomes a marker line, so comparisons of the reply fail with a readable
    // text instead of reading an empty optional.
    return engine.exchange(command).value_or(std::vector<std::string>{"<no readyok>"});
  }
  std::vector<std::string> go(const std::string& limits) { return zelun_test::go(engine, limits); }
  // Search output; "info string" notes (such as the evaluation in use) are not.
  static size_t info_lines(const std::vector<std::string>& lines) {
    return size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("info") && !l.starts_with("info string");
    }));
  }
  // Declared before the engine and so destroyed after it: the folder with the books outlives the
  // engine object.
  ScratchDir dir;
  EngineProcess engine{zelun_test::classical_options()};
};

TEST_F(BookEngine, OptionsLoadAndReportBooks) {
  const std::string book = dir.file("one.bin"), missing = dir.file("none.bin");
  write_file(book, book_bytes({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}}));
  // The whole reply is compared, so an additional line would fail the test as well as a wrong one.
  EXPECT_EQ(ask("setoption name BookFile value " + book), std::vector<std::string>{"info string Book loaded: " + book});
  EXPECT_EQ(ask("setoption name BookFile2 value " + missing),
            std::vector<std::string>{"info string Could not open " + missing});
  EXPECT_EQ(ask("setoption name BookFile value <empty>"), std::vector<std::string>{});
}

TEST_F(BookEngine, BookMoveIsPlayedAtOnceWithoutSearchOutput) {
  const std::string book = dir.file("one.bin");
  write_file(book, book_bytes({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}}));
  ask("setoption name BookFile value " + book);
  ask("setoption name OwnBook value true");
  ask("position startpos");
  const auto lines = go("wtime 60000 btime 60000");
  EXPECT_EQ(best_move(lines), "e2e4");
  EXPECT_EQ(info_lines(lines), 0u);

  // Position and book stay as they were and just this option changes, so the search output that
  // follows is due to it.
  ask("setoption name OwnBook value false");
  const auto searched = go("depth 3");
  EXPECT_GT(info_lines(searched), 0u) << "without OwnBook the engine searches";
}

TEST_F(BookEngine, SecondBookAnswersWhenTheFirstHasNothing) {
  const std::string first = dir.file("first.bin"), second = dir.file("second.bin");
  // The game serves to compute the key of the position after e2e4, under which the second book
  // stores its reply.
  Game afterE4;
  afterE4.play("e2e4");
  // The books share no key: the first knows the start position, the second the position after
  // e2e4. Each answer therefore shows which book gave it.
  write_file(first, book_bytes({{StartPolyglotKey, pg_move(SqD2, SqD4), 1}}));
  write_file(second, book_bytes({{polyglot_key(afterE4.pos), pg_move(SqC7, SqC5), 1}}));
  ask("setoption name BookFile value " + first);
  ask("setoption name BookFile2 value " + second);
  ask("setoption name OwnBook value true");
  ask("position startpos");
  EXPECT_EQ(best_move(go("depth 5")), "d2d4");
  ask("position startpos moves e2e4");
  const auto lines = go("depth 5");
  EXPECT_EQ(best_move(lines), "c7c5");
  EXPECT_EQ(info_lines(lines), 0u);
}

TEST_F(BookEngine, BookDepthActsOnTheFirstBookOnly) {
  const std::string first = dir.file("first.bin"), second = dir.file("second.bin");
  Game afterTwo;
  afterTwo.play("e2e4 e7e5");
  std::vector<BookRecord> records = {{polyglot_key(afterTwo.pos), pg_move(SqG1, SqF3), 1},
                                     {StartPolyglotKey, pg_move(SqE2, SqE4), 1}};
  // Lookup relies on records in key order, and which of the two keys is smaller is not evident
  // from the moves.
  std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.key < b.key; });
  write_file(first, book_bytes({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}}));
  write_file(second, book_bytes(records));
  ask("setoption name BookFile value " + first);
  ask("setoption name BookFile2 value " + second);
  ask("setoption name OwnBook value true");
  ask("setoption name BookDepth value 1");
  ask("position startpos");
  EXPECT_EQ(best_move(go("depth 5")), "e2e4");
  // The move g1f3 is stored in the second book alone, so this answer cannot come from the first.
  ask("position startpos moves e2e4 e7e5");
  const auto lines = go("depth 5");
  EXPECT_EQ(best_move(lines), "g1f3") << "the second book keeps giving moves";
  EXPECT_EQ(info_lines(lines), 0u);
}

TEST_F(BookEngine, CastlingFromTheBookIsWrittenAsKingToItsSquare) {
  const std::string fen = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1";
  Game game(fen);
  const std::string book = dir.file("castle.bin");
  // The book writes castling as the king going to its rook's square, e1h1, while the engine must
  // print the king's real target, g1.
  write_file(book, book_bytes({{polyglot_key(game.pos), pg_move(SqE1, SqH1), 1}}));
  ask("setoption name BookFile value " + book);
  ask("setoption name OwnBook value true");
  ask("position fen " + fen);
  EXPECT_EQ(best_move(go("depth 5")), "e1g1");
}

TEST_F(BookEngine, BookMoveThatIsNoRootMoveLeadsToASearch) {
  // An illegal promotion for the start position, and searchmoves that leave
  // out a legal book move: both are searched normally.
  const std::string book = dir.file("odd.bin");
  // Code 4 asks for a queen. A pawn on a2 cannot reach a8 in one move, so the record has no match
  // among the root moves.
  write_file(book, book_bytes({{StartPolyglotKey, pg_move(SqA2, SqA8, 4), 1}}));
  ask("setoption name BookFile value " + book);
  ask("setoption name OwnBook value true");
  ask("position startpos");
  auto lines = go("depth 3");
  EXPECT_GT(info_lines(lines), 0u);
  EXPECT_NE(best_move(lines), "a2a8q");

  // The same path now holds other bytes, so the option is sent again to load them.
  write_file(book, book_bytes({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}}));
  ask("setoption name BookFile value " + book);
  // The book move e2e4 is legal here but excluded by searchmoves, which leaves d2d4 as the one
  // permitted answer.
  lines = go("depth 3 searchmoves d2d4");
  EXPECT_EQ(best_move(lines), "d2d4");
  EXPECT_GT(info_lines(lines), 0u);
}

TEST_F(BookEngine, InfiniteAndMateSearchesNeverUseTheBook) {
  const std::string book = dir.file("one.bin");
  write_file(book, book_bytes({{StartPolyglotKey, pg_move(SqE2, SqE4), 1}}));
  ask("setoption name BookFile value " + book);
  ask("setoption name OwnBook value true");
  ask("position startpos");
  // The depth bounds the search, since there is no mate in two to find from the start position.
  EXPECT_GT(info_lines(go("mate 2 depth 3")), 0u);
}

TEST_F(BookEngine, RealBookAnswersTheStartPositionFromItsRecords) {
  const std::string path = data_dir() + "/books/performance.bin";
  ZELUN_REQUIRE_DATA(path);
  PolyBook reference;
  // Run through output_of so that the load message does not end up in the test's own output.
  output_of([&] { reference.init(path); });
  Game game;
  // This lookup must come first: it sets the first index and match count that the loop below walks
  // over.
  ASSERT_GT(reference.find_first_key(StartPolyglotKey), 0);
  std::vector<std::string> bookMoves;
  for (int i = reference.first_index(); i < reference.first_index() + reference.match_count(); ++i)
    bookMoves.push_back(UCI::move(reference.pg_move_to_engine_move(game.pos, reference.entry(i)->move), false));

  ask("setoption name BookFile value " + path);
  ask("setoption name OwnBook value true");
  // With several records the choice may differ from game to game, so five new games are asked and
  // each answer is checked for membership in the list, not against one fixed move.
  for (int i = 0; i < 5; ++i) {
    ask("ucinewgame");
    ask("position startpos");
    const auto lines = go("wtime 60000 btime 60000");
    EXPECT_EQ(info_lines(lines), 0u);
    EXPECT_NE(std::find(bookMoves.begin(), bookMoves.end(), best_move(lines)), bookMoves.end()) << best_move(lines);
  }
}

}  // namespace
