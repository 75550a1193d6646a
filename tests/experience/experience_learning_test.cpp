// Learning from finished searches and the rule that ends it for a game.
#include <gtest/gtest.h>

#include "book/book_test_support.h"
#include "experience/experience_learning.h"
#include "experience/experience_test_support.h"

namespace {

using namespace knowledge_test;
using Experience::ThreadOutcome;

const Move E2E4 = make_move(SqE2, SqE4), D2D4 = make_move(SqD2, SqD4), G1F3 = make_move(SqG1, SqF3);

class Learning : public ::testing::Test {
 protected:
  // Each test gets an empty store that has loaded no file, and learning switched on. The pause
  // flag is global and a decided game sets it, so it is cleared both here and at the end.
  void SetUp() override {
    CoreTest::init_tables();
    Experience::currentExperience = new ExperienceData();
    Experience::learningPaused = false;
  }
  ~Learning() override {
    delete Experience::currentExperience;
    Experience::currentExperience = nullptr;
    Experience::learningPaused = false;
  }
  // Copies the entries into plain records so that whole lists can be compared with ==, order
  // included.
  static std::vector<Record> entries(const std::vector<std::unique_ptr<ExpEntry>>& list) {
    std::vector<Record> out;
    for (const auto& e : list) out.push_back({e->key, e->move, e->value, e->depth});
    return out;
  }
  // Goes through the global pointer at every call, so it stays right when a test replaces the
  // store.
  const ExperienceData& store() const { return *Experience::currentExperience; }
};

TEST_F(Learning, BestThreadGivesThePvEntryOthersTheirDeepestPreferences) {
  Game game;
  game.play("e2e4 e7e5 g1f3 b8c6");  // the middle of a game: not decided
  const Key key = game.pos.hash_key();
  // Each outcome is move, value, depth, and index 1 is the best thread. For d2d4 the two results
  // at depth 9 average (20 + 40) / 2 = 30, and the 99 at depth 7 is ignored as shallower. The
  // other e2e4, though deeper at 12, adds nothing because that move is already the PV entry.
  const std::vector<ThreadOutcome> outcomes = {{D2D4, 20, 9}, {E2E4, 30, 10}, {D2D4, 40, 9}, {G1F3, 5, 8},
                                               {G1F3, 7, 10}, {E2E4, 1, 12}, {D2D4, 99, 7}};
  Experience::learn(game.pos, outcomes, 1, false, false);
  EXPECT_EQ(entries(store().new_pv_entries()), (std::vector<Record>{{key, E2E4, 30, 10}}));
  // In ascending order of move: g1f3 (its depth-10 result), then d2d4 (the
  // average of its two depth-9 results).
  EXPECT_EQ(entries(store().new_multipv_entries()), (std::vector<Record>{{key, G1F3, 7, 10}, {key, D2D4, 30, 9}}));
  EXPECT_FALSE(Experience::learningPaused);
}

TEST_F(Learning, KeyIsAdjustedForTheFiftyMoveCounter) {
  Game game("4k3/8/8/8/8/8/4P3/R3K3 w Q - 40 60");
  // Makes sure that the counter of 40 really separates the two keys; if they were equal, the check
  // below would prove nothing.
  ASSERT_NE(game.pos.hash_key(), game.pos.key());
  Experience::learn(game.pos, {{E2E4, 30, 10}}, 0, false, false);
  ASSERT_EQ(store().new_pv_entries().size(), 1u);
  EXPECT_EQ(store().new_pv_entries()[0]->key, game.pos.hash_key());
}

TEST_F(Learning, NothingIsCollectedWhenLearningMustNotHappen) {
  Game game;
  Game chess960;
  // The same start position, set up again with the Chess960 flag on.
  chess960.pos.set(StartFEN, true, &chess960.states.back(), nullptr);
  struct Case {
    const char* why;
    const Position* pos;
    Depth depth;
    bool readOnly, limitStrength, paused;
  };
  // Each case departs from a search that would teach in just one respect, so a failure names the
  // rule that broke.
  const std::vector<Case> cases = {{"depth 3", &game.pos, 3, false, false, false},
                                   {"read only", &game.pos, 10, true, false, false},
                                   {"weakened play", &game.pos, 10, false, true, false},
                                   {"paused", &game.pos, 10, false, false, true},
                                   {"Chess960", &chess960.pos, 10, false, false, false}};
  for (const Case& c : cases) {
    Experience::learningPaused = c.paused;
    // Two different moves are given, so an entry of either kind, PV or MultiPV, would be noticed.
    Experience::learn(*c.pos, {{E2E4, 30, c.depth}, {D2D4, 20, c.depth}}, 0, c.readOnly, c.limitStrength);
    // The store is shared by all the cases, so an entry let in by one of them makes the later ones
    // fail too; the first failure is the one to look at.
    EXPECT_FALSE(store().has_new_entries()) << c.why;
  }
}

TEST_F(Learning, DecidedGameSavesAndPauses) {
  ScratchDir dir;
  const std::string file = dir.file("learn.exp");
  delete Experience::currentExperience;
  // The fixture's store has no file behind it. This one is pointed at a path by loading it, and
  // although nothing is there yet, the save triggered by learn goes to that path.
  Experience::currentExperience = new ExperienceData();
  output_of([&] { Experience::currentExperience->load(file, true); });
  Game game("4k3/8/8/8/8/8/4P3/4K3 w - - 0 40");  // three pieces
  // King, pawn and king are few enough to decide the game, so learn must collect the entry first,
  // then save it and pause.
  const auto lines = output_of([&] { Experience::learn(game.pos, {{E2E4, 30, 10}}, 0, false, false); });
  EXPECT_EQ(lines, std::vector<std::string>{"info string Saved 1 PV and 0 MultiPV entries to experience file: " + file});
  EXPECT_TRUE(Experience::learningPaused);
  EXPECT_EQ(records_of(read_file(file)), (std::vector<Record>{{game.pos.hash_key(), E2E4, 30, 10}}));

  // A deeper result for the same move would be collected if learning weren't paused.
  Experience::learn(game.pos, {{E2E4, 35, 12}}, 0, false, false);
  EXPECT_FALSE(store().has_new_entries()) << "paused for the rest of the game";
}

TEST(GameDecided, FollowsPlyScoreAndMaterial) {
  CoreTest::init_tables();
  const std::string full = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 ";
  const std::string eight = "4k3/pppp4/8/8/8/8/PPP5/4K3 w - - 0 ";  // kings and pawns: 9 pieces
  // One pawn fewer than the line above crosses the limit: eight pieces decide the game whatever
  // the value, even 0 or NoValue, while nine with a value of 0 do not.
  const std::string fewer = "4k3/ppp5/8/8/8/8/PPP5/4K3 w - - 0 ";   // 8 pieces
  // The cases sit on both sides of each limit. A value of 520 leaves the full board undecided and
  // 521 of either sign decides it. NoValue decides it at ply 202 but not at ply 200. A value of 40
  // decides it at ply 122 but not at ply 120. At ply 122 a value of -60 decides it and 60 doesn't.
  struct Case {
    std::string fen;
    Value v;
    bool decided;
  };
  // Full-move numbers: 61 is ply 120, 62 is ply 122; 101 is ply 200, 102 ply 202.
  const std::vector<Case> cases = {
      {full + "1", 0, false},      {full + "102", NoValue, true}, {full + "101", NoValue, false},
      {full + "1", NoValue, false}, {fewer + "1", NoValue, true},  {full + "1", 521, true},
      {full + "1", -521, true},    {full + "1", 520, false},      {full + "1", 52, false},
      {fewer + "1", 52, true},     {full + "62", 40, true},       {full + "61", 40, false},
      {full + "62", 60, false},    {fewer + "62", 60, true},      {eight + "1", 0, false},
      {fewer + "1", 0, true},      {full + "62", -60, true},
  };
  for (const Case& c : cases) {
    Game game(c.fen);
    EXPECT_EQ(Utility::is_game_decided(game.pos, c.v), c.decided) << c.fen << " value " << c.v;
  }
}

}  // namespace
