// The entry of the evaluation (Eval::evaluate) and the "eval" breakdown table.
#include "eval/evaluate.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "core/position.h"
#include "eval/classical.h"
#include "eval/dispatch.h"
#include "eval/eval_context.h"
#include "eval/nnue/evaluate_nnue.h"

// Routes the static evaluation through the dispatcher and builds the printable breakdown. The
// trace clears a shared table of term scores, runs the classical evaluator in tracing mode, then
// streams rows from that table, so those steps must keep their order. Values arrive from the side
// to move's view and are turned to White's before printing.
Value Eval::evaluate(const Position& pos) { return dispatch(pos, classical_value); }

void Eval::prepare(const Position& pos) {
  if (useNNUE) NNUE::update_accumulators(pos);
}

namespace {

// Scores are shown in pawns of the endgame pawn value.
double to_pawns(Value v) { return double(v) / double(PawnValueEg); }

}  // namespace

namespace Trace {

std::ostream& operator<<(std::ostream& os, Score s) {
  // A stream width lasts for one output only, so it is set again before each number.
  os << std::setw(5) << to_pawns(mg_value(s)) << " " << std::setw(5) << to_pawns(eg_value(s));
  return os;
}

std::ostream& operator<<(std::ostream& os, Term t) {
  // These terms show dashes for the two sides and only their difference in the last column.
  if (t == TermMaterial || t == TermImbalance || t == TermWinnable || t == TermTotal)
    os << " ----  ----" << " | " << " ----  ----";
  else
    os << scores[t][White] << " | " << scores[t][Black];

  os << " | " << scores[t][White] - scores[t][Black] << "\n";
  return os;
}

}  // namespace Trace

std::string Eval::trace(const Position& pos) {
  // The evaluation requires a side to move that is not in check, so this returns before any shared
  // state changes.
  if (pos.checkers()) return "Final evaluation: none (in check)";

  std::stringstream ss;
  ss << std::showpoint << std::noshowpos << std::fixed << std::setprecision(2);

  Trace::clear();
  // Keeps contempt left by an earlier search out of the figures; it stays zero until a search sets
  // it again.
  if (EvalContext* th = context_of(pos)) th->contempt = ScoreZero;

  Value v = Evaluation<Trace::WithTrace>(pos).value();
  // With Black to move, a value of 50 becomes -50 for White.
  v = pos.side_to_move() == White ? v : -v;

  using namespace Trace;
  // The Term casts pick the row-printing operator for piece types too.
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

  if (useNNUE) {
    v = NNUE::evaluate(pos);
    v = pos.side_to_move() == White ? v : -v;
    ss << "\nNNUE evaluation:      " << to_pawns(v) << " (white side)\n";
  }

  // This goes through the dispatcher, so it can differ from both figures above.
  v = evaluate(pos);
  v = pos.side_to_move() == White ? v : -v;
  ss << "\nFinal evaluation:     " << to_pawns(v) << " (white side)\n";

  return ss.str();
}
