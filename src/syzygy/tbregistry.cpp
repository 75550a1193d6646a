// The index tables of the placement numbering, the table records and the
// registry of the combinations found on disk.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "base/misc.h"
#include "core/position.h"
#include "syzygy/tbtables.h"

namespace Tablebases {

// Finds which endgame tables are on disk and prepares the arrays that number piece placements.
// init drops the old records, stores the search path, fills the index arrays and then tries the
// material combinations one by one. A combination whose WDL file opens gets a WDL and a DTZ
// record, both reachable through a hash table under its two material keys. The hash entries are
// plain pointers to those records, so no probe may run during init.
int MaxCardinality = 0;

int MapB1H1H7[SquareCount];
int MapA1D1D4[SquareCount];
int MapKK[10][SquareCount];
int Binomial[6][SquareCount];
int MapPawns[SquareCount];
int LeadPawnIdx[6][SquareCount];
int LeadPawnsSize[6][4];

TBTablesRegistry TBTables;

namespace {

constexpr int KingPlacements = 462;

bool on_diagonal(Square s) { return int(rank_of(s)) == int(file_of(s)); }
bool below_diagonal(Square s) { return int(rank_of(s)) < int(file_of(s)); }
bool above_diagonal(Square s) { return int(rank_of(s)) > int(file_of(s)); }

bool king_step(Square a, Square b) {
  return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b))) == 1;
}

void init_king_maps() {
  int code = 0;
  for (Square s = SqA1; s <= SqH8; ++s)
    if (below_diagonal(s))
      MapB1H1H7[s] = code++;

  // Squares off the board triangle keep 0, so idx 0 below takes b1 alone.
  std::fill(std::begin(MapA1D1D4), std::end(MapA1D1D4), 0);
  // The triangle's squares below the diagonal come first (b1 is 0, c1 1, d1 2, c2 3, d2 4, d3 5),
  // then a1, b2, c3 and d4 get 6 to 9.
  code = 0;
  for (Square s = SqA1; s <= SqD4; ++s)
    if (below_diagonal(s) && file_of(s) <= FileD)
      MapA1D1D4[s] = code++;
  for (Square s = SqA1; s <= SqD4; ++s)
    if (on_diagonal(s) && file_of(s) <= FileD)
      MapA1D1D4[s] = code++;

  // Pairs that get no code, such as adjacent kings, stay at -1.
  for (auto& row : MapKK)
    std::fill(std::begin(row), std::end(row), -1);
  std::vector<std::pair<int, Square>> bothOnDiagonal;
  code = 0;
  for (int idx = 0; idx < 10; ++idx)
    for (Square s1 = SqA1; s1 <= SqD4; ++s1) {
      if (MapA1D1D4[s1] != idx || (idx == 0 && s1 != SqB1))
        continue;
      for (Square s2 = SqA1; s2 <= SqH8; ++s2) {
        if (s2 == s1 || king_step(s1, s2))
          continue;
        // Reflection across the diagonal leaves the first king in place here, so a second king
        // above it mirrors one below and needs no code.
        if (on_diagonal(s1) && above_diagonal(s2))
          continue;
        if (on_diagonal(s1) && on_diagonal(s2))
          bothOnDiagonal.emplace_back(idx, s2);
        else
          MapKK[idx][s2] = code++;
      }
    }
  // Pairs with both kings on the diagonal are numbered last: six for a1 and five each for b2, c3
  // and d4, which take codes 441 to 461.
  for (const auto& [idx, s2] : bothOnDiagonal)
    MapKK[idx][s2] = code++;
  assert(code == KingPlacements);
}

void init_binomial() {
  for (auto& row : Binomial)
    std::fill(std::begin(row), std::end(row), 0);
  // Pascal's rule fills Binomial[k][n] with the ways to choose k of n items; entries with k above
  // n stay 0.
  Binomial[0][0] = 1;
  for (int n = 1; n < SquareCount; ++n)
    for (int k = 0; k <= std::min(5, n); ++k)
      Binomial[k][n] = (k > 0 ? Binomial[k - 1][n - 1] : 0) + (k < n ? Binomial[k][n - 1] : 0);
}

void init_pawn_maps() {
  std::fill(std::begin(MapPawns), std::end(MapPawns), 0);
  for (auto& row : LeadPawnIdx)
    std::fill(std::begin(row), std::end(row), 0);
  // Numbers fall in mirrored pairs, file by file from the edge: a2 gets 47, h2 46, a3 45, down to
  // e7 with 0. The pass for one lead pawn sets them all, and later passes read them.
  int available = 47;
  for (int leadPawns = 1; leadPawns <= 5; ++leadPawns)
    for (File f = FileA; f <= FileD; ++f) {
      int idx = 0;
      for (Rank r = Rank2; r <= Rank7; ++r) {
        Square sq = make_square(f, r);
        if (leadPawns == 1) {
          MapPawns[sq] = available--;
          MapPawns[flip_file(sq)] = available--;
        }
        // The offset counts the placements whose lead pawn stands lower on this file, the other
        // lead pawns choosing among squares with smaller MapPawns numbers. With two pawns on the
        // a-file, a2 starts at 0, a3 at 47, a4 at 92, and the size is 252.
        LeadPawnIdx[leadPawns][sq] = idx;
        idx += Binomial[leadPawns - 1][MapPawns[sq]];
      }
      LeadPawnsSize[leadPawns][f] = idx;
    }
}

// Every combination of up to seven pieces, in the fixed order of the scan.
void register_all() {
  constexpr PieceType K = King;
  for (int p1 = Pawn; p1 <= Queen; ++p1) {
    PieceType a = PieceType(p1);
    TBTables.add({K, a, K});
    for (int p2 = Pawn; p2 <= p1; ++p2) {
      PieceType b = PieceType(p2);
      TBTables.add({K, a, b, K});
      TBTables.add({K, a, K, b});
      for (int p3 = Pawn; p3 <= Queen; ++p3)
        TBTables.add({K, a, b, K, PieceType(p3)});
      for (int p3 = Pawn; p3 <= p2; ++p3) {
        PieceType c = PieceType(p3);
        TBTables.add({K, a, b, c, K});
        for (int p4 = Pawn; p4 <= p3; ++p4) {
          PieceType d = PieceType(p4);
          TBTables.add({K, a, b, c, d, K});
          for (int p5 = Pawn; p5 <= p4; ++p5)
            TBTables.add({K, a, b, c, d, PieceType(p5), K});
          for (int p5 = Pawn; p5 <= Queen; ++p5)
            TBTables.add({K, a, b, c, d, K, PieceType(p5)});
        }
        for (int p4 = Pawn; p4 <= Queen; ++p4) {
          PieceType d = PieceType(p4);
          TBTables.add({K, a, b, c, K, d});
          for (int p5 = Pawn; p5 <= p4; ++p5)
            TBTables.add({K, a, b, c, K, d, PieceType(p5)});
        }
      }
      // Two pieces against two: the bound on p4 keeps the second pair from exceeding the first, so
      // the same material is not tried again with sides exchanged.
      for (int p3 = Pawn; p3 <= p1; ++p3)
        for (int p4 = Pawn; p4 <= (p3 == p1 ? p2 : p3); ++p4)
          TBTables.add({K, a, b, K, PieceType(p3), PieceType(p4)});
    }
  }
}

}  // namespace

void init_index_tables() {
  init_king_maps();
  init_binomial();
  // Must follow init_binomial, whose values it sums.
  init_pawn_maps();
}

template <TBType Type>
TBTable<Type>::TBTable(const std::string& code) requires(Type == WDL) {
  StateInfo st;
  Position pos;
  key = pos.set(code, White, &st).material_key();
  pieceTotal = pos.count();
  withPawns = pos.pieces(Pawn) != 0;
  for (Color c : {White, Black})
    for (PieceType pt = Pawn; pt < King; ++pt)
      if (pos.count(c, pt) == 1)
        withUniquePieces = true;

  // The side with pawns leads, or the one with fewer when both have some.
  bool blackLeads = pos.count(Black, Pawn) &&
                    (!pos.count(White, Pawn) || pos.count(Black, Pawn) < pos.count(White, Pawn));
  // For KPPvKP Black leads with one pawn, giving {1, 2}; equal counts leave White leading.
  Color lead = blackLeads ? Black : White;
  pawnsPerSide[0] = uint8_t(pos.count(lead, Pawn));
  pawnsPerSide[1] = uint8_t(pos.count(~lead, Pawn));

  // This replaces the position in pos, so every count has to be read before it.
  mirrorKey = pos.set(code, Black, &st).material_key();
}

template <TBType Type>
TBTable<Type>::TBTable(const TBTable<WDL>& wdl) requires(Type == DTZ)
    : key(wdl.key),
      mirrorKey(wdl.mirrorKey),
      pieceTotal(wdl.pieceTotal),
      withPawns(wdl.withPawns),
      withUniquePieces(wdl.withUniquePieces),
      pawnsPerSide{wdl.pawnsPerSide[0], wdl.pawnsPerSide[1]} {}

template <TBType Type>
TBTable<Type>::~TBTable() {
  TBFile::unmap(mapBase, mapLength);
}

template struct TBTable<WDL>;
template struct TBTable<DTZ>;

void TBTablesRegistry::clear() {
  for (Entry& e : hashTable)
    e = Entry();
  wdlTable.clear();
  dtzTable.clear();
}

// Linear probing without wrap-around. A new entry with home 5 that meets one with home 6 in bucket
// 6 takes that bucket and carries the other on to 7. A matching key is overwritten.
void TBTablesRegistry::insert(Key key, TBTable<WDL>* wdl, TBTable<DTZ>* dtz) {
  Entry entry{key, wdl, dtz};
  int home = int(key & (Size - 1));
  for (int bucket = home; bucket < Size; ++bucket) {
    Entry& slot = hashTable[bucket];
    if (slot.key == entry.key || !slot.wdl) {
      slot = entry;
      return;
    }
    // Keep entries sorted by home bucket: the one from further up yields.
    int otherHome = int(slot.key & (Size - 1));
    if (otherHome > home) {
      std::swap(entry, slot);
      home = otherHome;
    }
  }
  fatal("TB hash table size too low!");
}

void TBTablesRegistry::add(const std::vector<PieceType>& pieces) {
  // The second king starts the second side: KRK is named KRvK.
  std::string code;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && pieces[i] == King)
      code += 'v';
    code += PieceToChar[pieces[i]];
  }

  if (!TBFile(code + ".rtbw").is_open())
    return;

  MaxCardinality = std::max(int(pieces.size()), MaxCardinality);
  TBTable<WDL>& wdl = wdlTable.emplace_back(code);
  // The DTZ record is made without checking for its file. The addresses of both records go into
  // the hash table, so the containers must not move elements as they grow.
  TBTable<DTZ>& dtz = dtzTable.emplace_back(wdl);
  insert(wdl.key, &wdl, &dtz);
  insert(wdl.mirrorKey, &wdl, &dtz);
}

void init(const std::string& paths) {
  TBTables.clear();
  MaxCardinality = 0;
  // Must be set before register_all, because the TBFile constructor searches these directories.
  TBFile::Paths = paths;
  if (paths.empty() || paths == "<empty>")
    return;

  init_index_tables();
  register_all();
  sync_cout << "info string Found " << TBTables.size() << " tablebases" << sync_endl;
}

}  // namespace Tablebases
