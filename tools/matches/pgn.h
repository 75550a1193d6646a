// Games written as PGN: moves in standard algebraic notation (castling as
// O-O or O-O-O, whichever side the rook stood on), the start position in the
// FEN and SetUp tags, and the Variant tag a Chess960 game needs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/movegen.h"
#include "core/notation.h"
#include "core/position.h"

namespace Pgn {

constexpr size_t LineWidth = 100;

// The move m of pos in algebraic notation; pos is left as it was.
inline std::string san(Position& pos, Move m) {
  const Square from = from_sq(m), to = to_sq(m);
  const PieceType pt = type_of(pos.moved_piece(m));
  std::string text;
  if (kind_of(m) == Castling) {
    text = to > from ? "O-O" : "O-O-O";  // the king "takes" its rook: the rook's side names the wing
  } else if (pt == Pawn) {
    if (pos.capture(m)) text = std::string(1, char('a' + file_of(from))) + "x";
    text += UCI::square(to);
    if (kind_of(m) == Promotion) text += std::string("=") + PieceToChar[promotion_type(m)];
  } else {
    text = PieceToChar[pt];
    bool rival = false, rivalOnFile = false, rivalOnRank = false;
    for (const ExtMove& other : MoveList<LegalMoves>(pos)) {
      const Square otherFrom = from_sq(other);
      if (otherFrom == from || to_sq(other) != to || kind_of(other) == Castling ||
          type_of(pos.moved_piece(other)) != pt)
        continue;
      rival = true;
      rivalOnFile |= file_of(otherFrom) == file_of(from);
      rivalOnRank |= rank_of(otherFrom) == rank_of(from);
    }
    if (rival && (!rivalOnFile || rivalOnRank)) text += char('a' + file_of(from));
    if (rival && rivalOnFile) text += char('1' + rank_of(from));
    if (pos.capture(m)) text += 'x';
    text += UCI::square(to);
  }
  StateInfo st;
  pos.do_move(m, st);
  if (pos.checkers()) text += MoveList<LegalMoves>(pos).size() ? '+' : '#';
  pos.undo_move(m);
  return text;
}

// One game: its tags in order, then the moves from its start, numbered from
// the start's move number, and the result, wrapped at LineWidth.
inline std::string game(const std::vector<std::pair<std::string, std::string>>& tags, int firstMoveNumber,
                        bool blackFirst, const std::vector<std::string>& sanMoves, const std::string& result) {
  std::string text;
  for (const auto& [name, value] : tags) text += "[" + name + " \"" + value + "\"]\n";
  text += "\n";
  std::string line;
  const auto add = [&](const std::string& word) {
    if (!line.empty() && line.size() + 1 + word.size() > LineWidth) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  };
  int number = firstMoveNumber;
  bool black = blackFirst;
  for (size_t i = 0; i < sanMoves.size(); ++i) {
    if (!black) add(std::to_string(number) + ". " + sanMoves[i]);
    else if (i == 0) add(std::to_string(number) + "... " + sanMoves[i]);
    else add(sanMoves[i]);
    if (black) ++number;
    black = !black;
  }
  add(result);
  return text + line + "\n\n";
}

}  // namespace Pgn
