#include "core/bitboard.h"

#include <algorithm>
#include <cstdlib>

uint8_t SquareDistance[SquareCount][SquareCount];

Bitboard SquareBB[SquareCount];
Bitboard LineBB[SquareCount][SquareCount];
Bitboard PseudoAttacks[PieceTypeCount][SquareCount];
Bitboard PawnAttacks[ColorCount][SquareCount];

Magic RookMagics[SquareCount];
Magic BishopMagics[SquareCount];

namespace {

#if defined(ZELUN_USE_PEXT)
constexpr bool UseBitExtraction = true;
#else
constexpr bool UseBitExtraction = false;
#endif

Bitboard RookTable[0x19000];  // 102400 rook attack sets
Bitboard BishopTable[0x1480]; // 5248 bishop attack sets

// Destination of one step from s, or nothing when the step leaves the board
// or wraps around to the other edge.
Bitboard safe_destination(Square s, int step) {
  const int to = int(s) + step;
  if (to < 0 || to > 63) return 0;
  const int df = std::abs(file_of(Square(to)) - file_of(s));
  const int dr = std::abs(rank_of(Square(to)) - rank_of(s));
  return std::max(df, dr) <= 2 ? square_bb(Square(to)) : 0;
}

// Slider attacks by walking the rays; every ray keeps the first occupied square.
Bitboard sliding_attack(PieceType pt, Square sq, Bitboard occupied) {
  constexpr int RookSteps[4] = {Up, Down, Right, Left};
  constexpr int BishopSteps[4] = {UpRight, DownRight, DownLeft, UpLeft};
  Bitboard attacks = 0;
  for (int step : pt == Rook ? RookSteps : BishopSteps) {
    Square s = sq;
    while (!(s != sq && (occupied & s))) {
      const Bitboard next = safe_destination(s, step);
      if (!next) break;
      attacks |= next;
      s = Square(int(s) + step);
    }
  }
  return attacks;
}

// Finds one multiplier per square so that every occupancy of the relevant
// squares indexes a slot holding its attack set. Fixed seeds per rank make
// the result identical on every run. With bit extraction every occupancy has
// a slot of its own and the slices are filled directly.
void init_magics(PieceType pt, Bitboard table[], Magic magics[]) {
  constexpr uint64_t Seeds[RankCount] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};
  static Bitboard occupancy[4096], reference[4096];
  static int epoch[4096];
  std::fill(epoch, epoch + 4096, 0);
  int attempt = 0;

  for (Square s = SqA1; s <= SqH8; ++s) {
    const Bitboard edges = ((Rank1BB | Rank8BB) & ~rank_bb(s)) | ((FileABB | FileHBB) & ~file_bb(s));
    Magic& m = magics[s];
    m.mask = sliding_attack(pt, s, 0) & ~edges;
    m.shift = unsigned(64 - popcount(m.mask));
    m.attacks = s == SqA1 ? table : magics[s - 1].attacks + (size_t(1) << popcount(magics[s - 1].mask));

    int size = 0;
    Bitboard b = 0;
    do {
      occupancy[size] = b;
      reference[size++] = sliding_attack(pt, s, b);
      b = (b - m.mask) & m.mask;
    } while (b);

    if (UseBitExtraction) {
      for (int i = 0; i < size; ++i) m.attacks[m.index(occupancy[i])] = reference[i];
      continue;
    }
    SeededRandom rng(Seeds[rank_of(s)]);
    for (int i = 0; i < size;) {
      for (m.magic = 0; popcount((m.magic * m.mask) >> 56) < 6;)
        m.magic = rng.sparse_rand<Bitboard>();
      ++attempt;
      for (i = 0; i < size; ++i) {
        const unsigned idx = m.index(occupancy[i]);
        if (epoch[idx] < attempt) {
          epoch[idx] = attempt;
          m.attacks[idx] = reference[i];
        } else if (m.attacks[idx] != reference[i])
          break;
      }
    }
  }
}

}  // namespace

void Bitboards::init() {
  for (Square s = SqA1; s <= SqH8; ++s) SquareBB[s] = Bitboard(1) << s;

  for (Square s1 = SqA1; s1 <= SqH8; ++s1)
    for (Square s2 = SqA1; s2 <= SqH8; ++s2)
      SquareDistance[s1][s2] =
          uint8_t(std::max(std::abs(file_of(s1) - file_of(s2)), std::abs(rank_of(s1) - rank_of(s2))));

  init_magics(Rook, RookTable, RookMagics);
  init_magics(Bishop, BishopTable, BishopMagics);

  for (Square s1 = SqA1; s1 <= SqH8; ++s1) {
    PawnAttacks[White][s1] = pawn_attacks_bb<White>(square_bb(s1));
    PawnAttacks[Black][s1] = pawn_attacks_bb<Black>(square_bb(s1));

    for (int step : {-9, -8, -7, -1, 1, 7, 8, 9})
      PseudoAttacks[King][s1] |= safe_destination(s1, step);
    for (int step : {-17, -15, -10, -6, 6, 10, 15, 17})
      PseudoAttacks[Knight][s1] |= safe_destination(s1, step);

    PseudoAttacks[Bishop][s1] = attacks_bb<Bishop>(s1, 0);
    PseudoAttacks[Rook][s1] = attacks_bb<Rook>(s1, 0);
    PseudoAttacks[Queen][s1] = PseudoAttacks[Bishop][s1] | PseudoAttacks[Rook][s1];

    for (PieceType pt : {Bishop, Rook})
      for (Square s2 = SqA1; s2 <= SqH8; ++s2)
        if (PseudoAttacks[pt][s1] & s2)
          LineBB[s1][s2] = (attacks_bb(pt, s1, 0) & attacks_bb(pt, s2, 0)) | s1 | s2;
  }
}

std::string Bitboards::pretty(Bitboard b) {
  std::string s = "+---+---+---+---+---+---+---+---+\n";
  for (Rank r = Rank8; r >= Rank1; --r) {
    for (File f = FileA; f <= FileH; ++f) s += b & make_square(f, r) ? "| X " : "|   ";
    s += "| " + std::to_string(1 + r) + "\n+---+---+---+---+---+---+---+---+\n";
  }
  s += "  a   b   c   d   e   f   g   h\n";
  return s;
}
