// Test positions in EPD with best moves in standard algebraic notation.
#pragma once

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/movegen.h"
#include "core/position.h"

namespace SearchTest {

struct EpdPosition {
  std::string fen;  // with move counters added
  // Best moves as the file spells them, for example Nbxd7. A position may list several, and
  // playing one of them counts as solving it.
  std::vector<std::string> bestMoves;
  std::string id;
};

// Reads four board fields, then operations split at semicolons. A file that cannot be opened gives
// an empty list.
inline std::vector<EpdPosition> read_epd(const std::string& path) {
  std::vector<EpdPosition> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream is(line);
    std::string board, side, castling, ep;
    // Blank lines and lines with fewer than four fields are passed over.
    if (!(is >> board >> side >> castling >> ep)) continue;
    EpdPosition p;
    // EPD has no move counters, so a halfmove clock of 0 and move number 1 complete the FEN.
    p.fen = board + " " + side + " " + castling + " " + ep + " 0 1";
    std::string rest;
    std::getline(is, rest);
    std::istringstream ops(rest);
    for (std::string op; std::getline(ops, op, ';');) {
      std::istringstream words(op);
      std::string code;
      words >> code;
      if (code == "bm")
        for (std::string m; words >> m;) p.bestMoves.push_back(m);
      else if (code == "id") {
        words >> p.id;
        // The quotes go: nine characters of "WAC.001" with quotes become the seven between them.
        if (p.id.size() >= 2 && p.id.front() == '"') p.id = p.id.substr(1, p.id.size() - 2);
      }
    }
    out.push_back(p);
  }
  return out;
}

// Whether move m of pos is the one written in SAN (check marks ignored).
inline bool san_matches(const Position& pos, Move m, std::string san) {
  while (!san.empty() && std::string("+#!?").find(san.back()) != std::string::npos) san.pop_back();
  // Kingside castling moves the king to a higher square, and its text has three characters, so
  // both sides of the comparison agree for either wing.
  if (san == "O-O" || san == "O-O-O" || san == "0-0" || san == "0-0-0")
    return kind_of(m) == Castling && (to_sq(m) > from_sq(m)) == (san.size() == 3);
  if (kind_of(m) == Castling) return false;

  PieceType promotion = NoPieceType;
  const size_t eq = san.find('=');
  if (eq != std::string::npos) {
    // The index in the string is the piece type, with the blank standing for 0: N gives 2 and Q
    // gives 5.
    promotion = PieceType(std::string(" PNBRQK").find(san[eq + 1]));
    san.erase(eq);
  } else if (!san.empty() && std::isupper(static_cast<unsigned char>(san.back())) && san.size() > 2) {
    // Promotions are also written without the equals sign, as in b8Q.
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
  // What stands before the target square tells apart pieces that could go there: Nbxd7 leaves "bx"
  // here and "b" once the capture sign is gone.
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

}  // namespace SearchTest
