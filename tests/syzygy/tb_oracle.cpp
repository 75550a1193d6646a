/*
 * Computes win, draw and loss values with distances to mate, a capture or a pawn move for small
 * materials, by retrograde analysis. A query enters through solve, which handles en-passant rights
 * by looking one ply ahead and otherwise calls lookup; lookup brings the position to a stored
 * material, slot order and symmetry image, then reads one cell of a slice. Slices are solved on
 * first use and cached. While one is being solved, moves that leave it are valued through solve
 * again, so the slices it depends on are finished first. The functions at the end generate legal
 * positions from a material name.
 */
#include "tb_oracle.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace tb_oracle {

namespace {

// Marks a cell not yet written. A stored cell keeps wdl + 2, at most 4, in its low three bits, so
// 0xFFFF cannot be mistaken for a result.
constexpr uint16_t Unsolved = 0xFFFF;
constexpr int RuleLimit = 100;  // plies without capture or pawn move

int file_of(int s) { return s & 7; }
int rank_of(int s) { return s >> 3; }
uint64_t bit(int s) { return uint64_t(1) << s; }

// Board geometry on an empty board.
struct Geometry {
  // pawnAttack is indexed by the colour of the attacking pawn, then its square. between is 0 both
  // for neighbours and for squares that share no line, so it has to be read together with line.
  uint64_t knight[64] = {}, king[64] = {}, pawnAttack[2][64] = {};
  uint64_t between[64][64] = {};
  int line[64][64] = {};  // 1 rook line, 2 bishop line, 0 none
  std::vector<int> ray[64][8];  // directions 0-3 orthogonal, 4-7 diagonal
  int triangle[64];             // a1-d1-d4 triangle code, or -1
  uint64_t triangleSet = 0;

  Geometry() {
    const int df[8] = {1, -1, 0, 0, 1, 1, -1, -1}, dr[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    auto on = [](int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; };
    int code = 0;
    for (int s = 0; s < 64; ++s) {
      int f = file_of(s), r = rank_of(s);
      // Codes follow square order: a1 to d1 get 0 to 3, b2 to d2 get 4 to 6, c3 and d3 get 7 and
      // 8, and d4 gets 9. These ten codes are the radix of a folded king in the index.
      triangle[s] = f <= 3 && r <= f ? code++ : -1;
      if (triangle[s] >= 0)
        triangleSet |= bit(s);
      for (int a = -2; a <= 2; ++a)
        for (int b = -2; b <= 2; ++b) {
          if (!on(f + a, r + b))
            continue;
          int t = (r + b) * 8 + f + a;
          if (std::abs(a) + std::abs(b) == 3 && a && b)
            knight[s] |= bit(t);
          if (std::max(std::abs(a), std::abs(b)) == 1)
            king[s] |= bit(t);
        }
      for (int c = 0; c < 2; ++c)
        for (int a : {-1, 1})
          if (on(f + a, r + (c ? -1 : 1)))
            pawnAttack[c][s] |= bit((r + (c ? -1 : 1)) * 8 + f + a);
      for (int d = 0; d < 8; ++d) {
        uint64_t path = 0;
        for (int k = 1; on(f + k * df[d], r + k * dr[d]); ++k) {
          int t = (r + k * dr[d]) * 8 + f + k * df[d];
          ray[s][d].push_back(t);
          line[s][t] = d < 4 ? 1 : 2;
          // path takes in t after between is stored, so neither end is included: from a1 to d1 the
          // mask holds b1 and c1.
          between[s][t] = path;
          path |= bit(t);
        }
      }
    }
  }
};

const Geometry& geo() {
  static const Geometry g;
  return g;
}

uint64_t occupancy(const Board& b) {
  uint64_t occ = 0;
  for (int i = 0; i < b.count; ++i)
    occ |= bit(b.square[i]);
  return occ;
}

int man_on(const Board& b, int sq) {
  for (int i = 0; i < b.count; ++i)
    if (b.square[i] == sq)
      return i;
  return -1;
}

// For a slider, line must suit the kind of man and no square of between may be in occ. An
// unaligned pair has an empty mask and is rejected by line instead. target must be a real square,
// because it indexes the geometry arrays.
bool attacked(const Board& b, int target, int by, uint64_t occ) {
  const Geometry& g = geo();
  for (int i = 0; i < b.count; ++i) {
    if (b.color[i] != by)
      continue;
    int s = b.square[i];
    bool clear = !(g.between[s][target] & occ);
    switch (b.kind[i]) {
      case Kind::Pawn: if (g.pawnAttack[by][s] & bit(target)) return true; break;
      case Kind::Knight: if (g.knight[s] & bit(target)) return true; break;
      case Kind::King: if (g.king[s] & bit(target)) return true; break;
      case Kind::Bishop: if (g.line[s][target] == 2 && clear) return true; break;
      case Kind::Rook: if (g.line[s][target] == 1 && clear) return true; break;
      case Kind::Queen: if (g.line[s][target] && clear) return true; break;
      case Kind::None: break;
    }
  }
  return false;
}

int king_of(const Board& b, int c) {
  for (int i = 0; i < b.count; ++i)
    if (b.kind[i] == Kind::King && b.color[i] == c)
      return b.square[i];
  return -1;
}

bool in_check(const Board& b) { return attacked(b, king_of(b, b.stm), 1 - b.stm, occupancy(b)); }

// Calls f(child, zeroing) for every legal move.
template <typename F>
void for_each_legal_move(const Board& b, F&& f) {
  const Geometry& g = geo();
  const uint64_t occ = occupancy(b);
  const int us = b.stm, them = 1 - us;
  uint64_t own = 0;
  for (int i = 0; i < b.count; ++i)
    if (b.color[i] == us)
      own |= bit(b.square[i]);

  // Builds the child on a copy and passes it on if the mover's king is not attacked. The move is
  // written before the victim is removed: if the moving man is the last one, it is copied into the
  // freed slot with its new square. Captures can therefore disturb the slot order, which lookup
  // restores. Zeroing is read from b, since a promotion has already changed the kind in c.
  auto play = [&](int i, int to, Kind promotion, int victim, int ep = -1) {
    Board c = b;
    // The default of -1 makes an earlier en-passant right lapse after one ply.
    c.epSquare = ep;
    c.stm = them;
    c.square[i] = to;
    if (promotion != Kind::None)
      c.kind[i] = promotion;
    if (victim >= 0) {  // the last man takes the captured one's place
      --c.count;
      c.kind[victim] = c.kind[c.count];
      c.color[victim] = c.color[c.count];
      c.square[victim] = c.square[c.count];
    }
    if (!attacked(c, king_of(c, us), them, occupancy(c)))
      f(c, victim >= 0 || b.kind[i] == Kind::Pawn);
  };

  for (int i = 0; i < b.count; ++i) {
    if (b.color[i] != us)
      continue;
    const int from = b.square[i];
    auto step_to = [&](int to) {
      if (!(own & bit(to)))
        play(i, to, Kind::None, man_on(b, to));
    };
    switch (b.kind[i]) {
      case Kind::Pawn: {
        const int up = us == 0 ? 8 : -8;
        const int lastRank = us == 0 ? 7 : 0;
        auto advance = [&](int to, int victim) {
          if (rank_of(to) == lastRank)
            for (Kind k : {Kind::Queen, Kind::Rook, Kind::Bishop, Kind::Knight})
              play(i, to, k, victim);
          else
            play(i, to, Kind::None, victim);
        };
        if (!(occ & bit(from + up))) {
          advance(from + up, -1);
          // A right is recorded when an enemy pawn attacks the passed square; otherwise the child
          // keeps -1 and solve can go straight to lookup. Whether the capture would expose a king
          // is left to the test in play.
          if (rank_of(from) == (us == 0 ? 1 : 6) && !(occ & bit(from + 2 * up))) {
            // A pawn beside the square reached may take en passant.
            int ep = -1;
            for (int k = 0; k < b.count; ++k)
              if (b.color[k] == them && b.kind[k] == Kind::Pawn &&
                  (g.pawnAttack[them][b.square[k]] & bit(from + up)))
                ep = from + up;
            play(i, from + 2 * up, Kind::None, -1, ep);
          }
        }
        // The loop takes the lowest set bit each time. En passant finds its victim one rank behind
        // the target: White capturing on d6 (43) removes the man on d5 (35).
        for (uint64_t t = g.pawnAttack[us][from]; t; t &= t - 1) {
          int to = __builtin_ctzll(t);
          int victim = man_on(b, to);
          if (victim >= 0 && b.color[victim] == them)
            advance(to, victim);
          else if (to == b.epSquare)
            play(i, to, Kind::None, man_on(b, to - up));
        }
        break;
      }
      case Kind::Knight:
        for (uint64_t t = g.knight[from]; t; t &= t - 1)
          step_to(__builtin_ctzll(t));
        break;
      case Kind::King:
        for (uint64_t t = g.king[from]; t; t &= t - 1)
          step_to(__builtin_ctzll(t));
        break;
      default: {
        // Rooks use directions 0-3, bishops 4-7 and queens both groups. A ray ends after the first
        // occupied square, which step_to has by then tried as a capture.
        int first = b.kind[i] == Kind::Bishop ? 4 : 0;
        int last = b.kind[i] == Kind::Rook ? 4 : 8;
        for (int d = first; d < last; ++d)
          for (int to : g.ray[from][d]) {
            step_to(to);
            if (occ & bit(to))
              break;
          }
      }
    }
  }
}

Kind kind_of_letter(char c) {
  switch (c) {
    case 'P': return Kind::Pawn;
    case 'N': return Kind::Knight;
    case 'B': return Kind::Bishop;
    case 'R': return Kind::Rook;
    case 'Q': return Kind::Queen;
    case 'K': return Kind::King;
  }
  throw std::invalid_argument(std::string("not a piece letter: ") + c);
}

char letter(Kind k) { return " PNBRQK"[int(k)]; }

int worth(Kind k) {
  constexpr int W[] = {0, 1, 3, 3, 5, 9, 0};
  return W[int(k)];
}

std::string side_letters(const Board& b, int c) {
  std::string s;
  for (Kind k : {Kind::King, Kind::Queen, Kind::Rook, Kind::Bishop, Kind::Knight, Kind::Pawn})
    for (int i = 0; i < b.count; ++i)
      if (b.color[i] == c && b.kind[i] == k)
        s += letter(k);
  return s;
}

int side_worth(const std::string& s) {
  int w = 0;
  for (char c : s)
    w += worth(kind_of_letter(c));
  return w;
}

// The side listed first in a stored table: the stronger, ties by letters.
bool first_is_stored(const std::string& a, const std::string& b) {
  // Kings count as 0, so KQ against KR compares 9 with 5. At equal worth the letter strings
  // decide, and identical strings keep the given order.
  return side_worth(a) != side_worth(b) ? side_worth(a) > side_worth(b) : a >= b;
}

// XOR with 56 flips the rank and keeps the file, so e2 (12) becomes e7 (52). Side to move and
// en-passant square change along with the colours, which leaves the verdict for the side to move
// as it was.
Board color_swapped(const Board& b) {
  Board c = b;
  for (int i = 0; i < c.count; ++i)
    c.color[i] = 1 - c.color[i], c.square[i] ^= 56;
  c.stm = 1 - b.stm;
  if (c.epSquare >= 0)
    c.epSquare ^= 56;
  return c;
}

// The eight symmetries of the board: bit 0 mirrors files, bit 1 ranks, bit 2
// then exchanges file and rank.
int transform(int s, int k) {
  int f = file_of(s), r = rank_of(s);
  if (k & 1) f = 7 - f;
  if (k & 2) r = 7 - r;
  if (k & 4) std::swap(f, r);
  return r * 8 + f;
}

// The symmetry that brings a square into the a1-d1-d4 triangle.
int folding(int s) {
  // For g5 both file and rank are in the upper half, so k is 3 and the square maps to b4. That
  // lies above the diagonal, so bit 2 is added, and 7 leads to d2. A square landing on the
  // diagonal keeps bit 2 clear, which settles the choice between its two symmetries.
  int k = (file_of(s) > 3 ? 1 : 0) | (rank_of(s) > 3 ? 2 : 0);
  int t = transform(s, k);
  return rank_of(t) > file_of(t) ? k | 4 : k;
}

}  // namespace

std::string Board::fen() const {
  std::string out;
  for (int r = 7; r >= 0; --r) {
    int empty = 0;
    for (int f = 0; f < 8; ++f) {
      int i = man_on(*this, r * 8 + f);
      if (i < 0) {
        ++empty;
        continue;
      }
      if (empty)
        out += char('0' + empty), empty = 0;
      char c = letter(kind[i]);
      out += color[i] ? char(c - 'A' + 'a') : c;
    }
    if (empty)
      out += char('0' + empty);
    if (r)
      out += '/';
  }
  out += stm ? " b - " : " w - ";
  if (epSquare >= 0)
    out += std::string(1, char('a' + file_of(epSquare))) + char('1' + rank_of(epSquare));
  else
    out += "-";
  return out + " 0 1";
}

// A material's men in slot order (White's king and men, then Black's), the
// pawns fixed per slice, the others varying over the squares of a slice.
struct Oracle::Table {
  int n = 0;
  Kind kind[MaxMen] = {};
  int color[MaxMen] = {};
  std::vector<int> pawnSlots, moverSlots;
  bool folded = false;  // no pawns: White's king kept in the a1-d1-d4 triangle
  size_t sliceSize = 0;
  std::map<uint64_t, std::vector<uint16_t>> slices;

  uint32_t weight[MaxMen] = {};  // index multiplier of each mover's square code

  // Square code of a mover: its square, or for a folded White king its
  // triangle code (-1 outside the triangle).
  int code(int slot, int sq) const { return folded && slot == 0 ? geo().triangle[sq] : sq; }

  // Index of a placement of the movers (squares by slot) and side to move.
  uint32_t index(const int* sq, int stm) const {
    // A mixed-radix number with the side to move as its lowest bit. In a folded table White's king
    // must already be in the triangle, as its code is -1 elsewhere.
    uint32_t idx = 0;
    for (int m : moverSlots)
      idx += uint32_t(code(m, sq[m])) * weight[m];
    return idx * 2 + uint32_t(stm);
  }

  // Inverse of index. The last mover has the smallest weight, so slots are peeled off from the
  // back. Pawn squares in b are left alone, and men may land on the same square, which legal
  // rejects later.
  void place(uint32_t idx, Board& b) const {
    b.stm = int(idx & 1);
    idx >>= 1;
    for (size_t m = moverSlots.size(); m-- > 0;) {
      if (m == 0 && folded) {
        static const std::vector<int> squareOf = [] {
          std::vector<int> v(10);
          for (int s = 0; s < 64; ++s)
            if (geo().triangle[s] >= 0)
              v[geo().triangle[s]] = s;
          return v;
        }();
        b.square[moverSlots[m]] = squareOf[idx % 10];
        idx /= 10;
      } else {
        b.square[moverSlots[m]] = int(idx % 64);
        idx /= 64;
      }
    }
  }

  // Pawn squares by slot, equal pawns in rising order, packed 6 bits each.
  uint64_t pawn_key(int* sq) const {
    // The sort changes the caller's array. Without it, two white pawns on 8 and 9 could give 521
    // or 584 for the same position; sorted, they give 8 * 64 + 9 = 521.
    for (size_t a = 0; a < pawnSlots.size(); ++a)
      for (size_t c = a + 1; c < pawnSlots.size(); ++c)
        if (color[pawnSlots[a]] == color[pawnSlots[c]] && sq[pawnSlots[c]] < sq[pawnSlots[a]])
          std::swap(sq[pawnSlots[a]], sq[pawnSlots[c]]);
    uint64_t key = 0;
    for (int s : pawnSlots)
      key = key * 64 + uint64_t(sq[s]);
    return key;
  }

  // Undoes pawn_key and leaves the movers' squares for place to fill.
  Board board_of_slice(uint64_t key) const {
    Board b;
    b.count = n;
    for (int i = 0; i < n; ++i)
      b.kind[i] = kind[i], b.color[i] = color[i];
    for (size_t p = pawnSlots.size(); p-- > 0;) {
      b.square[pawnSlots[p]] = int(key % 64);
      key /= 64;
    }
    return b;
  }
};

// Defined here because Table is complete at this point, as unique_ptr needs in order to delete
// one.
Oracle::Oracle() = default;
Oracle::~Oracle() = default;

// Letters before the v are White's, later ones Black's. The men share square 0 until the caller
// places them. An unknown letter or more than MaxMen men throws invalid_argument.
Board men_of(const std::string& name) {
  Board b;
  int c = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == 'v') {
      c = 1;
      continue;
    }
    if (b.count == MaxMen)
      throw std::invalid_argument("too many men: " + name);
    b.add(kind_of_letter(name[i]), c, 0);
  }
  return b;
}

std::string material_name(const Board& b) { return side_letters(b, 0) + "v" + side_letters(b, 1); }

// Requires distinct squares on the board, no pawn on the first or last rank, both kings, and no
// check against the side that has just moved. The king tests come before attacked, which could not
// index its arrays with -1. The en-passant square is not examined.
bool Oracle::legal(const Board& b) {
  uint64_t occ = 0;
  for (int i = 0; i < b.count; ++i) {
    if (b.square[i] < 0 || b.square[i] > 63 || (occ & bit(b.square[i])))
      return false;
    if (b.kind[i] == Kind::Pawn && (rank_of(b.square[i]) == 0 || rank_of(b.square[i]) == 7))
      return false;
    occ |= bit(b.square[i]);
  }
  return king_of(b, 0) >= 0 && king_of(b, 1) >= 0 && !attacked(b, king_of(b, 1 - b.stm), b.stm, occ);
}

// Sets up the layout without solving anything. Tables are held by unique_ptr, so the raw pointers
// kept in byMaterial survive later insertions.
Oracle::Table& Oracle::table(const std::string& name) {
  auto it = tables.find(name);
  if (it != tables.end())
    return *it->second;

  auto t = std::make_unique<Table>();
  Board men = men_of(name);
  t->n = men.count;
  for (int i = 0; i < men.count; ++i) {
    t->kind[i] = men.kind[i];
    t->color[i] = men.color[i];
    (men.kind[i] == Kind::Pawn ? t->pawnSlots : t->moverSlots).push_back(i);
  }
  t->folded = t->pawnSlots.empty();
  uint32_t w = 1;
  // Weights grow from the last mover to the first. KQvK gets 1 for Black's king, 64 for the queen
  // and 4096 for White's king, whose ten codes make 40960 placements and 81920 cells with the side
  // to move.
  for (size_t m = t->moverSlots.size(); m-- > 0;) {
    t->weight[t->moverSlots[m]] = w;
    w *= m == 0 && t->folded ? 10 : 64;
  }
  t->sliceSize = size_t(w) * 2;
  return *tables.emplace(name, std::move(t)).first->second;
}

void Oracle::solve_table(const std::string& name) {
  Table& t = table(name);
  if (t.pawnSlots.empty()) {
    slice(t, 0);
    return;
  }
  // Every pawn placement; each slice pulls in the ones its pawn moves reach.
  std::vector<int> sq(size_t(t.n), 0);
  // Tries squares 8 to 55 for each pawn and drops overlaps once the placement is complete.
  // Exchanged equal pawns and file-mirrored placements arrive at the same smaller key, so slice
  // answers the repeats from its cache.
  std::function<void(size_t)> place = [&](size_t p) {
    if (p == t.pawnSlots.size()) {
      Board b = t.board_of_slice(0);
      for (int s : t.pawnSlots)
        b.square[s] = sq[size_t(s)];
      uint64_t occ = 0;
      for (int s : t.pawnSlots) {
        if (occ & bit(b.square[s]))
          return;
        occ |= bit(b.square[s]);
      }
      int key[MaxMen], mirrored[MaxMen];
      for (int i = 0; i < t.n; ++i)
        key[i] = b.square[i], mirrored[i] = b.square[i] ^ 7;
      uint64_t k1 = t.pawn_key(key), k2 = t.pawn_key(mirrored);
      slice(t, std::min(k1, k2));
      return;
    }
    for (int s = 8; s < 56; ++s) {
      sq[size_t(t.pawnSlots[p])] = s;
      place(p + 1);
    }
  };
  place(0);
}

const std::vector<uint16_t>& Oracle::slice(Table& t, uint64_t key) {
  auto it = t.slices.find(key);
  if (it != t.slices.end())
    return it->second;
  // The cells are built in a local vector because solving may insert other slices into this same
  // map. The recursion ends because a move out of a slice removes a man or advances a pawn, and
  // neither can be undone. Map insertions leave earlier references valid.
  std::vector<uint16_t> cells;
  solve_slice(t, key, cells);
  return t.slices.emplace(key, std::move(cells)).first->second;
}

Verdict Oracle::lookup(const Board& b) {
  if (b.count == 2)
    return {};
  uint64_t material = 0;  // three bits per kind and colour
  // The sum does not depend on the order of the men and spares repeated lookups the string
  // building. A white queen (kind 5) adds 1 << 15, a black one 1 << 36.
  for (int i = 0; i < b.count; ++i)
    material += uint64_t(1) << (3 * (b.color[i] * 7 + int(b.kind[i])));
  auto known = byMaterial.find(material);
  if (known == byMaterial.end()) {
    const std::string white = side_letters(b, 0), black = side_letters(b, 1);
    const bool swap = !first_is_stored(white, black);
    Table* stored = &table(swap ? black + "v" + white : white + "v" + black);
    known = byMaterial.emplace(material, std::make_pair(stored, swap)).first;
  }
  const bool swap = known->second.second;
  const Board c = swap ? color_swapped(b) : b;
  Table& t = *known->second.first;

  int sq[MaxMen];
  bool used[MaxMen] = {};
  // Men are dealt to slots by kind and colour, and used stops two equal men from claiming the same
  // one. Which of two equal rooks gets which slot does not matter, as both arrangements have a
  // cell.
  for (int s = 0; s < t.n; ++s)
    for (int i = 0; i < c.count; ++i)
      if (!used[i] && c.kind[i] == t.kind[s] && c.color[i] == t.color[s]) {
        used[i] = true;
        sq[s] = c.square[i];
        break;
      }

  uint64_t key = 0;
  if (t.folded) {
    // The whole board turns with White's king in slot 0. If the king lands on the diagonal, the
    // position and its reflection both have cells, and these agree in value.
    int k = folding(sq[0]);
    for (int s = 0; s < t.n; ++s)
      sq[s] = transform(sq[s], k);
  } else {
    int mirrored[MaxMen];
    for (int s = 0; s < t.n; ++s)
      mirrored[s] = sq[s] ^ 7;
    key = t.pawn_key(sq);
    // Pawns leave the file mirror as the one usable symmetry. The smaller key names the solved
    // slice, and when the mirrored one wins, the movers have to take their mirrored squares too.
    uint64_t mirroredKey = t.pawn_key(mirrored);
    if (mirroredKey < key) {
      key = mirroredKey;
      std::copy(mirrored, mirrored + t.n, sq);
    }
  }

  uint16_t cell = slice(t, key)[t.index(sq, c.stm)];
  assert(cell != Unsolved);
  Verdict v;
  v.wdl = (cell & 7) - 2;
  int dist = cell >> 3;
  // A mated side is stored with distance 0 and reports -1, so that a loss stays negative. Verdicts
  // 1 and -1 carry no distance and report 0.
  v.dtz = v.wdl == 2 ? dist : v.wdl == -2 ? (dist ? -dist : -1) : 0;
  return v;
}

Verdict Oracle::solve(const Board& b) {
  if (b.epSquare < 0)
    return lookup(b);

  // The tables hold no en-passant rights: look one ply ahead.
  Verdict best{-3, 0};
  int bestDist = 0;
  for_each_legal_move(b, [&](const Board& c, bool zeroing) {
    Verdict child = solve(c);
    int v = -child.wdl;
    int dist = zeroing || child.dtz == -1 ? 1 : std::abs(child.dtz) + 1;
    // The first child beats the starting -3. At equal verdicts a win keeps the shorter distance
    // and a loss the longer; a distance gathered for another verdict is dropped below.
    if (v > best.wdl || (v == best.wdl && (v == 2 ? dist < bestDist : dist > bestDist))) {
      best.wdl = v;
      bestDist = dist;
    }
  });
  if (best.wdl == -3)
    return lookup(b);  // no legal move: mate or stalemate as stored
  best.dtz = best.wdl == 2 ? bestDist : best.wdl == -2 ? -bestDist : 0;
  return best;
}

Oracle::MoveValues Oracle::move_values(const Board& b) {
  MoveValues mv;
  for_each_legal_move(b, [&](const Board& c, bool) {
    int v = -solve(c).wdl;
    // The number of men tells captures apart, so en passant counts as a capture and a promotion
    // without one does not.
    int& best = c.count < b.count ? mv.capture : mv.other;
    best = std::max(best, v);
  });
  return mv;
}

// Retrograde analysis of one slice. Moves that capture or move a pawn leave
// the slice; their values come from the tables they lead to. Inside the slice
// a breadth-first walk over un-moves finds, for every position, the least
// number of plies to a winning exit (or mate) that the winner can force and
// the loser cannot lengthen. Wins beyond 100 plies are rule-limited.
void Oracle::solve_slice(Table& t, uint64_t key, std::vector<uint16_t>& cells) {
  enum : uint8_t {
    RuleWin = 1, RuleOpen = 2,  // an exit that wins / does not lose with the rule
    FreeWin = 4, FreeOpen = 8,  // the same without the rule
    Mated = 16, Stalemated = 32, Illegal = 64
  };
  const Geometry& g = geo();
  const size_t n = t.sliceSize;
  std::vector<uint8_t> info(n, Illegal), moves(n, 0);
  bool ruleMatters = false;

  Board b = t.board_of_slice(key);
  for (uint32_t idx = 0; idx < n; ++idx) {
    t.place(idx, b);
    if (!legal(b))
      continue;
    uint8_t inf = 0;
    int internal = 0;
    bool any = false;
    // Exits are valued at once, while moves inside the slice are merely counted. The walks later
    // count these down to learn when a position has run out of defences.
    for_each_legal_move(b, [&](const Board& c, bool zeroing) {
      any = true;
      if (!zeroing) {
        ++internal;
        return;
      }
      int v = -solve(c).wdl;  // a double step may give an en-passant right
      // A value of 1 sets RuleOpen and FreeWin: it holds the draw in the first walk and wins in
      // the second. A value of -1 sets RuleOpen alone, so it turns into a loss without the rule,
      // and -2 sets nothing.
      inf |= v == 2 ? RuleWin : v > -2 ? RuleOpen : 0;
      inf |= v >= 1 ? FreeWin : v == 0 ? FreeOpen : 0;
      ruleMatters |= v == 1 || v == -1;
    });
    if (!any)
      inf |= in_check(b) ? Mated : Stalemated;
    info[idx] = inf;
    moves[idx] = uint8_t(internal);
  }

  // Status of a position during a walk; positions that are no part of it
  // (illegal ones, stalemates) start as Outside.
  enum : uint8_t { Open, Won, Lost, Outside };
  std::vector<uint8_t> status(n);
  std::vector<uint16_t> level(n);
  std::vector<uint32_t> queue;
  queue.reserve(n);

  // Un-move targets of man i of x: the squares it may have come from.
  auto for_each_origin = [&](const Board& x, int i, uint64_t occ, auto&& f) {
    const int s = x.square[i];
    switch (x.kind[i]) {
      case Kind::Knight:
        for (uint64_t m = g.knight[s] & ~occ; m; m &= m - 1)
          f(__builtin_ctzll(m));
        break;
      case Kind::King:
        for (uint64_t m = g.king[s] & ~occ; m; m &= m - 1)
          f(__builtin_ctzll(m));
        break;
      default: {
        int first = x.kind[i] == Kind::Bishop ? 4 : 0;
        int last = x.kind[i] == Kind::Rook ? 4 : 8;
        for (int d = first; d < last; ++d)
          for (int u : g.ray[s][d]) {
            if (occ & bit(u))
              break;
            f(u);
          }
      }
    }
  };

  // Calls f(index) for every position of the slice with a non-zeroing move
  // into the position at idx.
  auto for_each_predecessor = [&](uint32_t idx, auto&& f) {
    Board x0 = t.board_of_slice(key);
    t.place(idx, x0);
    const int mover = 1 - x0.stm;
    const uint32_t turned = idx - uint32_t(x0.stm) + uint32_t(mover);
    const uint64_t occ0 = occupancy(x0);
    for (int i = 0; i < x0.count; ++i) {
      if (x0.color[i] != mover || x0.kind[i] == Kind::Pawn)
        continue;
      // The factor 2 skips the side bit. In KQvK the queen has weight 64, so taking it back from
      // square 27 to 3 changes the index by -24 * 128 = -3072, which is why the sum is signed.
      const int64_t step = 2 * int64_t(t.weight[i]);
      const int code = t.code(i, x0.square[i]);
      for_each_origin(x0, i, occ0, [&](int u) {
        int c = t.code(i, u);
        if (c >= 0)
          f(uint32_t(int64_t(turned) + (c - code) * step));
      });
    }
    if (!t.folded || mover != 0)
      return;

    // White's king may have stepped into the triangle from a square outside
    // it: such predecessors lead to an image of x0 under a board symmetry.
    Board images[8];
    int count = 0;
    // A predecessor must be reported once for each of its moves counted earlier, or left would run
    // out at the wrong time. An image is kept if its king stands outside the triangle and folding
    // leads back to x0 exactly; duplicates from a symmetric x0 are dropped. With the king on d4, k
    // = 3 and k = 7 both send it to e5, but folding(e5) is 3.
    for (int k = 1; k < 8; ++k) {
      int wk = transform(x0.square[0], k);
      if (!(g.king[wk] & g.triangleSet) || g.triangle[wk] >= 0)
        continue;
      Board x = x0;
      for (int i = 0; i < x.count; ++i)
        x.square[i] = transform(x0.square[i], k);
      int back = folding(wk);
      bool same = true;
      for (int i = 0; i < x.count; ++i)
        same &= transform(x.square[i], back) == x0.square[i];
      for (int j = 0; j < count && same; ++j)
        same &= !std::equal(images[j].square, images[j].square + x.count, x.square);
      if (!same)
        continue;
      images[count++] = x;
      const uint64_t occ = occupancy(x);
      for (uint64_t m = g.king[wk] & g.triangleSet & ~occ; m; m &= m - 1) {
        x.square[0] = __builtin_ctzll(m);
        x.stm = mover;
        f(t.index(x.square, x.stm));
      }
    }
  };

  // A position is won once one successor is lost, and lost once its last inner move leads to a won
  // opponent and no exit is open. Since the queue runs in level order, the first lost successor
  // gives the shortest win and the last won one the longest defence. Positions left Open are draws
  // in this walk.
  auto walk = [&](uint8_t winExit, uint8_t openExit) {
    std::vector<uint8_t> left = moves;
    queue.clear();
    for (uint32_t idx = 0; idx < n; ++idx) {
      status[idx] = info[idx] & (Illegal | Stalemated) ? Outside : Open;
      if (info[idx] & Mated)
        status[idx] = Lost, level[idx] = 0, queue.push_back(idx);
    }
    // A separate pass queues the level 1 seeds behind the mates at level 0, which keeps the queue
    // in level order.
    for (uint32_t idx = 0; idx < n; ++idx) {
      if (status[idx] != Open)
        continue;
      if (info[idx] & winExit)
        status[idx] = Won, level[idx] = 1, queue.push_back(idx);
      else if (!left[idx] && !(info[idx] & openExit))
        status[idx] = Lost, level[idx] = 1, queue.push_back(idx);
    }
    for (size_t head = 0; head < queue.size(); ++head) {
      const uint32_t s = queue[head];
      const bool lost = status[s] == Lost;
      const uint16_t next = uint16_t(level[s] + 1);
      for_each_predecessor(s, [&](uint32_t p) {
        if (status[p] != Open)
          return;
        if (lost)
          status[p] = Won, level[p] = next, queue.push_back(p);
        else if (--left[p] == 0 && !(info[p] & openExit))
          status[p] = Lost, level[p] = next, queue.push_back(p);
      });
    }
  };

  // A win in 5 plies packs to 4 | (5 << 3) = 44, a draw to 2 and a mated side to 0.
  auto cell = [](int wdl, int dist) { return uint16_t((wdl + 2) | (dist << 3)); };
  cells.assign(n, Unsolved);
  walk(RuleWin, RuleOpen);
  // These results are stored before a second walk overwrites status and level. A win at level 101
  // stays unsolved here and sets ruleMatters.
  for (uint32_t idx = 0; idx < n; ++idx) {
    if (info[idx] & Illegal)
      continue;
    if (status[idx] == Won && level[idx] <= RuleLimit)
      cells[idx] = cell(2, level[idx]);
    else if (status[idx] == Lost && level[idx] <= RuleLimit)
      cells[idx] = cell(-2, level[idx]);
    else
      ruleMatters |= status[idx] == Won || status[idx] == Lost;
  }
  // If no result depends on the rule, what the first walk left undecided is drawn and needs no
  // second walk.
  if (ruleMatters)
    walk(FreeWin, FreeOpen);
  for (uint32_t idx = 0; idx < n; ++idx) {
    if ((info[idx] & Illegal) || cells[idx] != Unsolved)
      continue;
    // Positions decided in the second walk alone get 1 or -1 without a distance. Stalemates are
    // Outside and become draws.
    int wdl = !ruleMatters ? 0 : status[idx] == Won ? 1 : status[idx] == Lost ? -1 : 0;
    ruleLimited += wdl != 0;
    cells[idx] = cell(wdl, 0);
  }
}

// Tries 64 squares per man, 262144 placements for three men, with either side to move. The visitor
// gets the same Board object on each call and must copy what it wants to keep. Equal men turn up
// in both orders.
void for_each_position(const std::string& name, const std::function<void(const Board&)>& visit) {
  Board b = men_of(name);
  std::function<void(int)> place = [&](int i) {
    if (i == b.count) {
      for (int stm = 0; stm < 2; ++stm) {
        b.stm = stm;
        if (Oracle::legal(b))
          visit(b);
      }
      return;
    }
    for (int s = 0; s < 64; ++s) {
      b.square[i] = s;
      place(i + 1);
    }
  };
  place(0);
}

// Redraws the whole placement until it is legal, giving legal combinations equal chances. The name
// must admit a legal position, or the loop does not end.
Board random_position(const std::string& name, std::mt19937_64& rng) {
  Board b = men_of(name);
  std::uniform_int_distribution<int> square(0, 63), side(0, 1);
  do {
    for (int i = 0; i < b.count; ++i)
      b.square[i] = square(rng);
    b.stm = side(rng);
  } while (!Oracle::legal(b));
  return b;
}

std::vector<Board> en_passant_positions(const std::string& name) {
  std::vector<Board> out;
  const Board men = men_of(name);
  int wp = -1, bp = -1;
  for (int i = 0; i < men.count; ++i)
    if (men.kind[i] == Kind::Pawn)
      (men.color[i] ? bp : wp) = i;
  if (wp < 0 || bp < 0)
    return out;

  for (int stm = 0; stm < 2; ++stm) {
    // The side to move has a pawn on its fifth rank; the other pawn has just
    // advanced two squares beside it.
    const int capturer = stm ? bp : wp, pusher = stm ? wp : bp;
    const int fifth = stm ? 3 : 4, up = stm ? -8 : 8;
    for (int f = 0; f < 8; ++f)
      for (int side : {-1, 1}) {
        if (f + side < 0 || f + side > 7)
          continue;
        Board b = men;
        b.stm = stm;
        b.square[capturer] = fifth * 8 + f;
        b.square[pusher] = fifth * 8 + f + side;
        // With White to move and f = 4, side = -1, the capturer is on e5 (36), the pusher on d5
        // (35), the passed square is d6 (43) and the origin d7 (51).
        b.epSquare = b.square[pusher] + up;
        int kings[2] = {-1, -1};
        for (int i = 0; i < b.count; ++i)
          if (b.kind[i] == Kind::King)
            kings[b.color[i]] = i;
        for (int k0 = 0; k0 < 64; ++k0)
          for (int k1 = 0; k1 < 64; ++k1) {
            b.square[kings[0]] = k0;
            b.square[kings[1]] = k1;
            int passed = b.epSquare, origin = b.epSquare + up;
            if (man_on(b, passed) >= 0 || man_on(b, origin) >= 0 || !Oracle::legal(b))
              continue;
            // Before the double step the position must have been legal too.
            Board before = b;
            before.square[pusher] = origin;
            before.stm = 1 - stm;
            before.epSquare = -1;
            // legal examines the side not to move, here the capturing one: its king may not have
            // stood in check before the push. A check that the push itself gives is allowed.
            if (Oracle::legal(before))
              out.push_back(b);
          }
      }
  }
  return out;
}

}  // namespace tb_oracle
