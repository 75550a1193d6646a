// The experience book: remembered root moves judged by their remembered
// continuations, filtered, ranked and announced.
#include <gtest/gtest.h>

#include <set>

#include "book/book_test_support.h"
#include "experience/experience_learning.h"
#include "experience/experience_test_support.h"

namespace {

using namespace knowledge_test;

// A current store loaded from records, released with the fixture.
class ExperienceBook : public ::testing::Test {
 protected:
  void SetUp() override { CoreTest::init_tables(); }
  // Releasing the store and clearing the pointer lets the next test begin without one, which the
  // test of probing without a store depends on.
  ~ExperienceBook() override {
    delete Experience::currentExperience;
    Experience::currentExperience = nullptr;
  }
  // Writes the records to the scratch file and replaces the global store with a fresh one loaded
  // from it. A test may call it repeatedly; each call discards what the previous one loaded.
  void use(const std::vector<Record>& records) {
    write_file(file, exp_file(records));
    delete Experience::currentExperience;
    Experience::currentExperience = new ExperienceData();
    output_of([&] { ASSERT_TRUE(Experience::currentExperience->load(file, true)); });
  }
  // Gives the key under which a record for the position after these moves must be stored.
  static Key key_after(const std::string& fen, const std::string& moves) {
    Game g(fen);
    g.play(moves);
    return g.pos.hash_key();
  }
  // Move text is read against a position, so the caller must name the one in which the move is
  // played.
  static int mv(const std::string& fen, const std::string& text) {
    Game g(fen);
    return UCI::to_move(g.pos, text);
  }
  ScratchDir dir;
  // Must stay declared after dir, because members are initialised in order and this path comes
  // from it.
  const std::string file = dir.file("book.exp");
};

TEST_F(ExperienceBook, MovesWithoutContinuationAreRankedByTheirOwnValues) {
  use({{StartPositionKey, mv(StartFEN, "e2e4"), 30, 20}, {StartPositionKey, mv(StartFEN, "d2d4"), 10, 20}});
  Game game;
  const auto candidates = Experience::book_candidates(game.pos, *Experience::currentExperience);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].lineValue, 30);
  EXPECT_EQ(candidates[0].quality, 680);
  EXPECT_EQ(candidates[1].lineValue, 10);
  EXPECT_EQ(candidates[1].quality, 280);

  // With true the probe plays the best-ranked candidate. It announces the candidates from worst to
  // best, so the move played comes last. The scores are in centipawns, cut to whole numbers: 30 *
  // 100 / 208 gives 14 and 10 * 100 / 208 gives 4.
  Move played = NoMove;
  const auto lines = output_of([&] { played = Experience::probe_book(game.pos, true, 16); });
  EXPECT_EQ(played, make_move(SqE2, SqE4));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "info depth 20 seldepth 20 multipv 1 score cp 4 nodes 0 nps 0 tbhits 0 time 0 pv d2d4",
                       "info depth 20 seldepth 20 multipv 1 score cp 14 nodes 0 nps 0 tbhits 0 time 0 pv e2e4"}));
  // Judging a line must leave the caller's position as it was.
  EXPECT_EQ(game.pos.fen(), StartFEN);
}

TEST_F(ExperienceBook, ContinuationFarBelowTheMovesValueIsDropped) {
  // The reply is stored from Black's view: weights 10 (depth 10, ply 1) and
  // 10 (depth 5, ply 2) average 100 and minus the reply's value.
  const std::string afterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  struct Case {
    int replyValue;
    Value lineValue;
    bool kept;
  };
  // A reply of 0 gives (10 * 100 + 10 * 0) / 20 = 50, half the move's own 100, and the move is
  // dropped. A reply of -18 counts as +18 for White: (1000 + 180) / 20 = 59, which is still kept.
  for (const Case& c : {Case{0, 50, false}, Case{-18, 59, true}}) {
    use({{StartPositionKey, mv(StartFEN, "e2e4"), 100, 10},
         {key_after(StartFEN, "e2e4"), mv(afterE4, "e7e5"), c.replyValue, 5}});
    Game game;
    const auto candidates = Experience::book_candidates(game.pos, *Experience::currentExperience);
    ASSERT_EQ(candidates.size(), c.kept ? 1u : 0u) << c.replyValue;
    if (c.kept) {
      EXPECT_EQ(candidates[0].lineValue, c.lineValue);
    }
    Move played = NoMove;
    // When the only candidate has been dropped, the probe must answer NoMove and not fall back on
    // it.
    output_of([&] { played = Experience::probe_book(game.pos, true, 16); });
    EXPECT_EQ(played, c.kept ? make_move(SqE2, SqE4) : NoMove);
  }
}

TEST_F(ExperienceBook, ContinuationFollowsTheBestMoveOfEachPositionUpToEightPlies) {
  // A line of nine stored plies: only eight are followed, each later one
  // weighing more; the shallow entry of another move is never followed.
  const std::vector<std::string> line = {"g1f3", "g8f6", "b1c3", "b8c6", "e2e4", "e7e5", "d2d4", "d7d5", "c1g5"};
  std::vector<Record> records;
  Game game;
  for (size_t i = 0; i < line.size(); ++i) {
    const Move m = UCI::to_move(game.pos, line[i]);
    // Each record is keyed by the position before its move, so the key has to be taken before the
    // move is played. Values run from 10 to 18 at equal depth, so the weights differ by ply alone.
    records.push_back({game.pos.hash_key(), m, 10 + int(i), 8});
    game.play(m);
  }
  use(records);
  Game root;
  const auto candidates = Experience::book_candidates(root.pos, *Experience::currentExperience);
  ASSERT_EQ(candidates.size(), 1u);
  int64_t weighted = 0, weights = 0;
  // Weights are depth times ply number, and the sign alternates because each value is from its
  // mover's view. The sums are -576 over 288, so the line is worth -2; following the ninth ply too
  // would give +2, so the limit of eight shows in the result.
  for (int ply = 0; ply < 8; ++ply) {
    const int w = 8 * (ply + 1);
    weights += w;
    weighted += (ply % 2 == 0 ? 1 : -1) * w * (10 + ply);
  }
  EXPECT_EQ(candidates[0].lineValue, Value(weighted / weights));
  EXPECT_EQ(root.pos.fen(), StartFEN);
}

TEST_F(ExperienceBook, MoveThatRepeatsThePositionIsNoCandidate) {
  Game game;
  // Playing f6g8 now would bring back the position after e2e4 e7e5. The record is otherwise
  // usable, so the repetition alone has to rule it out.
  game.play("e2e4 e7e5 g1f3 g8f6 f3g1");
  use({{game.pos.hash_key(), UCI::to_move(game.pos, "f6g8"), 20, 10}});
  EXPECT_TRUE(Experience::book_candidates(game.pos, *Experience::currentExperience).empty());
  Move played = NoMove;
  EXPECT_TRUE(output_of([&] { played = Experience::probe_book(game.pos, true, 16); }).empty());
  EXPECT_EQ(played, NoMove);
}

TEST_F(ExperienceBook, ConsultedBeforeTheMoveLimitOnly) {
  const std::string ply31 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 16";
  const std::string ply32 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 17";
  Game at31(ply31), at32(ply32);
  // Full move 16 with Black to move is 2 * 15 + 1 = 31 plies, and move 17 with White to move is 2
  // * 16 = 32. A limit of 16 moves covers plies below 32, so the second position is answered only
  // once the limit is 17.
  ASSERT_EQ(at31.pos.game_ply(), 31);
  ASSERT_EQ(at32.pos.game_ply(), 32);
  use({{at31.pos.hash_key(), mv(ply31, "e7e5"), 5, 10}, {at32.pos.hash_key(), mv(ply32, "g1f3"), 5, 10}});
  output_of([&] {
    EXPECT_EQ(Experience::probe_book(at31.pos, true, 16), make_move(SqE7, SqE5));
    EXPECT_EQ(Experience::probe_book(at32.pos, true, 16), NoMove);
    EXPECT_EQ(Experience::probe_book(at32.pos, true, 17), make_move(SqG1, SqF3));
  });
}

TEST_F(ExperienceBook, RandomChoiceIsOneOfTheTwoBest) {
  // Three candidates of equal depth, so their values alone set the order and c2c4 comes third.
  use({{StartPositionKey, mv(StartFEN, "e2e4"), 30, 20},
       {StartPositionKey, mv(StartFEN, "d2d4"), 20, 20},
       {StartPositionKey, mv(StartFEN, "c2c4"), 10, 20}});
  std::set<Move> seen;
  // Fifty draws make it likely that a wrongly admitted third move would show up. The test doesn't
  // ask for both of the best two to appear.
  for (int i = 0; i < 50; ++i) {
    Game game;
    output_of([&] { seen.insert(Experience::probe_book(game.pos, false, 16)); });
  }
  for (Move m : seen) EXPECT_TRUE(m == make_move(SqE2, SqE4) || m == make_move(SqD2, SqD4)) << UCI::move(m, false);
}

TEST_F(ExperienceBook, StoredMovesThatAreNotLegalAreSkipped) {
  // The impossible e2e5 and the null move have higher values and greater depth than d2d4, so they
  // would win the ranking if they weren't filtered out first.
  use({{StartPositionKey, make_move(SqE2, SqE5), 300, 30}, {StartPositionKey, 0, 200, 30},
       {StartPositionKey, mv(StartFEN, "d2d4"), 10, 20}});
  Game game;
  Move played = NoMove;
  output_of([&] { played = Experience::probe_book(game.pos, true, 16); });
  EXPECT_EQ(played, make_move(SqD2, SqD4));
  EXPECT_TRUE(game.pos.pos_is_ok());
}

TEST_F(ExperienceBook, NothingWithoutAStoreOrWithExperienceOff) {
  Game game;
  // No store has been loaded at this point, so the global pointer is null and the probe must cope
  // with that.
  EXPECT_EQ(Experience::probe_book(game.pos, true, 16), NoMove);
  use({{StartPositionKey, mv(StartFEN, "e2e4"), 30, 20}});
  // The switch is global, so it has to be turned on again for the tests that follow.
  Experience::experienceEnabled = false;
  EXPECT_EQ(Experience::probe_book(game.pos, true, 16), NoMove);
  Experience::experienceEnabled = true;
}

}  // namespace
