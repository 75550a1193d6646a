// The KPK table against a second, independently written solver of the same
// rules, and a few positions every chess player knows.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "eval/bitbase.h"
#include "eval_test_support.h"

namespace {

// A plain solver on file/rank coordinates with no bitboards: positions are
// (side, white king, black king, pawn) with the pawn anywhere on ranks 2-7.
// Wins are grown level by level from the promotions (a Jacobi iteration),
// where the table itself resolves undecided positions in place.
class ReferenceKPK {
 public:
  // One byte per combination of side and three squares, 524288 in each table. The king steps must
  // be filled before solve() runs, since it walks them throughout.
  ReferenceKPK() : win(2 * 64 * 64 * 64, 0), drawn(2 * 64 * 64 * 64, 0) {
    for (int k = 0; k < 64; ++k)
      for (int s = 0; s < 64; ++s)
        if (cheb(k, s) == 1) steps[k].push_back(s);
    solve();
  }

  // False covers draws as well as placements that cannot occur, because only placeable entries are
  // ever marked as wins.
  bool wins(int stm, int wk, int bk, int p) const { return win[at(stm, wk, bk, p)]; }

 private:
  // Side 0 is White and squares run from a1 = 0 to h8 = 63. For example, at(1, 4, 60, 12) is ((64
  // + 4) * 64 + 60) * 64 + 12 = 282380.
  static int at(int stm, int wk, int bk, int p) { return ((stm * 64 + wk) * 64 + bk) * 64 + p; }
  // Distance in king moves: 0 is the same square and 1 is adjacent.
  static int cheb(int a, int b) {
    return std::max(std::abs(a % 8 - b % 8), std::abs(a / 8 - b / 8));
  }
  // The file test stops captures wrapping round the board edge: a pawn on 8 hits 17 but not 15.
  static bool pawn_hits(int p, int s) { return s / 8 == p / 8 + 1 && std::abs(s % 8 - p % 8) == 1; }

  // Kings apart, no square shared, and White to move never gives check
  static bool placeable(int stm, int wk, int bk, int p) {
    // Also serves as the legality test for moves: a king step beside the other king, or a Black
    // step onto a square the pawn attacks, gives a position that fails here.
    return wk != bk && wk != p && bk != p && cheb(wk, bk) > 1 && !(stm == 0 && pawn_hits(p, bk));
  }

  const std::vector<int>& king_steps(int k) const { return steps[k]; }

  void solve() {
    // Terminal positions
    for (int wk = 0; wk < 64; ++wk)
      for (int bk = 0; bk < 64; ++bk)
        for (int p = 8; p < 56; ++p) {
          if (placeable(0, wk, bk, p) && p / 8 == 6) {
            const int q = p + 8;
            // Promotion wins at once if the square is free and Black cannot take the new piece,
            // being either out of reach or faced with a square the White king guards. A Black king
            // on the square itself fails both tests, as the kings would then be adjacent.
            if (wk != q && (cheb(bk, q) > 1 || cheb(wk, q) == 1)) win[at(0, wk, bk, p)] = 1;
          }
          if (placeable(1, wk, bk, p)) {
            // Black draws at once when left without a legal step or when the pawn can be taken
            // unguarded.
            bool canStep = false, takes = false;
            for (int s : king_steps(bk)) {
              if (cheb(wk, s) > 1 && !pawn_hits(p, s)) canStep = true;
              if (s == p && cheb(wk, p) > 1) takes = true;
            }
            if (!canStep || takes) drawn[at(1, wk, bk, p)] = 1;
          }
        }

    for (bool grown = true; grown;) {
      grown = false;
      // Results go into a copy, so a pass reads only wins known before it began. Each further pass
      // needs at least one new win, so the loop ends.
      std::vector<uint8_t> next = win;
      for (int wk = 0; wk < 64; ++wk)
        for (int bk = 0; bk < 64; ++bk)
          for (int p = 8; p < 56; ++p) {
            if (placeable(0, wk, bk, p) && !win[at(0, wk, bk, p)]) {
              bool w = false;
              for (int s : king_steps(wk))
                w |= placeable(1, s, bk, p) && win[at(1, s, bk, p)];
              // White needs just one winning move. Pushes from the seventh rank are left out
              // because the terminal step has already judged them.
              if (p / 8 < 6 && placeable(1, wk, bk, p + 8)) w |= win[at(1, wk, bk, p + 8)];
              // A double push from 12 lands on 28, and placeable() checks only that landing
              // square, so the crossed square 20 is tested separately.
              if (p / 8 == 1 && p + 8 != wk && p + 8 != bk && placeable(1, wk, bk, p + 16))
                w |= win[at(1, wk, bk, p + 16)];
              if (w) next[at(0, wk, bk, p)] = 1, grown = true;
            }
            if (placeable(1, wk, bk, p) && !win[at(1, wk, bk, p)] && !drawn[at(1, wk, bk, p)]) {
              // Black loses only if every legal step does. Starting from true is sound because
              // positions without a step are already drawn. Taking the pawn is never tried here: a
              // legal capture was marked drawn earlier, and a guarded pawn cannot be taken.
              bool allLose = true;
              for (int s : king_steps(bk))
                if (placeable(0, wk, s, p)) allLose &= bool(win[at(0, wk, s, p)]);
              if (allLose) next[at(1, wk, bk, p)] = 1, grown = true;
            }
          }
      win.swap(next);
    }
  }

  std::vector<uint8_t> win, drawn;
  std::array<std::vector<int>, 64> steps;
};

TEST(KPKBitbase, AgreesWithReferenceSolverOnEveryIndex) {
  EvalTest::init_tables();
  static const ReferenceKPK reference;

  int mismatches = 0, wins = 0;
  for (int stm = 0; stm < 2; ++stm)
    for (int wk = 0; wk < 64; ++wk)
      for (int bk = 0; bk < 64; ++bk)
        for (int p = 8; p < 56; ++p) {
          // Only pawns on files a to d are compared.
          if (p % 8 > 3) continue;
          // Impossible placements are compared too, and the table must answer false for them. Note
          // that probe() takes the pawn before the Black king, unlike wins().
          const bool expected = reference.wins(stm, wk, bk, p);
          const bool got = Bitbases::probe(Square(wk), Square(p), Square(bk), Color(stm));
          wins += got;
          // Every mismatch is counted, but only the first five are printed.
          if (expected != got && ++mismatches <= 5)
            ADD_FAILURE() << "stm " << stm << " wk " << wk << " bk " << bk << " pawn " << p
                          << ": table " << got << ", reference " << expected;
        }
  EXPECT_EQ(mismatches, 0);
  // Two tables without a single win would agree perfectly, so at least one is required.
  EXPECT_GT(wins, 0);
}

struct KnownKPK {
  const char* what;
  Square wk, wp, bk;
  Color stm;
  bool win;
};

// The two opposition cases share the same squares and differ only in the side to move, so they
// catch a swapped side argument.
TEST(KPKBitbase, KnownPositions) {
  EvalTest::init_tables();
  const KnownKPK cases[] = {
      {"king on the sixth in front of the pawn", SqD6, SqD5, SqD8, Black, true},
      {"king on the sixth in front of the pawn, White to move", SqD6, SqD5, SqD8, White, true},
      {"opposition with the defender to move loses", SqD5, SqD4, SqD7, Black, true},
      {"opposition with the attacker to move draws", SqD5, SqD4, SqD7, White, false},
      {"rook pawn with the defender in the corner", SqA1, SqA2, SqA8, White, false},
      {"pawn outruns a distant king", SqA1, SqD6, SqH1, White, true},
      {"defender takes the lone pawn", SqA1, SqD4, SqE5, Black, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Bitbases::probe(c.wk, c.wp, c.bk, c.stm), c.win) << c.what;
}

}  // namespace
