#include "core/notation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/movegen.h"
#include "core/position.h"

namespace UCI {

std::string square(Square s) {
  return std::string{char('a' + file_of(s)), char('1' + rank_of(s))};
}

std::string move(Move m, bool chess960) {
  if (m == NoMove) return "(none)";
  if (m == NullMove) return "0000";

  const Square from = from_sq(m);
  Square to = to_sq(m);
  // Castling is stored as king takes rook; standard notation names the king's destination.
  if (kind_of(m) == Castling && !chess960) to = make_square(to > from ? FileG : FileC, rank_of(from));

  std::string text = square(from) + square(to);
  if (kind_of(m) == Promotion) text += " pnbrqk"[promotion_type(m)];
  return text;
}

Move to_move(const Position& pos, std::string text) {
  if (text.size() == 5) text[4] = char(std::tolower(static_cast<unsigned char>(text[4])));
  for (const ExtMove& m : MoveList<LegalMoves>(pos))
    if (text == move(m, pos.is_chess960())) return m;
  return NoMove;
}

std::string value(Value v) {
  std::ostringstream ss;
  if (std::abs(v) < MateBound)
    ss << "cp " << v * 100 / PawnValueEg;
  else
    ss << "mate " << (v > 0 ? MateValue + 1 - v : -MateValue - v) / 2;
  return ss.str();
}

// A logistic model of the game result, fitted on self-play games: the score
// that means an even chance shrinks as the game goes on.
int win_rate_model(Value v, int ply) {
  const double m = std::min(ply, 240) / 64.0;
  const double a = ((-8.24404295 * m + 64.23892342) * m - 95.73056462) * m + 153.86478679;
  const double b = ((-3.37154371 * m + 28.44489198) * m - 56.67657741) * m + 72.05858751;
  const double x = std::clamp(double(100 * v) / PawnValueEg, -1000.0, 1000.0);
  return int(0.5 + 1000 / (1 + std::exp((a - x) / b)));
}

std::string wdl(Value v, int ply) {
  const int w = win_rate_model(v, ply);
  const int l = win_rate_model(-v, ply);
  std::ostringstream ss;
  ss << " wdl " << w << " " << 1000 - w - l << " " << l;
  return ss.str();
}

}  // namespace UCI
