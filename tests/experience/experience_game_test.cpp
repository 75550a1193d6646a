// Learning from a game's result: which searches belong to the game, what the
// result was, and how far the stored values move toward it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "book/book_test_support.h"
#include "experience/experience_game.h"
#include "experience/experience_test_support.h"

namespace {

using namespace knowledge_test;
using Experience::BoardResult;
using Experience::GameLine;
using Experience::GameSearch;

// The line a "position" command with these moves gives.
GameLine line_of(const std::string& fen, const std::string& moves) {
  Game game(fen);
  GameLine line;
  line.start(game.pos);
  std::vector<Key> rawKeys{game.pos.key()};
  std::istringstream in(moves);
  for (std::string text; in >> text;) {
    const Move m = UCI::to_move(game.pos, text);
    EXPECT_NE(m, NoMove) << text;
    game.play(m);
    line.extend(m, game.pos);
    rawKeys.push_back(game.pos.key());
  }
  line.close(game.pos, rawKeys);
  return line;
}

// The engine's search after the given moves, playing `move`.
GameSearch search_at(const std::string& fen, const std::string& before, const std::string& move, Value score,
                     Depth depth = 10) {
  Game game(fen);
  game.play(before);
  return {game.pos.hash_key(), game.pos.side_to_move(), UCI::to_move(game.pos, move), score, depth};
}

// The value a move without a stored entry takes, k of the engine's moves
// before its last one, for a result z from its side.
Value moved(Value v, Value z, int k) {
  return v + Value(std::lround(Experience::LastMoveWeight * std::pow(Experience::Discount, k) * (z - v)));
}

const std::string Fools = "f2f3 e7e5 g2g4 d8h4";  // Black mates
const std::string Shuffle = "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8";  // the start position three times
constexpr Value Win = Experience::ResultValue;

TEST(GameResult, SmallGames) {
  const ExperienceData empty;
  struct Case {
    const char* why;
    std::string fen, moves;
    std::vector<GameSearch> searches;
    std::optional<int> result;  // for White
    std::vector<Record> entries;
  };
  const std::string S = StartFEN;
  const GameSearch blackE5 = search_at(S, "f2f3", "e7e5", 20), blackMate = search_at(S, "f2f3 e7e5 g2g4", "d8h4", mate_in(1));
  const GameSearch whiteF3 = search_at(S, "", "f2f3", 10), whiteG4 = search_at(S, "f2f3 e7e5", "g2g4", -50);
  const GameSearch knightOut = search_at(S, "g1f3 g8f6 f3g1 f6g8", "g1f3", 30, 12);
  const GameSearch knightBack = search_at(S, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6", "f3g1", 25, 11);
  const GameSearch e4 = search_at(S, "", "e2e4", 40), e4Lost = search_at(S, "e2e4 e7e5", "d1h5", -450);
  const GameSearch e4Even = search_at(S, "e2e4 e7e5", "d1h5", 30), e5Won = search_at(S, "e2e4", "e7e5", 500);
  const GameSearch shallow = search_at(S, "e2e4 e7e5", "d1h5", -450, 3);
  // A slow loss: the score falls to -450 at the third move and stays below
  // -400, so the discount counts from there; a dip that recovers decides
  // nothing.
  const std::string Slow = "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 d2d3 f8c5";
  const auto slow = [&](Value a, Value b, Value c, Value d) {
    return std::vector<GameSearch>{search_at(S, "", "e2e4", a), search_at(S, "e2e4 e7e5", "g1f3", b),
                                   search_at(S, "e2e4 e7e5 g1f3 b8c6", "f1c4", c),
                                   search_at(S, "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6", "d2d3", d)};
  };
  const auto slowLoss = slow(40, -120, -450, -500), dip = slow(40, -450, -100, -500);
  const auto lost_by = [&](const std::vector<GameSearch>& g, std::vector<int> ks) {
    std::vector<Record> r;
    for (size_t i = 0; i < g.size(); ++i) r.push_back({g[i].key, g[i].move, moved(g[i].score, -Win, ks[i]), 10});
    return r;
  };
  const std::vector<Case> cases = {
      {"won: the engine mates with Black; its mate stays", S, Fools, {blackE5, blackMate}, -1,
       {{blackE5.key, blackE5.move, moved(20, Win, 1), 10}}},
      {"lost: the engine is mated with White", S, Fools, {whiteF3, whiteG4}, -1,
       {{whiteF3.key, whiteF3.move, moved(10, -Win, 1), 10}, {whiteG4.key, whiteG4.move, moved(-50, -Win, 0), 10}}},
      {"drawn by repetition: a repeated position counts once, where it was met last", S, Shuffle,
       {search_at(S, "", "g1f3", 50, 9), search_at(S, "g1f3 g8f6", "f3g1", 45, 9), knightOut, knightBack}, 0,
       {{knightOut.key, knightOut.move, moved(30, 0, 1), 12}, {knightBack.key, knightBack.move, moved(25, 0, 0), 11}}},
      {"adjudicated: the engine's last score decides", S, "e2e4 e7e5", {e4, e4Lost}, -1,
       {{e4.key, e4.move, moved(40, -Win, 1), 10}, {e4Lost.key, e4Lost.move, moved(-450, -Win, 0), 10}}},
      {"adjudicated for Black", S, "e2e4", {e5Won}, -1, {{e5Won.key, e5Won.move, moved(500, Win, 0), 10}}},
      {"a slow loss counts from the move that decided it", S, Slow, slowLoss, -1, lost_by(slowLoss, {2, 1, 0, 0})},
      {"a dip that recovers decides nothing", S, Slow, dip, -1, lost_by(dip, {3, 2, 1, 0})},
      {"an undecided last score counts as a draw", S, "e2e4 e7e5", {e4, e4Even}, 0,
       {{e4.key, e4.move, moved(40, 0, 1), 10}, {e4Even.key, e4Even.move, moved(30, 0, 0), 10}}},
      {"a search too shallow to keep decides but teaches nothing", S, "e2e4 e7e5", {shallow}, -1, {}},
      {"searches off the line (analysis, a ponder miss) are no part of it", S, "d2d4 d7d5",
       {e4, search_at(S, "d2d4", "e7e5", 10)}, std::nullopt, {}},
      {"mated on the board without a search of the engine's", S, Fools, {}, -1, {}},
  };
  for (const Case& c : cases) {
    const GameLine line = line_of(c.fen, c.moves);
    const auto onLine = Experience::searches_on_line(line, c.searches);
    const std::optional<int> result = Experience::game_result(line, onLine);
    EXPECT_EQ(result, c.result) << c.why;
    std::vector<Record> entries;
    if (result)
      for (const ExpEntry& e : Experience::result_entries(onLine, *result, empty))
        entries.push_back({e.key, e.move, e.value, e.depth});
    EXPECT_EQ(entries, c.entries) << c.why;
  }
}

TEST(GameResult, BoardEndsTheGame) {
  struct Case {
    std::string fen, moves;
    BoardResult board;
    Color lastSide;
  };
  const std::vector<Case> cases = {
      {StartFEN, Fools, BoardResult::Mated, White},
      {StartFEN, Shuffle, BoardResult::Drawn, White},
      {StartFEN, "g1f3 g8f6 f3g1 f6g8", BoardResult::Open, White},  // twice is no draw yet
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", BoardResult::Drawn, Black},  // stalemate
      {"4k3/8/8/8/8/8/4P3/R3K3 w - - 99 80", "a1a2", BoardResult::Drawn, Black},  // fifty moves
      {"4k3/8/8/8/8/8/4P3/R3K3 w - - 98 80", "a1a2", BoardResult::Open, Black},
  };
  for (const Case& c : cases) {
    const GameLine line = line_of(c.fen, c.moves);
    EXPECT_EQ(line.board, c.board) << c.fen << " moves " << c.moves;
    EXPECT_EQ(line.lastSide, c.lastSide) << c.fen << " moves " << c.moves;
  }
}

// A stored value moves through a record at its own depth that the loader
// averages with it: loading the file again gives v + w (z - v).
TEST(GameResult, StoredValueMovesThroughTheLoadersAverage) {
  CoreTest::init_tables();
  ScratchDir dir;
  const std::string file = dir.file("stored.exp");
  const GameSearch last = search_at(StartFEN, "e2e4 e7e5", "g1f3", -450, 10);
  const GameSearch proven = search_at(StartFEN, "e2e4", "e7e5", 0, 10);
  const GameSearch beyond = search_at(StartFEN, "", "e2e4", 0, 10);
  const std::vector<Record> stored = {{last.key, last.move, 100, 12},
                                      {proven.key, proven.move, -mate_in(7), 20},
                                      {beyond.key, beyond.move, -900, 14}};
  write_file(file, exp_file(stored));
  ExperienceData store;
  output_of([&] { ASSERT_TRUE(store.load(file, true)); });

  // White lost: the value stored for the last move (100, depth 12) is the
  // one that moves, not the search's; Black's mated line and a value
  // already below the loss stay as they are.
  const auto entries = Experience::result_entries({beyond, proven, last}, -1, store);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, last.key);
  EXPECT_EQ(entries[0].depth, 12);
  EXPECT_EQ(entries[0].value, 100 - (100 + Win));

  std::vector<Record> all = stored;
  all.push_back({entries[0].key, entries[0].move, entries[0].value, entries[0].depth});
  write_file(file, exp_file(all));
  ExperienceData again;
  output_of([&] { ASSERT_TRUE(again.load(file, true)); });
  const auto chain = chain_of(again, last.key);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].value, (100 - Win) / 2) << "halfway from 100 to the loss";
  EXPECT_EQ(chain[0].depth, 12);
}

// The bound a root move takes from the store: its stored value and depth,
// found among the position's other moves; nothing for a move not stored, a
// record too shallow to be saved or a proven value.
TEST(GameResult, LearntValueOfARootMove) {
  CoreTest::init_tables();
  ScratchDir dir;
  const std::string file = dir.file("bounds.exp");
  Game game;
  const Key key = game.pos.hash_key();
  const Move e4 = make_move(SqE2, SqE4), d4 = make_move(SqD2, SqD4), c4 = make_move(SqC2, SqC4);
  const Move nf3 = make_move(SqG1, SqF3), a3 = make_move(SqA2, SqA3);
  write_file(file, exp_file({{key, e4, 30, 12}, {key, d4, -250, 10}, {key, c4, -mate_in(9), 20},
                             {key, nf3, 10, 3}, {key ^ 1, a3, 5, 12}}));
  ExperienceData store;
  output_of([&] { ASSERT_TRUE(store.load(file, true)); });
  struct Case {
    Move move;
    std::optional<Value> value;
    Depth depth;
  };
  for (const Case& c : std::vector<Case>{{e4, 30, 12}, {d4, -250, 10}, {c4, {}, 0}, {nf3, {}, 0}, {a3, {}, 0}}) {
    const auto bound = Experience::learnt_value(store, key, c.move);
    ASSERT_EQ(bound.has_value(), c.value.has_value()) << UCI::move(c.move, false);
    if (!bound) continue;
    EXPECT_EQ(bound->value, *c.value);
    EXPECT_EQ(bound->depth, c.depth);
  }
}

TEST(GameRecord, FollowsOneGameAndForgetsAnother) {
  CoreTest::init_tables();
  Experience::GameRecord record;
  const GameSearch first = search_at(StartFEN, "", "e2e4", 40), pondered = search_at(StartFEN, "e2e4 c7c5", "g1f3", 30);
  const GameSearch second = search_at(StartFEN, "e2e4 e7e5", "g1f3", 35);
  record.follow(line_of(StartFEN, ""));
  record.add(first);
  record.follow(line_of(StartFEN, "e2e4 c7c5"));
  record.add(pondered);                             // a ponder search the opponent's move
  record.follow(line_of(StartFEN, "e2e4 e7e5"));  // then did not follow
  record.add(second);
  std::vector<GameSearch> onLine;
  const GameLine line = record.take(onLine);
  EXPECT_EQ(line.moves.size(), 2u);
  ASSERT_EQ(onLine.size(), 2u);
  EXPECT_EQ(onLine[0].move, first.move);
  EXPECT_EQ(onLine[1].move, second.move);
  record.take(onLine);
  EXPECT_TRUE(onLine.empty()) << "taking starts a new game";

  // A line from another set-up position is another game.
  record.follow(line_of(StartFEN, "e2e4 e7e5"));
  record.add(second);
  record.follow(line_of("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", ""));
  record.follow(line_of(StartFEN, "e2e4 e7e5"));
  record.take(onLine);
  EXPECT_TRUE(onLine.empty());
}

// Learning from results is off by default and in every case where the rest
// of learning is off.
TEST(GameRecord, NothingIsNotedWhenLearningMustNotHappen) {
  CoreTest::init_tables();
  Game game, chess960;
  chess960.pos.set(StartFEN, true, &chess960.states.back(), nullptr);
  ExperienceData store;
  Experience::currentExperience = &store;
  struct Case {
    const char* why;
    const Position* pos;
    bool option, readOnly, limitStrength, withStore, expected;
  };
  const std::vector<Case> cases = {{"learning from results on", &game.pos, true, false, false, true, true},
                                   {"option off", &game.pos, false, false, false, true, false},
                                   {"read only", &game.pos, true, true, false, true, false},
                                   {"limited strength", &game.pos, true, false, true, true, false},
                                   {"Chess960", &chess960.pos, true, false, false, true, false},
                                   {"learning off", &game.pos, true, false, false, false, false}};
  for (const Case& c : cases) {
    Experience::settings.learnFromResults = c.option;
    Experience::settings.readOnly = c.readOnly;
    Experience::currentExperience = c.withStore ? &store : nullptr;
    EXPECT_EQ(Experience::learns_from_results(*c.pos, c.limitStrength), c.expected) << c.why;
  }

  // A game ended read only, or with the option off, writes nothing.
  ScratchDir dir;
  const std::string file = dir.file("untouched.exp");
  for (const bool readOnly : {true, false}) {
    ExperienceData untouched;
    output_of([&] { untouched.load(file, true); });
    Experience::currentExperience = &untouched;
    Experience::settings.learnFromResults = readOnly;
    Experience::settings.readOnly = readOnly;
    Experience::currentGame.follow(line_of(StartFEN, Fools));
    Experience::currentGame.add(search_at(StartFEN, "", "f2f3", 10));
    untouched.add_pv_experience(game.pos.hash_key(), make_move(SqF2, SqF3), 10, 10);
    output_of([] { Experience::end_game(); });
    EXPECT_FALSE(readable(file)) << (readOnly ? "read only" : "option off");
  }
  Experience::settings.learnFromResults = false;
  Experience::settings.readOnly = false;
  Experience::currentExperience = nullptr;
}

}  // namespace
