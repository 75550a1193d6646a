// The classical evaluation: material and placement, imbalance, pawn
// structure, piece activity, king safety, threats, passed pawns and space,
// blended by game phase with an endgame scale factor. The working state of
// one evaluation lives in an Evaluation object; the tracing instance records
// every term for the "eval" breakdown and computes the same numbers.
#pragma once

#include <iosfwd>

#include "core/bitboard.h"
#include "core/position.h"
#include "core/types.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Trace {

enum Tracing : bool { NoTrace, WithTrace };

// Rows 1-6 are the piece kinds (pawn structure, piece terms, king safety).
enum Term : int {
  TermMaterial = 8,
  TermImbalance,
  TermMobility,
  TermThreats,
  TermPassed,
  TermSpace,
  TermWinnable,
  TermTotal,
  TermCount
};

// The breakdown of the last traced evaluation, owned here: written only by
// the "eval" command's trace on the command thread.
extern Score scores[TermCount][ColorCount];

inline void clear() {
  for (auto& row : scores) row[White] = row[Black] = ScoreZero;
}

// A score as its two halves in pawns, each 5 characters wide.
std::ostream& operator<<(std::ostream& os, Score s);

// One row of the breakdown table: White, Black and their difference.
std::ostream& operator<<(std::ostream& os, Term t);

}  // namespace Trace

namespace Eval {

// Penalty for a king danger above the threshold at which it starts to count.
constexpr int KingDangerThreshold = 100;
inline Score king_danger_penalty(int kingDanger) {
  return kingDanger > KingDangerThreshold
             ? make_score(kingDanger * kingDanger / 4096, kingDanger / 16)
             : ScoreZero;
}

// The endgame scale for the strong side: the material record's verdict, or,
// when that is normal, a refinement for opposite bishops, rook endings with
// pawns on one wing, a lone queen, and few pawns.
int scale_factor(const Position& pos, const Material::Entry& me, const Pawns::Entry& pe,
                 Color strongSide);

}  // namespace Eval

template <Trace::Tracing T>
class Evaluation {
 public:
  explicit Evaluation(const Position& p) : pos(p) {}
  Evaluation& operator=(const Evaluation&) = delete;

  // From the side to move's view. The side to move must not be in check.
  Value value();

 private:
  // The terms are inlined into value(): called, each would save and restore
  // its registers and reload the position's bitboards.
  template <Color Us> [[gnu::always_inline]] inline void initialize();
  template <Color Us, PieceType Pt> [[gnu::always_inline]] inline Score pieces();
  template <Color Us> [[gnu::always_inline]] inline Score king() const;
  template <Color Us> [[gnu::always_inline]] inline Score threats() const;
  template <Color Us> [[gnu::always_inline]] inline Score passed() const;
  template <Color Us> [[gnu::always_inline]] inline Score space() const;
  Value winnable(Score score) const;

  const Position& pos;
  Material::Entry* me = nullptr;
  Pawns::Entry* pe = nullptr;
  Bitboard mobilityArea[ColorCount] = {};
  Score mobility[ColorCount] = {ScoreZero, ScoreZero};

  // attackedBy[c][pt]: squares attacked by c's pieces of type pt;
  // attackedBy[c][AllPieces]: by any of c's pieces
  Bitboard attackedBy[ColorCount][PieceTypeCount] = {};

  // Squares attacked at least twice by a side
  Bitboard attackedBy2[ColorCount] = {};

  // The king's square, clamped off the edges, and its neighbours
  Bitboard kingRing[ColorCount] = {};

  // Pieces of a side attacking the enemy king ring, and their summed weights
  int kingAttackersCount[ColorCount] = {};
  int kingAttackersWeight[ColorCount] = {};

  // Attacks of a side's pieces on squares next to the enemy king
  int kingAttacksCount[ColorCount] = {};
};
