// Evaluation dispatch and the evaluation breakdown table.
#include "eval/evaluate.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "core/position.h"
#include "eval/evaluation.h"
#include "search/thread.h"

Value Eval::damp_and_clamp(Value v, int rule50) {
  // A counter beyond 100 (possible only in a set-up position) damps to zero
  // rather than turning the sign of the score.
  v = v * std::max(100 - rule50, 0) / 100;
  return std::clamp(v, -EvaluationBound, EvaluationBound);
}

Value Eval::evaluate(const Position& pos) {
  const Value v = Evaluation<Trace::NoTrace>(pos).value();
  return damp_and_clamp(v, pos.rule50_count());
}

namespace {

// Scores are shown in pawns of the endgame pawn value.
double to_pawns(Value v) { return double(v) / double(PawnValueEg); }

}  // namespace

namespace Trace {

std::ostream& operator<<(std::ostream& os, Score s) {
  os << std::setw(5) << to_pawns(mg_value(s)) << " " << std::setw(5) << to_pawns(eg_value(s));
  return os;
}

std::ostream& operator<<(std::ostream& os, Term t) {
  if (t == TermMaterial || t == TermImbalance || t == TermWinnable || t == TermTotal)
    os << " ----  ----" << " | " << " ----  ----";
  else
    os << scores[t][White] << " | " << scores[t][Black];

  os << " | " << scores[t][White] - scores[t][Black] << "\n";
  return os;
}

}  // namespace Trace

std::string Eval::trace(const Position& pos) {
  if (pos.checkers()) return "Final evaluation: none (in check)";

  std::stringstream ss;
  ss << std::showpoint << std::noshowpos << std::fixed << std::setprecision(2);

  Trace::clear();
  if (Thread* th = pos.this_thread()) th->contempt = ScoreZero;

  Value v = Evaluation<Trace::WithTrace>(pos).value();
  v = pos.side_to_move() == White ? v : -v;

  using namespace Trace;
  ss << "     Term    |    White    |    Black    |    Total   \n"
     << "             |   MG    EG  |   MG    EG  |   MG    EG \n"
     << " ------------+-------------+-------------+------------\n"
     << "    Material | " << Term(TermMaterial)
     << "   Imbalance | " << Term(TermImbalance)
     << "       Pawns | " << Term(Pawn)
     << "     Knights | " << Term(Knight)
     << "     Bishops | " << Term(Bishop)
     << "       Rooks | " << Term(Rook)
     << "      Queens | " << Term(Queen)
     << "    Mobility | " << Term(TermMobility)
     << " King safety | " << Term(King)
     << "     Threats | " << Term(TermThreats)
     << "      Passed | " << Term(TermPassed)
     << "       Space | " << Term(TermSpace)
     << "    Winnable | " << Term(TermWinnable)
     << " ------------+-------------+-------------+------------\n"
     << "       Total | " << Term(TermTotal);

  ss << "\nClassical evaluation: " << to_pawns(v) << " (white side)\n";

  v = evaluate(pos);
  v = pos.side_to_move() == White ? v : -v;
  ss << "\nFinal evaluation:     " << to_pawns(v) << " (white side)\n";

  return ss.str();
}
