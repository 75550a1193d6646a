// Moves written in standard algebraic notation, as opening files and test
// suites give them: whether a move is the one written, and the legal move a
// token names. Check and annotation marks are ignored; castling may be
// written with letters or zeros, a promotion with or without its '='.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

#include "core/movegen.h"
#include "core/position.h"

namespace San {

// Whether move m of pos is the one written in SAN.
inline bool matches(const Position& pos, Move m, std::string san) {
  while (!san.empty() && std::string("+#!?").find(san.back()) != std::string::npos) san.pop_back();
  if (san == "O-O" || san == "O-O-O" || san == "0-0" || san == "0-0-0")
    return kind_of(m) == Castling && (to_sq(m) > from_sq(m)) == (san.size() == 3);
  if (kind_of(m) == Castling) return false;

  PieceType promotion = NoPieceType;
  const size_t eq = san.find('=');
  if (eq != std::string::npos) {
    promotion = PieceType(std::string(" PNBRQK").find(san[eq + 1]));
    san.erase(eq);
  } else if (!san.empty() && std::isupper(static_cast<unsigned char>(san.back())) && san.size() > 2) {
    promotion = PieceType(std::string(" PNBRQK").find(san.back()));
    san.pop_back();
  }
  PieceType pt = Pawn;
  if (!san.empty() && std::string("NBRQK").find(san[0]) != std::string::npos) {
    pt = PieceType(std::string(" PNBRQK").find(san[0]));
    san.erase(0, 1);
  }
  if (san.size() < 2) return false;
  const std::string dest = san.substr(san.size() - 2);
  std::string hint = san.substr(0, san.size() - 2);
  hint.erase(std::remove(hint.begin(), hint.end(), 'x'), hint.end());

  const Square from = from_sq(m), to = to_sq(m);
  if (type_of(pos.moved_piece(m)) != pt) return false;
  if (dest != std::string{char('a' + file_of(to)), char('1' + rank_of(to))}) return false;
  if ((kind_of(m) == Promotion ? promotion_type(m) : NoPieceType) != promotion) return false;
  for (char c : hint) {
    if (c >= 'a' && c <= 'h' && file_of(from) != c - 'a') return false;
    if (c >= '1' && c <= '8' && rank_of(from) != c - '1') return false;
  }
  return true;
}

// The first legal move of pos that the token names, or NoMove.
inline Move legal_move(const Position& pos, const std::string& san) {
  for (const auto& m : MoveList<LegalMoves>(pos))
    if (matches(pos, m, san)) return m;
  return NoMove;
}

}  // namespace San
