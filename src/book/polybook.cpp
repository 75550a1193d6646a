/*
 * Loads a Polyglot opening book into memory and picks a move from it for the root position. init
 * reads the records, converts them to host order and seeds the random state. probe then decides
 * whether the game is still in book, hashes the position, finds the run of records with that key
 * and turns the heaviest or a weighted random one into an engine move. The lookup leaves its
 * result in member fields that probe reads straight after, and it needs the records sorted by
 * ascending key.
 */
#include "book/polybook.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "base/platform.h"
#include "base/print_line.h"
#include "book/polyglot_keys.h"
#include "core/movegen.h"
#include "core/position.h"

PolyBook polybook;
PolyBook polybook2;

namespace {

constexpr int RecordSize = sizeof(PolyglotEntry);
constexpr int NarrowWindow = 8;  // the binary search stops at this many records
constexpr int MissesBeforeOut = 5;
constexpr int DrawTestPly = 64;
constexpr int ReArmSquareChanges = 6;
constexpr uint64_t RandomMultiplier = 0x2545F4914F6CDD1DULL;

uint64_t xorshift(uint64_t x) {
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  return x;
}

uint64_t read_be(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// The key the per-game tracking compares with the start position: the
// position key varied with the fifty-move counter, as the hash table does.
Key adjusted_key(Key key, int rule50) {
  // Counts 14 to 21 share one variation and 22 to 29 the next, since (22 - 14) / 8 is 1.
  return rule50 < 14 ? key : key ^ mix_key((rule50 - 14) / 8);
}

}  // namespace

Key polyglot_key(const Position& pos) {
  using namespace Polyglot;
  Key k = 0;
  Bitboard b = pos.pieces();
  while (b) {
    const Square s = pop_lsb(&b);
    const Piece pc = pos.piece_on(s);
    // Black takes the even kinds and White the odd ones, 64 keys each, so six piece types fill
    // entries 0 to 767, just below the castling keys.
    const int kind = 2 * (type_of(pc) - 1) + (color_of(pc) == White ? 1 : 0);
    k ^= PG[64 * kind + s];
  }
  constexpr CastleFlag CastlingOrder[] = {WhiteKingSide, WhiteQueenSide, BlackKingSide, BlackQueenSide};
  for (int i = 0; i < 4; ++i)
    if (pos.can_castle(CastlingOrder[i])) k ^= PG[PGCastlingOffset + i];
  if (pos.ep_square() != NoSquare) k ^= PG[PGEnPassantOffset + file_of(pos.ep_square())];
  if (pos.side_to_move() == White) k ^= PG[PGTurnIndex];
  return k;
}

void PolyBook::init(const std::string& fileName) {
  if (fileName.empty()) return;
  if (fileName == "<empty>") {
    enabled = false;
    return;
  }

  // Not blocking on open: a named pipe given as a book must not hang the engine.
  const int fd = Platform::open_file(fileName, Platform::ReadOnly | Platform::NoWait);
  if (fd < 0) {
    Knowledge::print_line("info string Could not open " + fileName);
    enabled = false;
    return;
  }

  entries.reset();
  entryCount = 0;
  // Only a regular file has a size to read. A size whose record count cannot
  // be held is treated like a failed read rather than allowed to overflow.
  Platform::FileOffset fileSize = 0;
  const bool sizeUsable =
      Platform::kind_of(fd, &fileSize) == Platform::FileKind::Regular && fileSize / RecordSize <= INT_MAX;
  const Platform::FileOffset size = sizeUsable ? fileSize : 0;
  // Rounded up so that a trailing partial record still has room to be read: 40 bytes allocate 3
  // records, while entryCount below rounds down to 2.
  const size_t records = size_t(size + RecordSize - 1) / RecordSize;
  if (sizeUsable) entries.reset(new (std::nothrow) PolyglotEntry[records]);
  bool readAll = sizeUsable && (entries || records == 0);
  for (Platform::FileOffset got = 0; readAll && got < size;) {
    const long long n = Platform::read_some(fd, reinterpret_cast<char*>(entries.get()) + got, size_t(size - got));
    readAll = n > 0;
    got += n > 0 ? n : 0;
  }
  Platform::close_file(fd);
  if (!readAll) {
    entries.reset();
    enabled = false;
    Knowledge::print_line("info string Could not read " + fileName);
    return;
  }
  entryCount = int(size / RecordSize);

  for (int i = 0; i < entryCount; ++i) {
    unsigned char raw[RecordSize];
    std::memcpy(raw, &entries[i], RecordSize);
    entries[i].key = read_be(raw, 8);
    entries[i].move = uint16_t(read_be(raw + 8, 2));
    entries[i].weight = uint16_t(read_be(raw + 10, 2));
    entries[i].learn = uint32_t(read_be(raw + 12, 4));
  }

  // Seeding from the clock varies the choices between loads, so a fixed state from
  // set_random_state must be set after init.
  uint64_t x = uint64_t(Platform::calendar_seconds());
  for (int i = 0; i < 10; ++i) x = xorshift(x);
  rngState = x;

  Knowledge::print_line("info string Book loaded: " + fileName);
  enabled = true;
}

uint64_t PolyBook::next_random() {
  rngState = xorshift(rngState);
  return rngState * RandomMultiplier;
}

int PolyBook::find_first_key(Key k) {
  totalWeight = 0;
  firstIndex = -1;
  matchCount = 0;
  bestIndex = -1;
  randomIndex = -1;
  if (entryCount <= 0) return -1;

  int lo = 0, hi = entryCount;
  do {
    const int mid = (lo + hi) / 2;
    if (entries[mid].key < k)
      lo = mid;
    else if (entries[mid].key > k)
      hi = mid;
    else {
      // A hit may lie inside a run of equal keys. The window around it is at most 8 wide, which
      // ends the loop, and the backward scan below finds the start of the run.
      lo = std::max(mid - 4, 0);
      hi = std::min(entryCount, mid + 4);
    }
  } while (hi - lo > NarrowWindow);

  int i = lo;
  while (i < hi && entries[i].key != k) ++i;
  if (i == hi) return -1;
  while (i > 0 && entries[i - 1].key == k) --i;
  firstIndex = i;
  return get_key_data();
}

int PolyBook::get_key_data() {
  const Key k = entries[firstIndex].key;
  for (int i = firstIndex; i < entryCount && entries[i].key == k; ++i) {
    ++matchCount;
    totalWeight += entries[i].weight;
    if (bestIndex < 0 || entries[i].weight > entries[bestIndex].weight) bestIndex = i;
  }

  const uint64_t out = next_random();
  // The heaviest record stands when all weights are zero. Otherwise a record owns a stretch of the
  // range below totalWeight as long as its weight: with weights 10, 0 and 30, r = 9 picks the
  // first, r = 10 the third, and the second is never drawn.
  randomIndex = bestIndex;
  if (totalWeight > 0) {
    const uint64_t r = out % uint64_t(totalWeight);
    uint64_t sum = 0;
    for (int i = firstIndex; i < firstIndex + matchCount; ++i) {
      if (r >= sum && r < sum + entries[i].weight) {
        randomIndex = i;
        break;
      }
      sum += entries[i].weight;
    }
  }
  return matchCount;
}

Move PolyBook::pg_move_to_engine_move(const Position& pos, uint16_t pgMove) const {
  const int promotion = (pgMove >> 12) & 7;
  // Promotion values 1 to 4 become 4 to 7 in the top four bits, so a queen, 4, gives 0x7000 plus
  // the two squares.
  if (promotion) return Move((pgMove & 0xFFF) + 0x3000 + promotion * 4096);

  // The comparison leaves out the top two bits of the engine's move; the legal move is returned
  // with them intact.
  for (const ExtMove& em : MoveList<LegalMoves>(pos))
    if ((em.move & 0x3FFF) == (pgMove & 0x3FFF)) return em.move;
  return NoMove;
}

bool PolyBook::check_draw(Move m, Position& pos) const {
  // A promotion read from the book is not checked on conversion; never make
  // a move that is not legal here.
  if (!MoveList<LegalMoves>(pos).contains(m)) return false;
  StateInfo st;
  pos.do_move(m, st, pos.gives_check(m));
  const bool drawn = pos.is_draw(DrawTestPly);
  pos.undo_move(m);
  return drawn;
}

bool PolyBook::check_do_search(Bitboard occupied, int rule50, Key positionKey) {
  currentPieces = occupied;
  currentPieceCount = popcount(occupied);

  // Two plies between probes take at most two pieces and change few squares: one castling and one
  // plain move change 6. A larger jump, a gain of pieces or an unchanged occupancy counts as a new
  // game.
  const bool newGame = popcount(lastPieces ^ occupied) > ReArmSquareChanges ||
                       lastPieces == occupied || lastPieceCount < currentPieceCount ||
                       lastPieceCount - 2 > currentPieceCount ||
                       adjusted_key(positionKey, rule50) == StartPositionKey;
  if (newGame) {
    bookMovesPlayed = 0;
    inBook = true;
  }
  lastPieces = occupied;
  lastPieceCount = currentPieceCount;
  return newGame || inBook;
}

Move PolyBook::probe(Position& pos) {
  if (!enabled) return NoMove;
  if (!check_do_search(pos.pieces(), pos.rule50_count(), pos.key())) return NoMove;
  if (bookMovesPlayed >= maxBookMoves) return NoMove;

  const int n = find_first_key(polyglot_key(pos));
  if (n <= 0) {
    // The fifth miss clears inBook, so later probes stop at check_do_search until it sees a new
    // game.
    if (missCount++ >= MissesBeforeOut - 1) {
      inBook = false;
      missCount = 0;
      bookMovesPlayed = 0;
    }
    return NoMove;
  }

  ++bookMovesPlayed;
  const int i = useBestMove ? bestIndex : randomIndex;
  const Move m = pg_move_to_engine_move(pos, entries[i].move);
  if (m == NoMove) return NoMove;
  if (n == 1 || !pos.is_draw(DrawTestPly) || !check_draw(m, pos)) return m;

  // Already drawn and the chosen move keeps it so: try another record.
  const int j = i == firstIndex ? firstIndex + 1 : firstIndex;
  // At least two records exist here, so index j is valid. If the record matches no legal move,
  // check_draw returns false for NoMove and NoMove is what the caller gets.
  const Move m2 = pg_move_to_engine_move(pos, entries[j].move);
  return check_draw(m2, pos) ? NoMove : m2;
}
