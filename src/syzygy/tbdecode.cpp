// Decoding a mapped tablebase file: parsing its header into PairsData records,
// numbering a position's piece placement, and decompressing the stored value.
//
// Every offset read from a file is checked against the mapping, so a damaged
// or truncated file makes the table unusable instead of reading past its end.

#include <algorithm>
#include <bit>
#include <cstring>
#include <iostream>
#include <mutex>

#include "core/bitboard.h"
#include "core/position.h"
#include "syzygy/tbtables.h"

namespace Tablebases {

namespace {

// The T-sized number at p in the given byte order, whatever the machine's order.
template <typename T, bool LittleEndian>
T number(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  if ((std::endian::native == std::endian::little) != LittleEndian) {
    if constexpr (sizeof(T) == 2)
      v = T(__builtin_bswap16(uint16_t(v)));
    else if constexpr (sizeof(T) == 4)
      v = T(__builtin_bswap32(uint32_t(v)));
    else
      v = T(__builtin_bswap64(uint64_t(v)));
  }
  return v;
}

uint16_t le16(const uint8_t* p) { return number<uint16_t, true>(p); }
uint32_t le32(const uint8_t* p) { return number<uint32_t, true>(p); }

// Big-endian word of a compressed block; bytes beyond the block read as 0.
template <typename T>
T block_word(const uint8_t* block, uint64_t pos, uint64_t blockSize) {
  if (pos + sizeof(T) <= blockSize)
    return number<T, false>(block + pos);
  T v = 0;
  for (unsigned i = 0; i < sizeof(T); ++i)
    v = T(v << 8) | T(pos + i < blockSize ? block[pos + i] : 0);
  return v;
}

// At least n bytes from p before end.
bool fits(const uint8_t* p, const uint8_t* end, uint64_t n) {
  return p <= end && uint64_t(end - p) >= n;
}

constexpr uint32_t LeafMark = 0xFFF;

uint32_t pair_left(const uint8_t* t) { return uint32_t((t[1] & 0xF) << 8) | t[0]; }
uint32_t pair_right(const uint8_t* t) { return uint32_t(t[2] << 4) | (t[1] >> 4); }

// Number of values symbol s expands to, minus 1, for s and the symbols below it.
bool set_symlen(PairsData& d, uint32_t s, std::vector<uint8_t>& visited) {
  visited[s] = 1;
  const uint8_t* t = d.pairTree + 3 * s;
  uint32_t right = pair_right(t);
  if (right == LeafMark) {
    d.symbolSpan[s] = 0;
    return true;
  }
  uint32_t left = pair_left(t);
  if (left >= d.symbolSpan.size() || right >= d.symbolSpan.size())
    return false;
  if (!visited[left] && !set_symlen(d, left, visited))
    return false;
  if (!visited[right] && !set_symlen(d, right, visited))
    return false;
  int span = d.symbolSpan[left] + d.symbolSpan[right] + 1;
  if (span > 255)
    return false;
  d.symbolSpan[s] = uint8_t(span);
  return true;
}

uint64_t table_size(const PairsData& d) {
  int n = 0;
  while (d.groupLength[n])
    ++n;
  return d.groupIndex[n];
}

// The sizes record of one PairsData; returns the byte after it, or null.
const uint8_t* set_sizes(PairsData& d, const uint8_t* p, const uint8_t* end) {
  if (!fits(p, end, 1))
    return nullptr;
  d.flags = *p++;
  if (d.flags & SingleValueFlag) {
    if (!fits(p, end, 1))
      return nullptr;
    d.blockCount = d.blockLengthCount = 0;
    d.sparseIndexCount = 0;
    d.blockSize = d.indexSpan = 0;
    d.minSymbolLength = *p++;
    return p;
  }

  if (!fits(p, end, 9) || p[0] > 31 || p[1] > 31)
    return nullptr;
  d.blockSize = uint64_t(1) << p[0];
  d.indexSpan = uint64_t(1) << p[1];
  d.sparseIndexCount = (table_size(d) + d.indexSpan - 1) / d.indexSpan;
  uint32_t padding = p[2];
  d.blockCount = le32(p + 3);
  if (d.blockCount > UINT32_MAX - padding)
    return nullptr;
  d.blockLengthCount = d.blockCount + padding;
  d.maxSymbolLength = p[7];
  d.minSymbolLength = p[8];
  p += 9;
  // Codes are read from a 64-bit window that always holds at least 33 bits.
  if (d.minSymbolLength < 1 || d.maxSymbolLength < d.minSymbolLength || d.maxSymbolLength > 32)
    return nullptr;

  int lengths = d.maxSymbolLength - d.minSymbolLength + 1;
  if (!fits(p, end, 2 * uint64_t(lengths) + 2))
    return nullptr;
  d.lowestSymbols = p;
  d.codeBase.assign(size_t(lengths), 0);
  for (int i = lengths - 2; i >= 0; --i)
    d.codeBase[i] = (d.codeBase[i + 1] + le16(p + 2 * i) - le16(p + 2 * (i + 1))) / 2;
  for (int i = 0; i < lengths; ++i)
    d.codeBase[i] <<= 64 - i - d.minSymbolLength;  // left-aligned in 64 bits

  p += 2 * lengths;
  uint32_t symbols = le16(p);
  p += 2;
  if (!fits(p, end, 3 * uint64_t(symbols) + (symbols & 1)))
    return nullptr;
  d.pairTree = p;
  d.symbolSpan.assign(symbols, 0);
  std::vector<uint8_t> visited(symbols, 0);
  for (uint32_t s = 0; s < symbols; ++s)
    if (!visited[s] && !set_symlen(d, s, visited))
      return nullptr;
  return p + 3 * symbols + (symbols & 1);
}

// Groups of the piece list and the multiplier of each group's sub-index.
template <TBType Type>
bool set_groups(const TBTable<Type>& e, PairsData& d, const int order[2], File f) {
  int n = 0;
  int firstLength = e.withPawns ? 0 : e.withUniquePieces ? 3 : 2;
  d.groupLength[0] = 1;
  for (int i = 1; i < e.pieceTotal; ++i)
    if (--firstLength > 0 || d.pieceCodes[i] == d.pieceCodes[i - 1])
      d.groupLength[n]++;
    else
      d.groupLength[++n] = 1;
  d.groupLength[++n] = 0;

  // Each group indexes the binomial rows 1..5.
  for (int g = 0; g < n; ++g)
    if (d.groupLength[g] > 5)
      return false;

  const bool bothPawns = e.withPawns && e.pawnsPerSide[1];
  if (order[0] >= n || (bothPawns ? order[1] >= n || order[1] == order[0] || n < 2 : order[1] != 0xF))
    return false;

  int next = bothPawns ? 2 : 1;
  int freeSquares = 64 - d.groupLength[0] - (bothPawns ? d.groupLength[1] : 0);
  uint64_t idx = 1;
  for (int k = 0; next < n || k == order[0] || k == order[1]; ++k)
    if (k == order[0]) {
      d.groupIndex[0] = idx;
      idx *= e.withPawns ? uint64_t(LeadPawnsSize[d.groupLength[0]][f])
           : e.withUniquePieces ? 31332
                                : 462;
    } else if (k == order[1]) {
      d.groupIndex[1] = idx;
      idx *= uint64_t(Binomial[d.groupLength[1]][48 - d.groupLength[0]]);
    } else {
      d.groupIndex[next] = idx;
      idx *= uint64_t(Binomial[d.groupLength[next]][freeSquares]);
      freeSquares -= d.groupLength[next];
      next++;
    }
  d.groupIndex[n] = idx;
  return true;
}

// The value maps of a DTZ file; returns the byte after them, or null.
const uint8_t* set_dtz_map(TBTable<DTZ>& e, const uint8_t* p, const uint8_t* end, File lastFile) {
  e.dtzMap = p;
  for (File f = FileA; f <= lastFile; ++f) {
    PairsData& d = e.pairsData[0][f];
    if (!(d.flags & MappedFlag))
      continue;
    if (d.flags & WideMapFlag) {
      p += (p - e.mapBase) & 1;
      for (int i = 0; i < 4; ++i) {
        if (!fits(p, end, 2) || (p - e.dtzMap) / 2 + 1 > UINT16_MAX)
          return nullptr;
        d.dtzMapIndex[i] = uint16_t((p - e.dtzMap) / 2 + 1);
        uint64_t entries = le16(p);
        if (!fits(p, end, 2 + 2 * entries))
          return nullptr;
        p += 2 + 2 * entries;
      }
    } else {
      for (int i = 0; i < 4; ++i) {
        if (!fits(p, end, 1) || p - e.dtzMap + 1 > UINT16_MAX)
          return nullptr;
        d.dtzMapIndex[i] = uint16_t(p - e.dtzMap + 1);
        uint64_t entries = *p;
        if (!fits(p, end, 1 + entries))
          return nullptr;
        p += 1 + entries;
      }
    }
  }
  p += (p - e.mapBase) & 1;
  e.dtzMapEnd = p;
  return fits(p, end, 0) ? p : nullptr;
}

// The stored value at index idx, or -1 when the data is inconsistent.
int decompress_pairs(const PairsData& d, uint64_t idx) {
  if (d.flags & SingleValueFlag)
    return d.minSymbolLength;

  // The sparse index points near the value; walk the block lengths to it.
  uint64_t k = idx / d.indexSpan;
  if (k >= d.sparseIndexCount)
    return -1;
  uint32_t block = le32(d.sparseIndex + 6 * k);
  int64_t offset = int64_t(le16(d.sparseIndex + 6 * k + 4)) + int64_t(idx % d.indexSpan) -
                   int64_t(d.indexSpan / 2);
  // The entry may point into the padding after the last block.
  if (block >= d.blockLengthCount)
    return -1;
  auto values_in = [&](uint32_t b) { return int64_t(le16(d.blockLengths + 2 * uint64_t(b))) + 1; };
  while (offset < 0) {
    if (block == 0)
      return -1;
    offset += values_in(--block);
  }
  while (offset >= values_in(block)) {
    offset -= values_in(block);
    if (++block >= d.blockLengthCount)
      return -1;
  }
  if (block >= d.blockCount)
    return -1;

  // Read symbols until the one covering offset.
  const uint8_t* data = d.blocksData + uint64_t(block) * d.blockSize;
  uint64_t pos = 8;
  uint64_t window = block_word<uint64_t>(data, 0, d.blockSize);
  int windowBits = 64;
  const size_t symbols = d.symbolSpan.size();
  uint32_t sym;
  while (true) {
    size_t len = 0;
    while (window < d.codeBase[len])  // the last entry is 0: the walk stops there
      ++len;
    sym = uint32_t((window - d.codeBase[len]) >> (64 - len - d.minSymbolLength)) +
          le16(d.lowestSymbols + 2 * len);
    if (sym >= symbols)
      return -1;
    if (offset < d.symbolSpan[sym] + 1)
      break;
    offset -= d.symbolSpan[sym] + 1;
    int bits = int(len) + d.minSymbolLength;
    window <<= bits;
    windowBits -= bits;
    if (windowBits <= 32) {
      windowBits += 32;
      window |= uint64_t(block_word<uint32_t>(data, pos, d.blockSize)) << (64 - windowBits);
      pos += 4;
    }
  }

  // Expand the pair symbol down to the leaf holding offset.
  while (d.symbolSpan[sym]) {
    const uint8_t* t = d.pairTree + 3 * sym;
    uint32_t left = pair_left(t);
    uint32_t child;
    if (offset < d.symbolSpan[left] + 1)
      child = left;
    else {
      offset -= d.symbolSpan[left] + 1;
      child = pair_right(t);
    }
    if (d.symbolSpan[child] >= d.symbolSpan[sym])  // spans shrink in a sound tree
      return -1;
    sym = child;
  }
  return int(pair_left(d.pairTree + 3 * sym));
}

// DTZ: the stored value through the value map, in plies, plus 1; -1 on a fault.
int map_score(const TBTable<DTZ>& e, File f, int value, WDLScore wdl) {
  constexpr int MapOfWDL[] = {1, 3, 0, 2, 0};
  const PairsData& d = e.pairsData[0][f];
  if (d.flags & MappedFlag) {
    uint64_t at = uint64_t(d.dtzMapIndex[MapOfWDL[wdl + 2]]) + uint64_t(value);
    if (d.flags & WideMapFlag) {
      if (!fits(e.dtzMap, e.dtzMapEnd, 2 * at + 2))
        return -1;
      value = le16(e.dtzMap + 2 * at);
    } else {
      if (!fits(e.dtzMap, e.dtzMapEnd, at + 1))
        return -1;
      value = e.dtzMap[at];
    }
  }
  // Distances stored in full moves are doubled back to plies.
  if ((wdl == TbWin && !(d.flags & WinPliesFlag)) || (wdl == TbLoss && !(d.flags & LossPliesFlag)) ||
      wdl == TbCursedWin || wdl == TbBlessedLoss)
    value *= 2;
  return value + 1;
}

bool pawns_comp(Square a, Square b) { return MapPawns[a] < MapPawns[b]; }

int off_diagonal(Square s) { return int(rank_of(s)) - int(file_of(s)); }

Square transpose(Square s) { return Square(((s >> 3) | (s << 3)) & 63); }

}  // namespace

template <TBType Type>
bool set(TBTable<Type>& e, const uint8_t* data) {
  const uint8_t* end = e.mapBase + e.mapLength;
  const uint8_t* p = data;
  if (!fits(p, end, 1))
    return false;
  ++p;  // table flags

  const int sides = Type == WDL && e.key != e.mirrorKey ? 2 : 1;
  const bool bothPawns = e.withPawns && e.pawnsPerSide[1];
  const File lastFile = e.withPawns ? FileD : FileA;

  for (File f = FileA; f <= lastFile; ++f) {
    if (!fits(p, end, 1 + bothPawns + uint64_t(e.pieceTotal)))
      return false;
    int order[2][2];
    for (int i = 0; i < sides; ++i) {
      order[i][0] = i ? p[0] >> 4 : p[0] & 0xF;
      order[i][1] = bothPawns ? (i ? p[1] >> 4 : p[1] & 0xF) : 0xF;
    }
    p += 1 + bothPawns;
    for (int k = 0; k < e.pieceTotal; ++k, ++p)
      for (int i = 0; i < sides; ++i) {
        Piece pc = Piece(i ? *p >> 4 : *p & 0xF);
        if (type_of(pc) < Pawn || type_of(pc) > King)
          return false;
        e.pairsData[i][f].pieceCodes[k] = pc;
      }
    for (int i = 0; i < sides; ++i)
      if (!set_groups(e, e.pairsData[i][f], order[i], f))
        return false;
  }
  p += (p - e.mapBase) & 1;

  for (File f = FileA; f <= lastFile; ++f)
    for (int i = 0; i < sides; ++i)
      if (!(p = set_sizes(e.pairsData[i][f], p, end)))
        return false;

  if constexpr (Type == DTZ)
    if (!(p = set_dtz_map(e, p, end, lastFile)))
      return false;

  for (File f = FileA; f <= lastFile; ++f)
    for (int i = 0; i < sides; ++i) {
      PairsData& d = e.pairsData[i][f];
      if (!fits(p, end, 6 * d.sparseIndexCount))
        return false;
      d.sparseIndex = p;
      p += 6 * d.sparseIndexCount;
    }

  for (File f = FileA; f <= lastFile; ++f)
    for (int i = 0; i < sides; ++i) {
      PairsData& d = e.pairsData[i][f];
      if (!fits(p, end, 2 * uint64_t(d.blockLengthCount)))
        return false;
      d.blockLengths = p;
      p += 2 * uint64_t(d.blockLengthCount);
    }

  for (File f = FileA; f <= lastFile; ++f)
    for (int i = 0; i < sides; ++i) {
      PairsData& d = e.pairsData[i][f];
      uint64_t at = (uint64_t(p - e.mapBase) + 63) & ~uint64_t(63);  // blocks start on 64 bytes
      if (at > e.mapLength)
        return false;
      p = e.mapBase + at;
      if (!fits(p, end, uint64_t(d.blockCount) * d.blockSize))
        return false;
      d.blocksData = p;
      p += uint64_t(d.blockCount) * d.blockSize;
    }
  return true;
}

template bool set<WDL>(TBTable<WDL>&, const uint8_t*);
template bool set<DTZ>(TBTable<DTZ>&, const uint8_t*);

template <TBType Type>
int do_probe_table(const Position& pos, TBTable<Type>& e, WDLScore wdl, ProbeState& state) {
  Square squares[TBPieces] = {};
  Piece pieces[TBPieces] = {};
  int size = 0;
  int leadPawnsCount = 0;
  Bitboard leadPawns = 0;
  File tbFile = FileA;

  // Tables are stored with the first-named side as White: exchange the
  // colours of a position whose material is the other way round.
  const bool flip = (e.key == e.mirrorKey && pos.side_to_move() == Black) || pos.material_key() != e.key;
  const Color stm = Color(flip ^ pos.side_to_move());
  auto relative = [flip](Square s) { return flip ? flip_rank(s) : s; };
  auto recolor = [flip](Piece pc) { return flip ? ~pc : pc; };

  if (pos.count() > TBPieces) {
    state = ProbeFailed;
    return 0;
  }

  if (e.withPawns) {
    // The leading pawns decide the file; the one with the highest code leads.
    Piece pc = recolor(e.pairsData[0][0].pieceCodes[0]);
    if (type_of(pc) != Pawn || !(leadPawns = pos.pieces(color_of(pc), Pawn))) {
      state = ProbeFailed;
      return 0;
    }
    for (Bitboard b = leadPawns; b;) {
      Square s = pop_lsb(&b);
      squares[size] = relative(s);
      pieces[size++] = recolor(pos.piece_on(s));
    }
    leadPawnsCount = size;
    std::swap(squares[0], *std::max_element(squares, squares + leadPawnsCount, pawns_comp));
    tbFile = File(edge_distance(file_of(squares[0])));
  }

  if constexpr (Type == DTZ)
    if (!(e.key == e.mirrorKey && !e.withPawns) &&
        stm != Color(e.pairsData[0][tbFile].flags & StmFlag)) {
      state = ProbeOpponentSide;
      return 0;
    }

  for (Bitboard b = pos.pieces() ^ leadPawns; b;) {
    Square s = pop_lsb(&b);
    squares[size] = relative(s);
    pieces[size++] = recolor(pos.piece_on(s));
  }

  const PairsData& d = e.pairsData[Type == WDL ? stm : 0][tbFile];

  // Put the pieces in the encoding order of the file.
  for (int i = leadPawnsCount; i < size; ++i) {
    int j = i;
    while (j < size && pieces[j] != d.pieceCodes[i])
      ++j;
    if (j == size) {  // the file is not for this material
      state = ProbeFailed;
      return 0;
    }
    std::swap(pieces[i], pieces[j]);
    std::swap(squares[i], squares[j]);
  }

  if (file_of(squares[0]) > FileD)
    for (int i = 0; i < size; ++i)
      squares[i] = flip_file(squares[i]);

  uint64_t idx;
  if (e.withPawns) {
    idx = uint64_t(LeadPawnIdx[leadPawnsCount][squares[0]]);
    std::stable_sort(squares + 1, squares + leadPawnsCount, pawns_comp);
    for (int i = 1; i < leadPawnsCount; ++i)
      idx += uint64_t(Binomial[i][MapPawns[squares[i]]]);
  } else {
    if (rank_of(squares[0]) > Rank4)
      for (int i = 0; i < size; ++i)
        squares[i] = flip_rank(squares[i]);

    // The first piece off the a1-h8 diagonal decides the diagonal mirror.
    for (int i = 0; i < d.groupLength[0]; ++i) {
      if (!off_diagonal(squares[i]))
        continue;
      if (off_diagonal(squares[i]) > 0)
        for (int j = i; j < size; ++j)
          squares[j] = transpose(squares[j]);
      break;
    }

    if (e.withUniquePieces) {
      Square s0 = squares[0], s1 = squares[1], s2 = squares[2];
      int adjust1 = s1 > s0;
      int adjust2 = (s2 > s0) + (s2 > s1);
      if (off_diagonal(s0))
        idx = uint64_t((MapA1D1D4[s0] * 63 + (s1 - adjust1)) * 62 + s2 - adjust2);
      else if (off_diagonal(s1))
        idx = uint64_t((6 * 63 + rank_of(s0) * 28 + MapB1H1H7[s1]) * 62 + s2 - adjust2);
      else if (off_diagonal(s2))
        idx = uint64_t(6 * 63 * 62 + 4 * 28 * 62 + rank_of(s0) * 7 * 28 +
                       (rank_of(s1) - adjust1) * 28 + MapB1H1H7[s2]);
      else
        idx = uint64_t(6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + rank_of(s0) * 7 * 6 +
                       (rank_of(s1) - adjust1) * 6 + (rank_of(s2) - adjust2));
    } else {
      int kk = MapKK[MapA1D1D4[squares[0]]][squares[1]];
      if (kk < 0) {  // kings next to each other: no such position
        state = ProbeFailed;
        return 0;
      }
      idx = uint64_t(kk);
    }
  }

  // Each further group adds the combination number of its squares, counting
  // only the squares the earlier groups left free.
  idx *= d.groupIndex[0];
  int done = d.groupLength[0];
  bool pawnGroup = e.withPawns && e.pawnsPerSide[1];  // counted from rank 2
  for (int g = 1; d.groupLength[g]; ++g) {
    Square* group = squares + done;
    std::stable_sort(group, group + d.groupLength[g]);
    uint64_t n = 0;
    for (int i = 0; i < d.groupLength[g]; ++i) {
      int lower = int(std::count_if(squares, group, [&](Square s) { return s < group[i]; }));
      int at = group[i] - lower - 8 * pawnGroup;
      if (at < 0) {
        state = ProbeFailed;
        return 0;
      }
      n += uint64_t(Binomial[i + 1][at]);
    }
    pawnGroup = false;
    idx += n * d.groupIndex[g];
    done += d.groupLength[g];
  }

  int value = decompress_pairs(d, idx);
  if (value < 0) {
    state = ProbeFailed;
    return 0;
  }
  if constexpr (Type == WDL) {
    if (value > 4) {
      state = ProbeFailed;
      return 0;
    }
    return value - 2;
  } else {
    int dtz = map_score(e, tbFile, value, wdl);
    if (dtz < 0) {
      state = ProbeFailed;
      return 0;
    }
    return dtz;
  }
}

template int do_probe_table<WDL>(const Position&, TBTable<WDL>&, WDLScore, ProbeState&);
template int do_probe_table<DTZ>(const Position&, TBTable<DTZ>&, WDLScore, ProbeState&);

template <TBType Type>
const uint8_t* mapped(TBTable<Type>& e, const Position& pos) {
  static std::mutex mutex;  // one per file type

  if (e.isMapped.load(std::memory_order_acquire))
    return e.mapBase;

  std::scoped_lock lock(mutex);
  if (e.isMapped.load(std::memory_order_relaxed))
    return e.mapBase;

  std::string white, black;
  for (PieceType pt = King; pt >= Pawn; --pt) {
    white.append(size_t(pos.count(White, pt)), PieceToChar[pt]);
    black.append(size_t(pos.count(Black, pt)), PieceToChar[pt]);
  }
  std::string code = pos.material_key() == e.key ? white + "v" + black : black + "v" + white;
  TBFile file(code + (Type == WDL ? ".rtbw" : ".rtbz"));
  const uint8_t* data = file.map(&e.mapBase, &e.mapLength, Type);
  if (data && !set(e, data)) {
    std::cerr << "Corrupted table in file " << file.path() << std::endl;
    TBFile::unmap(e.mapBase, e.mapLength);
    e.mapBase = nullptr;
    e.mapLength = 0;
  }
  e.isMapped.store(true, std::memory_order_release);
  return e.mapBase;
}

template const uint8_t* mapped<WDL>(TBTable<WDL>&, const Position&);
template const uint8_t* mapped<DTZ>(TBTable<DTZ>&, const Position&);

}  // namespace Tablebases
