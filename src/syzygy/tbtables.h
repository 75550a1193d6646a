// Inner workings of the tablebase reader, shared by its source files only:
// the index tables, the per-combination table records, the registry and the
// file mapping.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/types.h"
#include "syzygy/tbprobe.h"

class Position;

namespace Tablebases {

enum TBType : int { WDL = 0, DTZ = 1 };

// Flags of a PairsData sizes record.
enum TBFlag : uint8_t {
  StmFlag = 1,         // DTZ: the side to move these values are for
  MappedFlag = 2,      // DTZ: values go through a value map
  WinPliesFlag = 4,    // DTZ: win distances are in plies, not moves
  LossPliesFlag = 8,   // DTZ: loss distances are in plies, not moves
  WideMapFlag = 16,    // DTZ: value map entries are 16 bits wide
  SingleValueFlag = 128
};

constexpr int TBPieces = 7;  // largest combination the files describe

// Index tables built by init and only read afterwards.
extern int MapB1H1H7[SquareCount];
extern int MapA1D1D4[SquareCount];
extern int MapKK[10][SquareCount];
extern int Binomial[6][SquareCount];
extern int MapPawns[SquareCount];
extern int LeadPawnIdx[6][SquareCount];
extern int LeadPawnsSize[6][4];

void init_index_tables();

// Decoding data of one side to move and one leading-pawn file of a table.
// Pointers point into the file mapping; multi-byte fields there are read
// with explicit byte orders.
struct PairsData {
  uint8_t flags = 0;
  uint8_t maxSymbolLength = 0;
  uint8_t minSymbolLength = 0;  // the value itself with SingleValueFlag
  uint32_t blockCount = 0;
  uint64_t blockSize = 0;
  uint64_t indexSpan = 0;
  const uint8_t* lowestSymbols = nullptr;  // 16-bit LE, per code length
  const uint8_t* pairTree = nullptr;       // 3-byte records
  const uint8_t* blockLengths = nullptr;   // 16-bit LE, values per block minus 1
  uint32_t blockLengthCount = 0;
  const uint8_t* sparseIndex = nullptr;    // 6-byte records {block LE32, offset LE16}
  uint64_t sparseIndexCount = 0;
  const uint8_t* blocksData = nullptr;
  std::vector<uint64_t> codeBase;
  std::vector<uint8_t> symbolSpan;
  Piece pieceCodes[TBPieces] = {};
  uint64_t groupIndex[TBPieces + 1] = {};
  int groupLength[TBPieces + 1] = {};
  uint16_t dtzMapIndex[4] = {};
};

// One material combination, for one file type. The record is built when the
// combination is registered; its file is mapped and parsed on first use.
template <TBType Type>
struct TBTable {
  static constexpr int Sides = Type == WDL ? 2 : 1;

  explicit TBTable(const std::string& code) requires(Type == WDL);
  explicit TBTable(const TBTable<WDL>& wdl) requires(Type == DTZ);  // same material, unmapped
  ~TBTable();

  std::atomic<bool> isMapped{false};
  const uint8_t* mapBase = nullptr;
  const uint8_t* dtzMap = nullptr;
  uint64_t mapLength = 0;
  Key key = 0;
  Key mirrorKey = 0;
  int pieceTotal = 0;
  bool withPawns = false;
  bool withUniquePieces = false;
  uint8_t pawnsPerSide[2] = {0, 0};
  PairsData pairsData[Sides][4];
  // End of the value maps (DTZ), so that a stored value never reads past them.
  const uint8_t* dtzMapEnd = nullptr;
};

// The registry: open addressing on the low 12 bits of the material key,
// entries kept in home-bucket order (Robin Hood placement).
class TBTablesRegistry {
 public:
  void clear();
  void add(const std::vector<PieceType>& pieces);
  template <TBType Type>
  TBTable<Type>* get(Key key) const;
  size_t size() const { return wdlTable.size(); }

 private:
  static constexpr int Size = 1 << 12;

  struct Entry {
    Key key = 0;
    TBTable<WDL>* wdl = nullptr;
    TBTable<DTZ>* dtz = nullptr;
  };

  void insert(Key key, TBTable<WDL>* wdl, TBTable<DTZ>* dtz);

  Entry hashTable[Size + 1];  // the last entry stays empty and ends every lookup
  std::deque<TBTable<WDL>> wdlTable;
  std::deque<TBTable<DTZ>> dtzTable;
};

template <TBType Type>
TBTable<Type>* TBTablesRegistry::get(Key key) const {
  for (const Entry* e = &hashTable[key & (Size - 1)];; ++e)
    if (e->key == key || !e->wdl) {
      if constexpr (Type == WDL)
        return e->wdl;
      else
        return e->dtz;
    }
}

// The registry of tablebase files, owned here: filled by Tablebases::init at
// start-up (the new-game reset) and when "SyzygyPath" changes; files are
// mapped on first use and unmapped when the registry is cleared or at exit.
extern TBTablesRegistry TBTables;

// A tablebase file looked up in the directories of Paths.
class TBFile {
 public:
  static std::string Paths;

  explicit TBFile(const std::string& name);
  bool is_open() const { return found; }
  const std::string& path() const { return fullName; }
  // Maps the whole file read-only; returns the byte after the magic, or null.
  const uint8_t* map(const uint8_t** base, uint64_t* length, TBType type) const;
  static void unmap(const uint8_t* base, uint64_t length);

 private:
  std::string fullName;
  bool found = false;
};

// Ends the process after a condition the engine cannot continue from.
[[noreturn]] void fatal(const std::string& message);

// Maps and parses the table on first use; null when it is missing or unusable.
template <TBType Type>
const uint8_t* mapped(TBTable<Type>& table, const Position& pos);

// Fills the decoding data from the bytes after the magic. False when the file
// does not hold what its header promises within the mapping.
template <TBType Type>
bool set(TBTable<Type>& table, const uint8_t* data);

// The stored value of the position: a WDLScore for WDL tables, a distance in
// plies plus one for DTZ tables. Sets state to ProbeOpponentSide when a DTZ
// table holds the other side to move, and to ProbeFailed on a decoding fault.
template <TBType Type>
int do_probe_table(const Position& pos, TBTable<Type>& table, WDLScore wdl, ProbeState& state);

}  // namespace Tablebases
