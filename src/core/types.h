// Core value types shared by every subsystem: squares, pieces, moves, scores.
// Their numeric meanings reach files and the protocol (book and tablebase
// square numbering, move text), so they are fixed.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

using Bitboard = uint64_t;
using Key = uint64_t;
using Depth = int;
using Value = int;

constexpr int MaxMoves = 256;
// Widens the band of mate scores below: raising it lowers MateBound by the same amount and
// TablebaseWinBound by twice as much.
constexpr int MaxSearchPly = 246;

// ---------------------------------------------------------------- colours, pieces

enum Color : int { White, Black, ColorCount = 2 };

// Knight to Queen must stay consecutive, because a move stores its promotion piece as an offset
// from Knight. AllPieces shares index 0 with NoPieceType, so a table by piece type can keep its
// union there, as attackedBy does.
enum PieceType : int {
  NoPieceType, Pawn, Knight, Bishop, Rook, Queen, King,
  AllPieces = 0,
  PieceTypeCount = 8
};

// The low three bits hold the PieceType and bit 3 the colour, so Black starts at 9 and codes 7 and
// 8 stay unused. BlackKnight is 8 + 2 = 10.
enum Piece : int {
  NoPiece,
  WhitePawn = 1, WhiteKnight, WhiteBishop, WhiteRook, WhiteQueen, WhiteKing,
  BlackPawn = 9, BlackKnight, BlackBishop, BlackRook, BlackQueen, BlackKing,
  PieceCount = 16
};

// Upper case White, lower case Black; index = Piece code.
constexpr const char* PieceToChar = " PNBRQK  pnbrqk";

// ---------------------------------------------------------------- castling

enum CastleFlag : int {
  // Each right has its own bit, so a set of rights is an OR of flags and the 16 possible sets can
  // index a table.
  NoCastling = 0,
  WhiteKingSide = 1, WhiteQueenSide = 2,
  BlackKingSide = 4, BlackQueenSide = 8,
  KingSide = WhiteKingSide | BlackKingSide,
  QueenSide = WhiteQueenSide | BlackQueenSide,
  WhiteCastling = WhiteKingSide | WhiteQueenSide,
  BlackCastling = BlackKingSide | BlackQueenSide,
  AnyCastling = WhiteCastling | BlackCastling,
  CastleFlagCount = 16
};

// ---------------------------------------------------------------- squares

enum Square : int {
  // Numbered rank * 8 + file, so SqE4 is 3 * 8 + 4 = 28. NoSquare equals SquareCount and is
  // therefore one past the end of a table by square.
  SqA1, SqB1, SqC1, SqD1, SqE1, SqF1, SqG1, SqH1,
  SqA2, SqB2, SqC2, SqD2, SqE2, SqF2, SqG2, SqH2,
  SqA3, SqB3, SqC3, SqD3, SqE3, SqF3, SqG3, SqH3,
  SqA4, SqB4, SqC4, SqD4, SqE4, SqF4, SqG4, SqH4,
  SqA5, SqB5, SqC5, SqD5, SqE5, SqF5, SqG5, SqH5,
  SqA6, SqB6, SqC6, SqD6, SqE6, SqF6, SqG6, SqH6,
  SqA7, SqB7, SqC7, SqD7, SqE7, SqF7, SqG7, SqH7,
  SqA8, SqB8, SqC8, SqD8, SqE8, SqF8, SqG8, SqH8,
  NoSquare,
  SquareCount = 64
};

enum File : int { FileA, FileB, FileC, FileD, FileE, FileF, FileG, FileH, FileCount };
enum Rank : int { Rank1, Rank2, Rank3, Rank4, Rank5, Rank6, Rank7, Rank8, RankCount };

// Differences between square numbers, with no check for the board edge: SqH1 + Right is 7 + 1 = 8,
// which is SqA2.
enum Direction : int {
  Up = 8, Down = -8, Right = 1, Left = -1,
  UpRight = Up + Right, UpLeft = Up + Left,
  DownRight = Down + Right, DownLeft = Down + Left
};

// ---------------------------------------------------------------- moves
//
// A move is 16 bits:
//   bits  0-5   destination square
//   bits  6-11  origin square
//   bits 12-13  promotion piece type - Knight (0 for every other kind)
//   bits 14-15  kind: Ordinary, Promotion, EnPassant, Castling
// Castling is stored as "king takes own rook" in standard chess and Chess960.

enum Move : int { NoMove = 0, NullMove = 65 };

// The values are already shifted to bits 14-15, so they can be added to a move or compared with
// its masked bits directly.
enum MoveKind : int {
  Ordinary = 0,
  Promotion = 1 << 14,
  EnPassant = 2 << 14,
  Castling = 3 << 14
};

// Assigning a Move replaces only the move; value keeps its old number until it is set separately.
struct ExtMove {
  Move move;
  int value;

  operator Move() const { return move; }
  void operator=(Move m) { move = m; }
  operator float() const = delete;  // no implicit conversion to a number
};

// Compares the values alone, so different moves with equal values count as equivalent when sorted.
inline bool operator<(const ExtMove& a, const ExtMove& b) { return a.value < b.value; }

// ---------------------------------------------------------------- values

constexpr Value DrawValue = 0;
constexpr Value KnownWinValue = 10000;
constexpr Value MateValue = 32000;
// One above MateValue, so a search window can enclose every mate score; NoValue lies outside even
// that window.
constexpr Value InfiniteValue = 32001;
constexpr Value NoValue = 32002;
constexpr Value MateBound = MateValue - MaxSearchPly;          // 31754
constexpr Value TablebaseWinBound = MateBound - MaxSearchPly;  // 31508

constexpr Value PawnValueMg = 126, PawnValueEg = 208;
constexpr Value KnightValueMg = 781, KnightValueEg = 854;
// Eval::scale_factor recognises a lone bishop or rook by testing non-pawn material for equality
// with the middlegame values, so these must stay distinct from those of the other pieces.
constexpr Value BishopValueMg = 825, BishopValueEg = 915;
constexpr Value RookValueMg = 1276, RookValueEg = 1380;
constexpr Value QueenValueMg = 2538, QueenValueEg = 2682;

enum GamePhase : int { MG = 0, EG = 1, PhaseCount = 2 };

// Middlegame and endgame material by Piece code; both colours carry the same value.
constexpr Value PieceValue[PhaseCount][PieceCount] = {
  {0, PawnValueMg, KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg, 0, 0,
   0, PawnValueMg, KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg, 0, 0},
  {0, PawnValueEg, KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg, 0, 0,
   0, PawnValueEg, KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg, 0, 0}};

// Quicker mates score higher: mate_in(3) is 31997 and mate_in(5) is 31995. For the losing side,
// mated_in makes a later mate the better score.
constexpr Value mate_in(int ply) { return MateValue - ply; }
constexpr Value mated_in(int ply) { return -MateValue + ply; }

// ---------------------------------------------------------------- packed scores
//
// A Score holds a middlegame value in the low 16 bits and an endgame value in
// the upper 16 bits, so both are added or subtracted in one operation.

enum Score : int { ScoreZero = 0 };

// The endgame half is shifted as unsigned because shifting a negative int left was undefined
// before C++20. The middlegame half is added, not ORed, so make_score(-5, 10) is 0x0009FFFB: the
// upper half holds 9 until eg_value adds 0x8000 and reads 10 again.
constexpr Score make_score(int mg, int eg) {
  return Score(int((unsigned int)eg << 16) + mg);
}

// The added 0x8000 undoes the borrow a negative middlegame half leaves above.
inline Value eg_value(Score s) {
  union { uint16_t u; int16_t s; } eg = {uint16_t(unsigned(s + 0x8000) >> 16)};
  return Value(eg.s);
}

// Keeps the low 16 bits and reads them as signed, so 0xFFFB gives -5. Each half must stay within
// -32768 to 32767.
inline Value mg_value(Score s) {
  union { uint16_t u; int16_t s; } mg = {uint16_t(unsigned(s))};
  return Value(mg.s);
}

// ---------------------------------------------------------------- operators

#define ZELUN_ENABLE_BASE_OPERATORS(T)                                  \
  constexpr T operator+(T d1, int d2) { return T(int(d1) + d2); }       \
  constexpr T operator-(T d1, int d2) { return T(int(d1) - d2); }       \
  constexpr T operator-(T d) { return T(-int(d)); }                     \
  inline T& operator+=(T& d1, int d2) { return d1 = d1 + d2; }          \
  inline T& operator-=(T& d1, int d2) { return d1 = d1 - d2; }

// No range check: incrementing SqH8 gives NoSquare, so a loop over squares has to test its bound.
#define ZELUN_ENABLE_INCR_OPERATORS(T)                                  \
  inline T& operator++(T& d) { return d = T(int(d) + 1); }              \
  inline T& operator--(T& d) { return d = T(int(d) - 1); }

ZELUN_ENABLE_INCR_OPERATORS(PieceType)
ZELUN_ENABLE_INCR_OPERATORS(Piece)
ZELUN_ENABLE_INCR_OPERATORS(Square)
ZELUN_ENABLE_INCR_OPERATORS(File)
ZELUN_ENABLE_INCR_OPERATORS(Rank)
ZELUN_ENABLE_INCR_OPERATORS(Color)

constexpr Score operator+(Score a, Score b) { return Score(int(a) + int(b)); }
constexpr Score operator-(Score a, Score b) { return Score(int(a) - int(b)); }
constexpr Score operator-(Score s) { return Score(-int(s)); }
inline Score& operator+=(Score& a, Score b) { return a = a + b; }
inline Score& operator-=(Score& a, Score b) { return a = a - b; }
// Multiplying the packed whole scales both halves, provided neither overflows 16 bits.
// make_score(200, 0) * 200 puts 40000 in the low half, which makes eg_value read 1 instead of 0,
// and the first assert fires.
inline Score operator*(Score s, int i) {
  Score result = Score(int(s) * i);
  assert(eg_value(result) == (i * eg_value(s)));
  assert(mg_value(result) == (i * mg_value(s)));
  return result;
}
inline Score operator*(Score s, bool b) { return b ? s : ScoreZero; }
// The halves are divided separately, each rounding towards zero, because a remainder from the
// upper half would spill into the lower one: halving the packed make_score(0, 3) directly would
// give a middlegame value of -32768.
inline Score operator/(Score s, int i) { return make_score(mg_value(s) / i, eg_value(s) / i); }
// Without this the second Score would convert to int and the meaningless product would compile.
Score operator*(Score, Score) = delete;

constexpr Square operator+(Square s, Direction d) { return Square(int(s) + int(d)); }
constexpr Square operator-(Square s, Direction d) { return Square(int(s) - int(d)); }
inline Square& operator+=(Square& s, Direction d) { return s = s + d; }
inline Square& operator-=(Square& s, Direction d) { return s = s - d; }
constexpr Direction operator*(int i, Direction d) { return Direction(i * int(d)); }
constexpr Direction operator+(Direction a, Direction b) { return Direction(int(a) + int(b)); }

constexpr Color operator~(Color c) { return Color(c ^ Black); }
constexpr CastleFlag operator|(CastleFlag a, CastleFlag b) { return CastleFlag(int(a) | int(b)); }
// Keeps only the rights that belong to the colour: White & AnyCastling is WhiteCastling, and White
// & BlackKingSide is NoCastling.
constexpr CastleFlag operator&(Color c, CastleFlag cr) {
  return CastleFlag((c == White ? WhiteCastling : BlackCastling) & cr);
}

// ---------------------------------------------------------------- helpers

constexpr Square make_square(File f, Rank r) { return Square((r << 3) + f); }
constexpr File file_of(Square s) { return File(s & 7); }
constexpr Rank rank_of(Square s) { return Rank(s >> 3); }
constexpr bool is_ok(Square s) { return s >= SqA1 && s <= SqH8; }
constexpr Square flip_rank(Square s) { return Square(s ^ SqA8); }  // a1 <-> a8
constexpr Square flip_file(Square s) { return Square(s ^ SqH1); }  // a1 <-> h1
// Black's squares are mirrored by flipping the three rank bits: SqE2 (12) becomes 12 ^ 56 = 52,
// SqE7. Applying it twice restores the square.
constexpr Square relative_square(Color c, Square s) { return Square(s ^ (c * 56)); }
constexpr Rank relative_rank(Color c, Rank r) { return Rank(r ^ (c * 7)); }
constexpr Rank relative_rank(Color c, Square s) { return relative_rank(c, rank_of(s)); }
constexpr Direction pawn_push(Color c) { return c == White ? Up : Down; }

constexpr Piece make_piece(Color c, PieceType pt) { return Piece((c << 3) + pt); }
constexpr PieceType type_of(Piece pc) { return PieceType(pc & 7); }
// NoPiece yields White, so test for an empty square first.
constexpr Color color_of(Piece pc) { return Color(pc >> 3); }
constexpr Piece operator~(Piece pc) { return Piece(pc ^ 8); }  // swap colour

constexpr Square from_sq(Move m) { return Square((m >> 6) & 0x3F); }
constexpr Square to_sq(Move m) { return Square(m & 0x3F); }
// Drops the kind and promotion bits, so all four promotions between the same two squares share one
// value below 4096.
constexpr int from_to(Move m) { return m & 0xFFF; }
constexpr MoveKind kind_of(Move m) { return MoveKind(m & (3 << 14)); }
// Returns Knight for a move that is not a promotion, so check kind_of first.
constexpr PieceType promotion_type(Move m) { return PieceType(((m >> 12) & 3) + Knight); }
// Both excluded moves have equal squares: NullMove is 65 = (1 << 6) + 1, from and to square 1.
// This says nothing about legality.
constexpr bool is_ok(Move m) { return from_sq(m) != to_sq(m); }  // excludes NoMove, NullMove

constexpr Move make_move(Square from, Square to) { return Move((from << 6) + to); }

// The fields do not overlap, so they can be summed: make<Promotion>(SqA7, SqA8, Queen) is 16384 +
// (3 << 12) + (48 << 6) + 56 = 31800. The piece must lie between Knight and Queen, since King
// would carry into the kind bits; the default Knight leaves the promotion field zero for other
// kinds.
template <MoveKind K>
constexpr Move make(Square from, Square to, PieceType pt = Knight) {
  return Move(K + ((pt - Knight) << 12) + (from << 6) + to);
}

// Castling rights of one colour on one wing.
constexpr CastleFlag castle_flag(Color c, bool kingSide) {
  return c == White ? (kingSide ? WhiteKingSide : WhiteQueenSide)
                    : (kingSide ? BlackKingSide : BlackQueenSide);
}

