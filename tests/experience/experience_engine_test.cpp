// Learning through the real engine: searches feed the file, later engines
// play what was learned, and learning pauses once a game is decided.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "book/book_test_support.h"
#include "experience/experience_game.h"
#include "experience/experience_test_support.h"

namespace {

using namespace knowledge_test;
using zelun_test::best_move;
using zelun_test::EngineProcess;
using zelun_test::go;

class ExperienceEngine : public ::testing::Test {
 protected:
  // An engine learning into the scratch file.
  std::unique_ptr<EngineProcess> start(const std::vector<std::string>& options = {}) {
    // The file option goes first, so the engine is already bound to the scratch file when the
    // test's own options arrive.
    auto engine = std::make_unique<EngineProcess>(zelun_test::classical_options());
    ask(*engine, "setoption name Experience File value " + file);
    for (const auto& o : options) ask(*engine, "setoption name " + o);
    return engine;
  }
  static std::vector<std::string> ask(EngineProcess& engine, const std::string& command) {
    // An engine that stops answering yields one odd line instead of nothing, so a check for empty
    // output fails rather than passing by accident.
    return engine.exchange(command).value_or(std::vector<std::string>{"<no readyok>"});
  }
  // The engine saves what it has learned on quitting, so the tests read the file only after this
  // has seen it exit.
  static void finish(EngineProcess& engine) {
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
  }
  static size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }
  ScratchDir dir;
  // Initialised from dir, so it must stay declared after it.
  const std::string file = dir.file("learned.exp");
};

TEST_F(ExperienceEngine, SelfPlayGrowsTheFileAndALaterEnginePlaysWhatItLearned) {
  constexpr int Plies = 6, Depth = 6;
  auto engine = start();
  ask(*engine, "ucinewgame");
  std::string moves;
  Game game;
  std::vector<Record> expected;
  // The engine plays both sides. Before each move the expected key is taken from a game kept in
  // step with the engine, then the move is played there too.
  for (int ply = 0; ply < Plies; ++ply) {
    ask(*engine, "position startpos moves" + moves);
    const std::string best = best_move(go(*engine, "depth " + std::to_string(Depth)));
    const Move m = UCI::to_move(game.pos, best);
    ASSERT_NE(m, NoMove) << best;
    // The 0 is only a filler: key, move and depth are compared below, the value isn't.
    expected.push_back({game.pos.hash_key(), m, 0, Depth});
    game.play(m);
    moves += " " + best;
  }
  finish(*engine);

  const std::string bytes = read_file(file);
  ASSERT_EQ(bytes.substr(0, 5), "Zelun");
  // Five bytes of signature are followed by records of 24 bytes, so six searches make 5 + 6 * 24 =
  // 149 bytes.
  ASSERT_EQ((bytes.size() - 5) % 24, 0u);
  const auto records = records_of(bytes);
  // One thread leaves only the PV entry; other threads could add MultiPV entries. It is an ASSERT
  // because the loop below indexes both lists.
  ASSERT_EQ(records.size(), expected.size()) << "one entry per search with one thread";
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].key, expected[i].key) << i;
    EXPECT_EQ(records[i].move, expected[i].move) << i;
    EXPECT_EQ(records[i].depth, Depth) << i;
  }

  // A second engine knows the last position: its remembered move has no
  // continuation in the file, so it is played as it stands.
  auto second = start({"Experience Book value true"});
  // Cuts the sixth move off, which leaves the position of the last search, the one the last record
  // belongs to.
  const std::string last = moves.substr(0, moves.rfind(' '));
  ask(*second, "position startpos moves" + last);
  const auto lines = go(*second, "depth 12");
  Game lastGame;
  lastGame.play(last);
  EXPECT_EQ(best_move(lines), UCI::move(Move(records.back().move), false));
  ASSERT_GE(lines.size(), 2u);
  // The line just before bestmove must be the book's announcement: zero nodes means that no search
  // ran in spite of the requested depth.
  EXPECT_TRUE(lines[lines.size() - 2].find(" nodes 0 nps 0 tbhits 0 time 0 pv ") != std::string::npos)
      << lines[lines.size() - 2];
  finish(*second);
  EXPECT_EQ(read_file(file), bytes) << "a book answer teaches nothing";
}

TEST_F(ExperienceEngine, DecidedGamePausesLearningUntilANewGame) {
  const std::string endgame = "8/8/4k3/8/8/4K3/4P3/8 w - - 0 1";  // three pieces: decided
  auto engine = start();
  ask(*engine, "position fen " + endgame);
  auto lines = go(*engine, "depth 6");
  EXPECT_EQ(count_prefix(lines, "info string Saved 1 PV and 0 MultiPV entries"), 1u) << "saved at once";
  // The same game goes on, so the pause set by the first search must still hold and nothing may be
  // saved.
  ask(*engine, "position fen " + endgame + " moves e3d3");
  lines = go(*engine, "depth 6");
  EXPECT_EQ(count_prefix(lines, "info string Saved"), 0u);

  ask(*engine, "ucinewgame");
  ask(*engine, "position fen " + endgame);
  lines = go(*engine, "depth 6");
  EXPECT_EQ(count_prefix(lines, "info string Saved 1 PV"), 1u) << "ucinewgame resumes learning";

  // The search before this one paused learning again. The position after e2e4 doesn't lift the
  // pause, but the plain start position does, without ucinewgame.
  ask(*engine, "position startpos moves e2e4");
  go(*engine, "depth 5");
  ask(*engine, "position startpos");
  go(*engine, "depth 5");
  finish(*engine);
  // Two saves of the endgame and one entry for the start position, written on quitting.
  EXPECT_EQ(records_of(read_file(file)).size(), 3u) << "paused after e2e4, resumed by the start position";
}

TEST_F(ExperienceEngine, FileOptionReloadsOnlyAnotherFileAndSavesFirst) {
  // A file holding no records still loads, so naming it a second time can be seen to print
  // nothing.
  write_file(file, exp_file({}));
  auto engine = start();
  EXPECT_TRUE(ask(*engine, "setoption name Experience File value " + file).empty()) << "already loaded";
  ask(*engine, "position startpos");
  go(*engine, "depth 5");
  const std::string other = dir.file("other.exp");
  // The order matters: the pending entry must go to the old file before the switch, or it would be
  // lost or end up in the wrong one. The new file doesn't exist yet, hence the second message.
  const auto lines = ask(*engine, "setoption name Experience File value " + other);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "info string Saved 1 PV and 0 MultiPV entries to experience file: " + file);
  EXPECT_EQ(lines[1], "info string Could not open experience file: " + other);
  finish(*engine);
  // The entry was written at the switch, and quitting must not write it here again.
  EXPECT_EQ(records_of(read_file(file)).size(), 1u);
}

TEST_F(ExperienceEngine, BenchNeitherReadsNorTeachesTheStore) {
  // Deep remembered results for the first bench position would change the
  // search if the store were read.
  Game game;
  const std::string stored = exp_file({{StartPositionKey, UCI::to_move(game.pos, "a2a3"), 900, 40},
                                       {StartPositionKey, UCI::to_move(game.pos, "h2h4"), 800, 40}});
  write_file(file, stored);
  // Runs the same short bench in a fresh engine and returns the line with the node count, so that
  // only the given setting differs between the two runs.
  auto nodes_of = [&](const std::string& setting) {
    zelun_test::EngineOptions options;
    options.mergeStderr = true;
    EngineProcess engine(options);
    ask(engine, "setoption name Experience File value " + file);
    ask(engine, "setoption name " + setting);
    engine.send("bench 16 1 5 default depth classical");
    const auto line = engine.wait_for("Nodes searched");
    finish(engine);
    return line.value_or("none");
  };
  const std::string with = nodes_of("Experience Enabled value true");
  const std::string without = nodes_of("Experience Enabled value false");
  // Without this, two runs that both failed would each give "none" and compare as equal.
  EXPECT_NE(with, "none");
  EXPECT_EQ(with, without);
  // Unchanged bytes show that the bench added no records either.
  EXPECT_EQ(read_file(file), stored);
}

TEST_F(ExperienceEngine, EnginesSharingTheFileKeepEachOthersRecords) {
  const std::vector<std::string> openings = {"e2e4", "d2d4", "c2c4", "g1f3", "b1c3", "e2e3"};
  std::vector<std::unique_ptr<EngineProcess>> engines;
  for (const std::string& first : openings) {
    engines.push_back(start());
    // Both replies are legal after any of the six first moves. Each engine thus searches three
    // positions, and all of them together leave 6 * 3 = 18 records.
    for (const char* reply : {"", " e7e5", " d7d5"}) {
      ask(*engines.back(), "position startpos moves " + first + reply);
      go(*engines.back(), "depth 5");
    }
  }
  // Every engine is told to quit before any is waited for, so that their saves can overlap;
  // quitting and waiting in one loop would run them one after another.
  for (auto& engine : engines) engine->send("quit");  // all save at once
  for (auto& engine : engines) EXPECT_EQ(engine->wait_exit(), 0);

  ExperienceData store;
  output_of([&] { EXPECT_TRUE(store.load(file, true)); });
  const auto records = records_of(read_file(file));
  EXPECT_EQ(records.size(), openings.size() * 3);
  for (const std::string& first : openings) {
    Game game;
    game.play(first);
    // Looking up the position after the first move finds one record of each engine, so none was
    // overwritten by another's save.
    EXPECT_NE(store.find(game.pos.hash_key()), nullptr) << first;
  }
}

// A game the engine loses with White, mated on the board: at its end the
// values of its moves move toward the loss, in records that a build without
// the option reads like any other; without the option the file is as it was.
TEST_F(ExperienceEngine, LearningFromResultsMovesTheGamesValuesAtItsEnd) {
  const std::vector<std::string> played = {"f2f3", "g2g4"}, replies = {"e7e5", "d8h4"};
  auto play = [&](bool learnFromResults) {
    auto engine = start({std::string("Experience Learn From Results value ") + (learnFromResults ? "true" : "false")});
    ask(*engine, "ucinewgame");
    std::string moves;
    for (size_t i = 0; i < played.size(); ++i) {
      ask(*engine, "position startpos" + (moves.empty() ? "" : " moves" + moves));
      EXPECT_EQ(best_move(go(*engine, "depth 5 searchmoves " + played[i])), played[i]);
      moves += " " + played[i] + " " + replies[i];
    }
    ask(*engine, "position startpos moves" + moves);  // mated
    ask(*engine, "ucinewgame");
    const auto records = records_of(read_file(file));
    finish(*engine);
    EXPECT_EQ(records_of(read_file(file)), records) << "everything was saved when the game ended";
    return records;
  };
  const std::vector<Record> plain = play(false);
  ASSERT_EQ(plain.size(), played.size()) << "one entry per search";
  std::remove(file.c_str());
  const std::vector<Record> learned = play(true);
  ASSERT_GT(learned.size(), played.size());
  const size_t searches = played.size();

  // The searches' own entries first, then one record for each move whose
  // value moves, at the depth it is stored with, down toward the loss.
  ExperienceData searched;
  write_file(file + ".searched", exp_file({learned.begin(), learned.begin() + searches}));
  output_of([&] { ASSERT_TRUE(searched.load(file + ".searched", true)); });
  for (size_t i = searches; i < learned.size(); ++i) {
    const Record& r = learned[i];
    const auto chain = chain_of(searched, r.key);
    const auto stored = std::find_if(chain.begin(), chain.end(), [&](const Record& c) { return c.move == r.move; });
    ASSERT_NE(stored, chain.end()) << i;
    EXPECT_EQ(r.depth, stored->depth);
    EXPECT_LT(r.value, stored->value);
    EXPECT_GE(r.value, -Experience::ResultValue) << "toward the loss, not past it";
  }

  // The loader, which is the same with or without the option, reads the
  // file whole, and defragmenting it keeps every position.
  ExperienceData loaded;
  const auto lines = output_of([&] { EXPECT_TRUE(loaded.load(file, true)); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" -> Total moves: " + std::to_string(learned.size())), std::string::npos) << lines[0];
  const size_t positions = loaded.position_count();
  std::string name = file;
  char* argv[] = {const_cast<char*>("zelun"), const_cast<char*>("defrag"), name.data()};
  output_of([&] { EXPECT_TRUE(Experience::defrag(3, argv)); });
  ExperienceData defragmented;
  output_of([&] { EXPECT_TRUE(defragmented.load(file, true)); });
  EXPECT_EQ(defragmented.position_count(), positions);
}

// With learning from results, the value stored for a root move stands for
// its search at the root: a move learnt as lost gives way to one the search
// finds better than that, not to a worse one; a move learnt as won is played
// unless the search finds better, and teaches the store nothing but its
// result; a search well beyond the stored depth decides by itself. Each case
// stores one record, for the move the engine plays without a store unless it
// names another; where nothing learnt may apply, the search is the one of an
// engine without the option, node for node.
TEST_F(ExperienceEngine, RootGivesUpAMoveLearntAsLost) {
  const std::string quiet = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  const std::string onlyMove = "7k/7p/q7/8/8/8/7P/5B1K w - - 0 1";  // Bxa6, or the bishop is lost
  const std::string on = "Experience Learn From Results value true", off = "Experience Learn From Results value false";
  enum Expect { GivesWay, Plays, AsWithoutOption };
  struct Case {
    const char* why;
    std::string fen, stored;  // stored: the engine's own move when empty
    Value value;
    Depth depth;
    std::vector<std::string> options;
    int searchDepth;
    Expect expect;
  };
  const std::vector<Case> cases = {
      {"learnt as lost: another move", quiet, "", -300, 20, {on}, 6, GivesWay},
      {"learnt as lost, the alternatives worse still: the move stays", onlyMove, "", -300, 20, {on}, 6, Plays},
      {"learnt as worse than the alternatives: another move", onlyMove, "", -2000, 20, {on}, 6, GivesWay},
      {"learnt as won: played though the search prefers another", quiet, "a2a3", 300, 20, {on}, 6, Plays},
      {"learnt as won, the search finds better: the better move", onlyMove, "f1g2", -100, 20, {on}, 6, GivesWay},
      {"a search well beyond the stored depth decides", onlyMove, "", -2000, 4, {on}, 14, Plays},
      {"a search a little beyond it does not", onlyMove, "", -2000, 4, {on}, 12, GivesWay},
      {"a proven value is the search's, not learnt", onlyMove, "", -mate_in(5), 20, {on}, 6, AsWithoutOption},
      {"read only: nothing learnt applies", quiet, "", -300, 20, {on, "Experience Readonly value true"}, 6,
       AsWithoutOption},
      {"Chess960: nothing learnt applies", quiet, "", -300, 20, {on, "UCI_Chess960 value true"}, 6,
       AsWithoutOption},
  };
  struct Outcome {
    std::string best, nodes;  // the move played and the nodes of the last iteration
    std::vector<Record> file;
  };
  const auto search = [&](const Case& c, const std::vector<std::string>& options) {
    auto engine = start(options);
    ask(*engine, "ucinewgame");
    ask(*engine, "position fen " + c.fen);
    const auto lines = go(*engine, "depth " + std::to_string(c.searchDepth));
    finish(*engine);
    Outcome o{best_move(lines), "", records_of(read_file(file))};
    for (const std::string& l : lines)
      if (const size_t at = l.find(" nodes "); l.starts_with("info depth") && at != std::string::npos)
        o.nodes = l.substr(at + 7, l.find(' ', at + 7) - at - 7);
    return o;
  };
  for (const Case& c : cases) {
    std::remove(file.c_str());
    const std::string stored = c.stored.empty() ? search(c, {"Experience Enabled value false"}).best : c.stored;
    Game game(c.fen);
    const Move move = UCI::to_move(game.pos, stored);
    ASSERT_NE(move, NoMove) << c.why << ": " << stored;
    const std::string fixture = exp_file({{game.pos.hash_key(), move, c.value, c.depth}});

    write_file(file, fixture);
    auto withoutOption = c.options;
    withoutOption[0] = off;
    const Outcome reference = search(c, withoutOption);
    write_file(file, fixture);
    const Outcome o = search(c, c.options);
    ASSERT_FALSE(o.best.empty()) << c.why;
    switch (c.expect) {
      case GivesWay:
        if (c.stored.empty()) {
          EXPECT_EQ(reference.best, stored) << c.why << ": without the option it is played";
        }
        EXPECT_NE(o.best, stored) << c.why;
        break;
      case Plays:
        EXPECT_EQ(o.best, stored) << c.why;
        if (c.searchDepth < c.depth) {
          for (const Record& r : o.file) EXPECT_EQ(r.depth, c.depth) << c.why << ": only the result is learnt";
        }
        break;
      case AsWithoutOption:
        EXPECT_EQ(o.best, reference.best) << c.why;
        EXPECT_EQ(o.nodes, reference.nodes) << c.why;
        break;
    }
  }
}

TEST_F(ExperienceEngine, SettingsThatForbidLearningLeaveNoFile) {
  // Each option on its own must stop learning. The depth of 6 is enough to teach under the default
  // settings, so the option is the only reason for the missing file.
  for (const std::string option : {"Experience Readonly value true", "UCI_LimitStrength value true",
                                   "Experience Enabled value false"}) {
    auto engine = start({option});
    ask(*engine, "position startpos");
    go(*engine, "depth 6");
    finish(*engine);
    EXPECT_FALSE(readable(file)) << option;
  }
  auto engine = start();
  ask(*engine, "position startpos");
  go(*engine, "depth 3");
  finish(*engine);
  EXPECT_FALSE(readable(file)) << "a search of depth 3 teaches nothing";
}

}  // namespace

namespace {

using namespace knowledge_test;

// With its default options an engine learns into "Zelun.exp" beside its own
// executable; each test's engine has a folder of its own, gone with it.
TEST(ExperienceDefaultFile, LandsBesideTheEngineAndGoesWithItsFolder) {
  // Declared outside the block because the engine's folder goes when the engine is destroyed at
  // its end, and the path is still needed for the last check.
  std::string folder;
  {
    zelun_test::EngineProcess engine(zelun_test::classical_options());
    folder = engine.folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(engine.exchange("position startpos"));
    engine.send("go depth 6");
    ASSERT_TRUE(engine.wait_for("bestmove"));
    engine.send("quit");
    ASSERT_EQ(engine.wait_exit(), 0);
    // Read while the engine object still exists, since the file disappears with the folder.
    EXPECT_EQ(records_of(read_file(folder + "/Zelun.exp")).size(), 1u);
  }
  EXPECT_FALSE(readable(folder + "/Zelun.exp"));
}

}  // namespace
