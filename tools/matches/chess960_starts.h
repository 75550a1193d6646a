// The 960 starting positions of Chess960 by their standard numbers: a
// number's digits in bases 4, 4, 6 and 10 place the light-squared bishop,
// the dark-squared bishop, the queen and the two knights, and the rooks take
// the outer two of the three squares left, the king the middle one. Number
// 518 is the standard setup.
#pragma once

#include <array>
#include <cctype>
#include <string>

namespace Chess960 {

constexpr int StartCount = 960;

// White's back rank of start number n (0 to 959), from the a-file, as "RNBQKBNR".
inline std::string back_rank(int n) {
  std::string rank(8, ' ');
  rank[2 * (n % 4) + 1] = 'B';
  n /= 4;
  rank[2 * (n % 4)] = 'B';
  n /= 4;
  // The k-th empty square from the a-file.
  const auto place = [&](int k, char piece) {
    for (char& square : rank)
      if (square == ' ' && k-- == 0) {
        square = piece;
        return;
      }
  };
  place(n % 6, 'Q');
  n /= 6;
  // The ten ways to choose the knights' two of the five squares left.
  constexpr std::array<std::array<int, 2>, 10> knights = {
      {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}};
  place(knights[n][1], 'N');  // the later square first, so the earlier one's index holds
  place(knights[n][0], 'N');
  place(0, 'R');
  place(0, 'K');
  place(0, 'R');
  return rank;
}

// The FEN of start number n, White to move. Castling rights are left out:
// the match runner the gate plays through knows castling only from the
// standard setup.
inline std::string start_fen(int n) {
  const std::string white = back_rank(n);
  std::string black;
  for (char c : white) black += char(std::tolower(static_cast<unsigned char>(c)));
  return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w - - 0 1";
}

}  // namespace Chess960
