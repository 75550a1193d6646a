// Polyglot opening books, read whole into memory and probed at the root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/types.h"

class Position;

// One book record as stored in the file (16 bytes, big-endian on disk,
// converted to host order once after loading):
//   0  key     64 bit   Polyglot hash of the position
//   8  move    16 bit   destination 0-5, origin 6-11, promotion 12-14 (0 none, 1 N .. 4 Q)
//  10  weight  16 bit   relative preference of the move
//  12  learn   32 bit   carried along, never used
struct PolyglotEntry {
  uint64_t key;
  uint16_t move;
  uint16_t weight;
  uint32_t learn;
};
static_assert(sizeof(PolyglotEntry) == 16, "book records are 16 bytes");

// The Polyglot hash of a position.
Key polyglot_key(const Position& pos);

class PolyBook {
 public:
  // Loads the named book ("<empty>" unloads it; an empty name changes nothing).
  void init(const std::string& fileName);

  // A book move for the root position, or NoMove. The position is restored.
  Move probe(Position& pos);

  // Looks up key k; returns the number of its records, -1 when there are none.
  int find_first_key(Key k);

  Move pg_move_to_engine_move(const Position& pos, uint16_t pgMove) const;
  bool check_draw(Move m, Position& pos) const;
  bool check_do_search(Bitboard occupied, int rule50, Key positionKey);

  void set_best_book_move(bool best) { useBestMove = best; }
  void set_max_book_moves(int n) { maxBookMoves = n; }
  void set_random_state(uint64_t state) { rngState = state; }  // for reproducible choices

  bool is_enabled() const { return enabled; }
  int entry_count() const { return entryCount; }
  const PolyglotEntry* entry(int i) const { return &entries[i]; }
  int first_index() const { return firstIndex; }
  int match_count() const { return matchCount; }
  int best_index() const { return bestIndex; }
  int random_index() const { return randomIndex; }

 private:
  int get_key_data();
  uint64_t next_random();

  int entryCount = 0;
  std::unique_ptr<PolyglotEntry[]> entries;
  bool useBestMove = false;
  int maxBookMoves = 350;
  int bookMovesPlayed = 0;
  int firstIndex = -1;
  int matchCount = 0;
  int bestIndex = -1;
  int randomIndex = -1;
  // Wider than a record's weight so that a damaged book with a long run of
  // one key cannot overflow the sum.
  int64_t totalWeight = 0;
  uint64_t rngState = 0;
  Bitboard lastPieces = 0;
  Bitboard currentPieces = 0;
  int lastPieceCount = 0;
  int currentPieceCount = 0;
  int missCount = 0;
  bool enabled = false;
  bool inBook = true;
};

// The two books, owned here: opened at start-up from "BookFile" and "BookFile2"
// (uci/main.cpp) and again when those options change, read by the main
// search thread, closed at exit.
extern PolyBook polybook;   // file from "BookFile"
extern PolyBook polybook2;  // file from "BookFile2"
