// Bitboards: 64-bit square sets and the attack tables built once at start-up.
#pragma once

#include <string>

#include "core/types.h"

// Where the processor extracts bits quickly, the occupancy bits under a
// slider's mask index its slice directly and no multipliers are needed.
#if defined(__BMI2__) && !defined(ZELUN_NO_PEXT)
#define ZELUN_USE_PEXT 1
#include <immintrin.h>
#endif

namespace Bitboards {
void init();
std::string pretty(Bitboard b);  // ASCII diagram, for debugging
}  // namespace Bitboards

constexpr Bitboard AllSquares = ~Bitboard(0);
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;

constexpr Bitboard FileABB = 0x0101010101010101ULL;
constexpr Bitboard FileBBB = FileABB << 1;
constexpr Bitboard FileCBB = FileABB << 2;
constexpr Bitboard FileDBB = FileABB << 3;
constexpr Bitboard FileEBB = FileABB << 4;
constexpr Bitboard FileFBB = FileABB << 5;
constexpr Bitboard FileGBB = FileABB << 6;
constexpr Bitboard FileHBB = FileABB << 7;

constexpr Bitboard Rank1BB = 0xFF;
constexpr Bitboard Rank2BB = Rank1BB << (8 * 1);
constexpr Bitboard Rank3BB = Rank1BB << (8 * 2);
constexpr Bitboard Rank4BB = Rank1BB << (8 * 3);
constexpr Bitboard Rank5BB = Rank1BB << (8 * 4);
constexpr Bitboard Rank6BB = Rank1BB << (8 * 5);
constexpr Bitboard Rank7BB = Rank1BB << (8 * 6);
constexpr Bitboard Rank8BB = Rank1BB << (8 * 7);

constexpr Bitboard NotFileABB = 0xFEFEFEFEFEFEFEFEULL;
constexpr Bitboard NotFileHBB = 0x7F7F7F7F7F7F7F7FULL;

constexpr Bitboard QueenSideBB = FileABB | FileBBB | FileCBB | FileDBB;
constexpr Bitboard CenterFilesBB = FileCBB | FileDBB | FileEBB | FileFBB;
constexpr Bitboard KingSideBB = FileEBB | FileFBB | FileGBB | FileHBB;
constexpr Bitboard CenterBB = (FileDBB | FileEBB) & (Rank4BB | Rank5BB);

extern uint8_t SquareDistance[SquareCount][SquareCount];

extern Bitboard SquareBB[SquareCount];
extern Bitboard LineBB[SquareCount][SquareCount];
extern Bitboard PseudoAttacks[PieceTypeCount][SquareCount];
extern Bitboard PawnAttacks[ColorCount][SquareCount];

// Magic-multiplication lookup for one slider on one square (with bit
// extraction the multiplier stays zero).
struct Magic {
  Bitboard mask;
  Bitboard magic;
  Bitboard* attacks;
  unsigned shift;

  unsigned index(Bitboard occupied) const {
#if defined(ZELUN_USE_PEXT)
    return unsigned(_pext_u64(occupied, mask));
#else
    return unsigned(((occupied & mask) * magic) >> shift);
#endif
  }
};

extern Magic RookMagics[SquareCount];
extern Magic BishopMagics[SquareCount];

// xorshift64 generator with a multiplying output step; the state keeps the
// unmultiplied value. Seeds and draw order fix the magics and the hash keys.
class SeededRandom {
  uint64_t s;

  uint64_t rand64() {
    s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
    return s * 2685821657736338717ULL;
  }

 public:
  explicit SeededRandom(uint64_t seed) : s(seed) { assert(seed); }

  template <typename T>
  T rand() { return T(rand64()); }

  // About one bit in eight set.
  template <typename T>
  T sparse_rand() { return T(rand64() & rand64() & rand64()); }
};

// ---------------------------------------------------------------- set helpers

// A shift is quicker than reading SquareBB, which holds the same sets.
inline Bitboard square_bb(Square s) {
  assert(is_ok(s));
  return Bitboard(1) << s;
}

inline Bitboard operator&(Bitboard b, Square s) { return b & square_bb(s); }
inline Bitboard operator|(Bitboard b, Square s) { return b | square_bb(s); }
inline Bitboard operator^(Bitboard b, Square s) { return b ^ square_bb(s); }
inline Bitboard& operator|=(Bitboard& b, Square s) { return b |= square_bb(s); }
inline Bitboard& operator^=(Bitboard& b, Square s) { return b ^= square_bb(s); }
inline Bitboard operator&(Square s, Bitboard b) { return b & s; }
inline Bitboard operator|(Square s, Bitboard b) { return b | s; }
inline Bitboard operator^(Square s, Bitboard b) { return b ^ s; }
inline Bitboard operator|(Square s1, Square s2) { return square_bb(s1) | s2; }

constexpr bool more_than_one(Bitboard b) { return b & (b - 1); }

constexpr Bitboard rank_bb(Rank r) { return Rank1BB << (8 * r); }
constexpr Bitboard rank_bb(Square s) { return rank_bb(rank_of(s)); }
constexpr Bitboard file_bb(File f) { return FileABB << f; }
constexpr Bitboard file_bb(Square s) { return file_bb(file_of(s)); }

// One step in a direction; squares that would wrap to the other edge drop off.
template <Direction D>
constexpr Bitboard shift(Bitboard b) {
  return D == Up          ? b << 8
         : D == Down      ? b >> 8
         : D == Up + Up   ? b << 16
         : D == Down + Down ? b >> 16
         : D == Right     ? (b & ~FileHBB) << 1
         : D == Left      ? (b & ~FileABB) >> 1
         : D == UpRight   ? (b & ~FileHBB) << 9
         : D == UpLeft    ? (b & ~FileABB) << 7
         : D == DownRight ? (b & ~FileHBB) >> 7
         : D == DownLeft  ? (b & ~FileABB) >> 9
                          : 0;
}

// Squares attacked by a whole set of pawns of colour C.
template <Color C>
constexpr Bitboard pawn_attacks_bb(Bitboard b) {
  return C == White ? shift<UpLeft>(b) | shift<UpRight>(b)
                    : shift<DownLeft>(b) | shift<DownRight>(b);
}

inline Bitboard pawn_attacks_bb(Color c, Square s) {
  assert(is_ok(s));
  return PawnAttacks[c][s];
}

// Squares attacked by two pawns of colour C from the set b.
template <Color C>
constexpr Bitboard pawn_double_attacks_bb(Bitboard b) {
  return C == White ? shift<UpLeft>(b) & shift<UpRight>(b)
                    : shift<DownLeft>(b) & shift<DownRight>(b);
}

constexpr Bitboard adjacent_files_bb(Square s) {
  return shift<Right>(file_bb(s)) | shift<Left>(file_bb(s));
}

// Ranks in front of the given square/rank from colour c's view.
constexpr Bitboard forward_ranks_bb(Color c, Square s) {
  return c == White ? ~Rank1BB << 8 * relative_rank(White, s)
                    : ~Rank8BB >> 8 * relative_rank(Black, s);
}

constexpr Bitboard forward_file_bb(Color c, Square s) {
  return forward_ranks_bb(c, s) & file_bb(s);
}

constexpr Bitboard pawn_attack_span(Color c, Square s) {
  return forward_ranks_bb(c, s) & adjacent_files_bb(s);
}

constexpr Bitboard passed_pawn_span(Color c, Square s) {
  return pawn_attack_span(c, s) | forward_file_bb(c, s);
}

inline Bitboard line_bb(Square s1, Square s2) {
  assert(is_ok(s1) && is_ok(s2));
  return LineBB[s1][s2];
}

// Squares strictly between s1 and s2 on a common line, else empty.
inline Bitboard between_bb(Square s1, Square s2) {
  Bitboard b = line_bb(s1, s2) & ((AllSquares << s1) ^ (AllSquares << s2));
  return b & (b - 1);
}

inline bool aligned(Square s1, Square s2, Square s3) { return line_bb(s1, s2) & s3; }

template <typename T1 = Square>
inline int distance(Square x, Square y);
template <>
inline int distance<File>(Square x, Square y) {
  int d = file_of(x) - file_of(y);
  return d < 0 ? -d : d;
}
template <>
inline int distance<Rank>(Square x, Square y) {
  int d = rank_of(x) - rank_of(y);
  return d < 0 ? -d : d;
}
template <>
inline int distance<Square>(Square x, Square y) { return SquareDistance[x][y]; }

constexpr int edge_distance(File f) { return f < FileH - f ? f : FileH - f; }
constexpr int edge_distance(Rank r) { return r < Rank8 - r ? r : Rank8 - r; }

// ---------------------------------------------------------------- attacks

template <PieceType Pt>
inline Bitboard attacks_bb(Square s) {
  static_assert(Pt != Pawn);
  assert(is_ok(s));
  return PseudoAttacks[Pt][s];
}

template <PieceType Pt>
inline Bitboard attacks_bb(Square s, Bitboard occupied) {
  static_assert(Pt != Pawn);
  assert(is_ok(s));
  switch (Pt) {
    case Bishop: return BishopMagics[s].attacks[BishopMagics[s].index(occupied)];
    case Rook: return RookMagics[s].attacks[RookMagics[s].index(occupied)];
    case Queen: return attacks_bb<Bishop>(s, occupied) | attacks_bb<Rook>(s, occupied);
    default: return PseudoAttacks[Pt][s];
  }
}

inline Bitboard attacks_bb(PieceType pt, Square s, Bitboard occupied) {
  assert(pt != Pawn && is_ok(s));
  switch (pt) {
    case Bishop: return attacks_bb<Bishop>(s, occupied);
    case Rook: return attacks_bb<Rook>(s, occupied);
    case Queen: return attacks_bb<Bishop>(s, occupied) | attacks_bb<Rook>(s, occupied);
    default: return PseudoAttacks[pt][s];
  }
}

// ---------------------------------------------------------------- bit scans

inline int popcount(Bitboard b) { return __builtin_popcountll(b); }

inline Square lsb(Bitboard b) {
  assert(b);
  return Square(__builtin_ctzll(b));
}

inline Square msb(Bitboard b) {
  assert(b);
  return Square(63 ^ __builtin_clzll(b));
}

inline Square pop_lsb(Bitboard* b) {
  assert(*b);
  const Square s = lsb(*b);
  *b &= *b - 1;
  return s;
}

// The most advanced and the least advanced square of b from colour c's view.
inline Square frontmost_sq(Color c, Bitboard b) { return c == White ? msb(b) : lsb(b); }
inline Square backmost_sq(Color c, Bitboard b) { return c == White ? lsb(b) : msb(b); }

// Cache prefetch hint; a no-op where the compiler offers none.
inline void prefetch(const void* addr) {
#if defined(__GNUC__)
  __builtin_prefetch(addr);
#else
  (void)addr;
#endif
}
