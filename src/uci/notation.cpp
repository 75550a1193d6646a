/*
 * Writes moves as coordinate text and reads them back without a parser: to_move renders each legal
 * move through move() and compares the strings, so both directions agree on castling and
 * promotion, and illegal or malformed text gives NoMove.
 */
#include "uci/notation.h"

#include <cctype>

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
  // Only a promotion suffix is lowered: "e7e8Q" matches "e7e8q", but "E2e4" matches no move.
  if (text.size() == 5) text[4] = char(std::tolower(static_cast<unsigned char>(text[4])));
  for (const ExtMove& m : MoveList<LegalMoves>(pos))
    if (text == move(m, pos.is_chess960())) return m;
  return NoMove;
}

}  // namespace UCI
