/*
 * Evaluates through dispatch, handing it the material and placement score as a function.
 */
#include "search/interim_eval.h"

#include <algorithm>

#include "core/position.h"
#include "eval/use_nnue.h"

namespace Eval {

namespace {

Value material_and_placement(const Position& pos) {
  constexpr int MidgameLimit = 15258, EndgameLimit = 3915;
  const Score psq = pos.psq_score();
  // The clamp holds phase between 0, pure endgame, and 128, pure midgame.
  const int npm = std::clamp(pos.non_pawn_material(), EndgameLimit, MidgameLimit);
  const int phase = (npm - EndgameLimit) * 128 / (MidgameLimit - EndgameLimit);
  const Value v = (mg_value(psq) * phase + eg_value(psq) * (128 - phase)) / 128;
  // Added after the sign change, the 28 favours whichever side is to move.
  return (pos.side_to_move() == White ? v : -v) + 28;
}

}  // namespace

Value evaluate(const Position& pos) { return dispatch(pos, material_and_placement); }

}  // namespace Eval
