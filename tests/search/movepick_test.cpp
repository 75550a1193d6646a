#include "search/movepick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/movegen.h"
#include "core/notation.h"
#include "search/search_test_support.h"

namespace {

// Zeroed statistics as a fresh thread has them.
struct Tables {
  ReplyTable replies;
  FromToHistory fromTo;
  NearRootHistory nearRoot;
  CaptureMoveHistory captures;
  FollowupTables followups;
  const FollowupHistory* chosen[6];

  Tables() {
    clear_histories(replies, fromTo, nearRoot, captures, followups);
    const FollowupHistory* none = &followups[0][0][NoPiece][SqA1];
    for (auto& f : chosen) f = none;
    chosen[0] = &followups[0][0][WhiteKnight][SqC3];  // a table that holds zeros
  }
};

struct Board {
  StateInfo st{};
  Position pos;
  explicit Board(const std::string& fen) {
    SearchTest::init_engine();
    pos.set(fen, false, &st, nullptr);
  }
  Move move(std::string text) const {
    const Move m = UCI::to_move(pos, text);
    EXPECT_NE(m, NoMove) << text;
    return m;
  }
  std::string text(Move m) const { return UCI::move(m, false); }
};

std::vector<Move> drain(MovePicker& mp, bool skipQuiets = false) {
  std::vector<Move> out;
  for (Move m; (m = mp.next_move(skipQuiets)) != NoMove;) out.push_back(m);
  return out;
}

template <GenType T>
std::vector<Move> generated(const Position& pos) {
  std::vector<Move> out;
  ExtMove list[MaxMoves];
  for (ExtMove* m = list; m < generate<T>(pos, list); ++m) out.push_back(m->move);
  return out;
}

std::unique_ptr<Tables> tables() { return std::make_unique<Tables>(); }

MovePicker main_picker(const Board& b, const Tables& t, Move ttm, Depth d, Move reply, const Move* killers) {
  return MovePicker(b.pos, ttm, d, &t.fromTo, &t.nearRoot, &t.captures, t.chosen, reply, killers, 5);
}

// A middlegame position with winning, equal and losing captures, promotions,
// castling and plenty of quiet moves.
const char* Busy = "r3k2r/1P3ppp/2n1b3/1B1pq3/4nN2/2P5/P4PPP/R2QK2R w KQkq - 0 1";

TEST(MovePicker, ReturnsEveryPseudoLegalMoveOnceWithTheTableMoveFirst) {
  const char* fens[] = {StartFEN, Busy, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"};
  for (const char* fen : fens) {
    Board b(fen);
    auto t = tables();
    std::vector<Move> all = generated<AllNonEvasions>(b.pos);
    std::sort(all.begin(), all.end());
    for (Move ttm : {NoMove, all.front(), all.back(), Move(make_move(SqA1, SqH8))}) {
      const Move killers[2] = {all[all.size() / 2], all[all.size() / 3]};
      MovePicker mp = main_picker(b, *t, ttm, 6, all[1], killers);
      std::vector<Move> got = drain(mp);
      if (ttm != NoMove && b.pos.pseudo_legal(ttm)) {
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), ttm);
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, all) << fen << " table move " << b.text(ttm);
    }
  }
}

TEST(MovePicker, StagesComeInOrder) {
  Board b(Busy);
  auto t = tables();
  const Move tt = b.move("d1d3");
  const Move killers[2] = {b.move("h2h3"), b.move("e1g1")};
  const Move reply = b.move("a2a4");
  MovePicker mp = main_picker(b, *t, tt, 6, reply, killers);
  std::vector<std::string> got;
  for (Move m : drain(mp)) got.push_back(b.text(m));

  // Good captures by victim value (the promotion without capture has none),
  ASSERT_GE(got.size(), 10u);
  EXPECT_EQ(got[0], "d1d3");
  const std::vector<std::string> goodCaptures = {"b7a8q", "f4e6", "b5c6", "b7b8q"};
  std::vector<std::string> head(got.begin() + 1, got.begin() + 1 + goodCaptures.size());
  EXPECT_EQ(head, goodCaptures);
  // then the killers and the reply in that order,
  const std::vector<std::string> refutations = {"h2h3", "e1g1", "a2a4"};
  EXPECT_EQ(std::vector<std::string>(got.begin() + 5, got.begin() + 8), refutations);
  // and the losing captures last, after every quiet move, in the order they were put aside.
  EXPECT_EQ(got[got.size() - 2], "f4d5");
  EXPECT_EQ(got.back(), "d1d5");
}

TEST(MovePicker, LosingCapturesWaitUntilTheQuietsAreDone) {
  Board b(Busy);
  auto t = tables();
  const Move none[2] = {NoMove, NoMove};
  MovePicker mp = main_picker(b, *t, NoMove, 6, NoMove, none);
  std::vector<Move> got = drain(mp);
  const auto quietEnd = std::find_if(got.rbegin(), got.rend(), [&](Move m) { return !b.pos.capture(m); });
  for (auto it = got.rbegin(); it != quietEnd; ++it) {
    // Every move after the last quiet one loses material by exchange...
    EXPECT_TRUE(b.pos.capture_or_promotion(*it));
    EXPECT_FALSE(b.pos.see_ge(*it, -69 * (6 * PieceValue[MG][b.pos.piece_on(to_sq(*it))]) / 1024)) << b.text(*it);
  }
  EXPECT_NE(quietEnd, got.rbegin());
}

TEST(MovePicker, QuietMovesWithoutHistoryKeepGenerationOrder) {
  Board b(StartFEN);
  auto t = tables();
  const Move none[2] = {NoMove, NoMove};
  MovePicker mp = main_picker(b, *t, NoMove, 3, NoMove, none);
  EXPECT_EQ(drain(mp), generated<QuietMoves>(b.pos));
}

TEST(MovePicker, HistorySortsQuietsAboveTheDepthLimit) {
  Board b(StartFEN);
  auto t = tables();
  const Move g1f3 = b.move("g1f3"), e2e4 = b.move("e2e4"), a2a3 = b.move("a2a3");
  t->fromTo[White][from_to(a2a3)].set(-5000);  // below the limit of -3000 * 2: left unsorted
  t->fromTo[White][from_to(e2e4)].set(300);
  t->fromTo[White][from_to(g1f3)].set(300);
  const Move none[2] = {NoMove, NoMove};
  MovePicker mp = main_picker(b, *t, NoMove, 2, NoMove, none);
  std::vector<Move> got = drain(mp);
  // Equal values keep their generation order: the pawn pushes come before the knights.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], e2e4);
  EXPECT_EQ(got[1], g1f3);
  EXPECT_EQ(got.back(), a2a3);
}

TEST(MovePicker, AmongEqualCapturesTheOneNearestTheCursorComesFirst) {
  // Two knight captures of a pawn, then the rook takes a rook.
  Board b("6k1/8/8/7r/8/p1p5/8/1N4KR w - - 0 1");
  auto t = tables();
  const std::vector<Move> gen = generated<CaptureMoves>(b.pos);
  ASSERT_EQ(gen.size(), 3u);
  ASSERT_EQ(b.text(gen[2]), "h1h5");
  const Move none[2] = {NoMove, NoMove};
  MovePicker mp = main_picker(b, *t, NoMove, 4, NoMove, none);
  // The rook capture is swapped to the front, which moves the first knight
  // capture behind the second one.
  EXPECT_EQ(mp.next_move(), gen[2]);
  EXPECT_EQ(mp.next_move(), gen[1]);
  EXPECT_EQ(mp.next_move(), gen[0]);
}

TEST(MovePicker, UnusableTableMoveIsSkipped) {
  Board b(StartFEN);
  auto t = tables();
  const Move none[2] = {NoMove, NoMove};
  const Move impossible = make_move(SqE2, SqE5);
  MovePicker mp = main_picker(b, *t, impossible, 4, NoMove, none);
  std::vector<Move> got = drain(mp);
  EXPECT_EQ(std::count(got.begin(), got.end(), impossible), 0);
  EXPECT_EQ(got.size(), 20u);
}

TEST(MovePicker, RefutationsAreNotRepeatedAndNeverCaptures) {
  Board b(Busy);
  auto t = tables();
  const Move capture = b.move("f4e6");
  const Move quiet = b.move("h2h4");
  const Move killers[2] = {capture, quiet};
  MovePicker mp = main_picker(b, *t, NoMove, 6, quiet, killers);  // reply equal to killer 2
  std::vector<Move> got = drain(mp);
  EXPECT_EQ(std::count(got.begin(), got.end(), quiet), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), capture), 1);
  // The killer capture comes with the good captures, the quiet killer right after them.
  const auto firstQuiet = std::find_if(got.begin(), got.end(), [&](Move m) { return !b.pos.capture_or_promotion(m); });
  ASSERT_NE(firstQuiet, got.end());
  EXPECT_EQ(*firstQuiet, quiet);
  EXPECT_LT(std::find(got.begin(), got.end(), capture), firstQuiet);
}

TEST(MovePicker, SkippingQuietsStillGivesTheLosingCaptures) {
  Board b(Busy);
  auto t = tables();
  const Move none[2] = {NoMove, NoMove};
  MovePicker mp = main_picker(b, *t, NoMove, 6, NoMove, none);
  std::vector<Move> got = drain(mp, true);
  for (Move m : got) EXPECT_TRUE(b.pos.capture_or_promotion(m)) << b.text(m);
  EXPECT_EQ(got.back(), b.move("d1d5"));
  EXPECT_EQ(got.size(), generated<CaptureMoves>(b.pos).size());
}

TEST(MovePicker, EvasionsPutTheBestCaptureFirst) {
  // The king is checked by a knight that a pawn and a queen can take.
  Board b("7k/8/8/8/8/3n4/2P1Q3/4K3 w - - 0 1");
  auto t = tables();
  const Move none[2] = {NoMove, NoMove};
  MovePicker mp = main_picker(b, *t, NoMove, 4, NoMove, none);
  std::vector<Move> got = drain(mp);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(b.text(got[0]), "c2d3");  // least valuable attacker first
  EXPECT_EQ(b.text(got[1]), "e2d3");
  std::vector<Move> all = generated<CheckEvasions>(b.pos);
  EXPECT_EQ(got.size(), all.size());
}

MovePicker qs_picker(const Board& b, const Tables& t, Move ttm, Depth d, Square recapture) {
  return MovePicker(b.pos, ttm, d, &t.fromTo, &t.captures, t.chosen, recapture);
}

TEST(MovePicker, QuiescenceDepthDecidesWhatIsSearched) {
  // White can take on d5 (the square of the last move) and on h7, and can check.
  Board b("6k1/6pp/7p/3p4/8/2N5/6Q1/R5K1 w - - 0 1");
  auto t = tables();
  const Square recapture = SqD5;

  MovePicker atZero = qs_picker(b, *t, NoMove, 0, recapture);
  std::vector<Move> zero = drain(atZero);
  std::vector<Move> checks = generated<QuietChecks>(b.pos);
  const size_t captures = generated<CaptureMoves>(b.pos).size();
  ASSERT_FALSE(checks.empty());
  ASSERT_EQ(zero.size(), captures + checks.size());
  EXPECT_TRUE(std::equal(checks.begin(), checks.end(), zero.end() - checks.size()));

  MovePicker atMinusOne = qs_picker(b, *t, NoMove, -1, recapture);
  EXPECT_EQ(drain(atMinusOne).size(), captures);

  MovePicker atMinusFive = qs_picker(b, *t, NoMove, -5, recapture);
  for (Move m : drain(atMinusFive)) EXPECT_EQ(to_sq(m), recapture) << b.text(m);

  // A table move that is no recapture is not used that deep.
  const Move g2g7 = b.move("g2g7");
  MovePicker deepTt = qs_picker(b, *t, g2g7, -5, recapture);
  std::vector<Move> deep = drain(deepTt);
  EXPECT_EQ(std::count(deep.begin(), deep.end(), g2g7), 0);
  MovePicker shallowTt = qs_picker(b, *t, g2g7, -2, recapture);
  EXPECT_EQ(shallowTt.next_move(), g2g7);
}

TEST(MovePicker, ProbCutOnlyGivesCapturesAboveTheThreshold) {
  Board b(Busy);
  auto t = tables();
  MovePicker mp(b.pos, NoMove, Value(500), &t->captures);
  std::vector<Move> got = drain(mp);
  ASSERT_FALSE(got.empty());
  for (Move m : got) EXPECT_TRUE(b.pos.see_ge(m, 500)) << b.text(m);
  for (Move m : generated<CaptureMoves>(b.pos)) {
    if (b.pos.see_ge(m, 500)) {
      EXPECT_EQ(std::count(got.begin(), got.end(), m), 1) << b.text(m);
    }
  }

  // A quiet table move is not a ProbCut candidate.
  MovePicker quietTt(b.pos, b.move("h2h3"), Value(0), &t->captures);
  EXPECT_NE(b.text(quietTt.next_move()), "h2h3");
}

TEST(History, BonusesSaturateAtTheLimit) {
  HistoryEntry<1000> e{0};
  e.add_bonus(1000);
  EXPECT_EQ(int(e), 1000);
  e.add_bonus(300);
  EXPECT_EQ(int(e), 1000);  // D + b - D * b / D
  e.add_bonus(-500);
  EXPECT_EQ(int(e), 1000 - 500 - 500);
  e.set(-999);
  e.add_bonus(-7);
  EXPECT_EQ(int(e), -999 - 7 + 6);  // -999 * 7 / 1000 truncates toward zero
  EXPECT_EQ(history_bonus(1), 31);
  EXPECT_EQ(history_bonus(14), 4204);
  EXPECT_EQ(history_bonus(15), 66);
}

TEST(History, ClearingMarksTheNoMoveTables) {
  auto t = tables();
  t->followups[1][0][WhiteKnight][SqC3][WhitePawn][SqE4].add_bonus(500);
  clear_histories(t->replies, t->fromTo, t->nearRoot, t->captures, t->followups);
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(int(t->followups[c][k][NoPiece][SqA1][BlackQueen][SqH8]), -1);
      EXPECT_EQ(int(t->followups[c][k][WhiteKnight][SqC3][WhitePawn][SqE4]), 0);
    }
}

}  // namespace
