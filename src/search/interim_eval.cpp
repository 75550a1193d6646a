#include "search/interim_eval.h"

#include <algorithm>

#include "core/position.h"

namespace Eval {

Value evaluate(const Position& pos) {
  constexpr int MidgameLimit = 15258, EndgameLimit = 3915;
  const Score psq = pos.psq_score();
  const int npm = std::max(EndgameLimit, std::min(pos.non_pawn_material(), MidgameLimit));
  const int phase = (npm - EndgameLimit) * 128 / (MidgameLimit - EndgameLimit);
  const Value v = (mg_value(psq) * phase + eg_value(psq) * (128 - phase)) / 128;
  return (pos.side_to_move() == White ? v : -v) + 28;
}

}  // namespace Eval
