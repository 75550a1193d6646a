// Chess960 starting positions for self-play and the gate: the 960 back ranks
// by their usual numbering (0 to 959, number 518 being the standard one), or
// a list read from a file.
//
// A number n places, in this order: the light-squared bishop on file b, d, f
// or h by n % 4; the dark-squared one on a, c, e or g by (n / 4) % 4; the
// queen on the ((n / 16) % 6)-th free square; the two knights on the free
// squares that (n / 96) picks of the five left (KnightPairs); the rooks and
// the king between them on the last three. Black mirrors White.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "core/position.h"

namespace Chess960 {

constexpr int StartCount = 960;

// The free squares (of five) the knights take, by n / 96.
constexpr int KnightPairs[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};

// White's back rank of start number n, files a to h ("RNBQKBNR" for 518).
inline std::string back_rank(int n) {
  std::string rank(8, ' ');
  rank[size_t(2 * (n % 4) + 1)] = 'B';
  rank[size_t(2 * (n / 4 % 4))] = 'B';
  const auto place_on_free = [&](int index, char piece) {
    for (size_t f = 0; f < rank.size(); ++f)
      if (rank[f] == ' ' && index-- == 0) {
        rank[f] = piece;
        return;
      }
  };
  place_on_free(n / 16 % 6, 'Q');
  const int* knights = KnightPairs[n / 96];
  place_on_free(knights[1], 'N');  // the later square first, so that the earlier index still counts from a
  place_on_free(knights[0], 'N');
  for (char piece : {'R', 'K', 'R'}) place_on_free(0, piece);
  return rank;
}

// The start position of number n, castling rights given by the rooks' files
// (as a Chess960 position writes them), White to move.
inline std::string start_fen(int n) {
  const std::string white = back_rank(n);
  std::string black, rights;
  for (char c : white) black += char(c - 'A' + 'a');
  const size_t outer[2] = {white.rfind('R'), white.find('R')};  // the king-side rook, then the queen-side one
  for (size_t f : outer) rights += char('A' + f);
  for (size_t f : outer) rights += char('a' + f);
  return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + rights + " - 0 1";
}

inline std::vector<std::string> all_starts() {
  std::vector<std::string> starts;
  for (int n = 0; n < StartCount; ++n) starts.push_back(start_fen(n));
  return starts;
}

// Start positions listed in a file, one a line: a start number (0 to 959) or
// a FEN. Blank lines and lines starting with '#' are skipped. Anything else
// fails the whole file, with the line in `error`: a set played from half a
// list would not be the set its settings name.
inline bool read_starts(const std::string& file, std::vector<std::string>& starts, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "cannot read " + file;
    return false;
  }
  starts.clear();
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos || line[begin] == '#') continue;
    line = line.substr(begin, line.find_last_not_of(" \t") + 1 - begin);
    if (line.find_first_not_of("0123456789") == std::string::npos) {
      if (line.size() <= 3 && std::stoi(line) < StartCount) {
        starts.push_back(start_fen(std::stoi(line)));
        continue;
      }
    } else if (Position::valid_fen(line)) {
      starts.push_back(line);
      continue;
    }
    error = file + " line " + std::to_string(lineNumber) + ": \"" + line +
            "\" is neither a start number from 0 to " + std::to_string(StartCount - 1) + " nor a FEN";
    return false;
  }
  if (starts.empty()) error = file + " lists no start position";
  return !starts.empty();
}

}  // namespace Chess960
