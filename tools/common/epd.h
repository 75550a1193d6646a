// Test suites in EPD: a position per line, with its best moves ("bm", in
// standard algebraic notation, tools/common/san.h) and its name ("id").
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Epd {

struct Entry {
  std::string fen;  // with move counters added
  std::vector<std::string> bestMoves;
  std::string id;
};

inline std::vector<Entry> read(const std::string& path) {
  std::vector<Entry> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream is(line);
    std::string board, side, castling, ep;
    if (!(is >> board >> side >> castling >> ep)) continue;
    Entry p;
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
        if (p.id.size() >= 2 && p.id.front() == '"') p.id = p.id.substr(1, p.id.size() - 2);
      }
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace Epd
