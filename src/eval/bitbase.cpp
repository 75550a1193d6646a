// KPK retrograde analysis. Every position (White king and pawn on files A-D
// against the bare Black king) is first classified from its own board; the
// undecided ones are then resolved from their successors, pass after pass,
// until a pass changes nothing. What is still undecided then is a draw.
#include "eval/bitbase.h"

#include <cstdint>
#include <vector>

#include "core/bitboard.h"

namespace {

uint64_t KPKBitbase[Bitbases::KPKIndexCount / 64];

// bits 0-5 White king, 6-11 Black king, 12 side to move (1 = Black),
// 13-14 pawn file, 15-17 the pawn's rank counted down from rank 7.
unsigned kpk_index(Color stm, Square blackKing, Square whiteKing, Square pawn) {
  return unsigned(whiteKing) | (unsigned(blackKing) << 6) | (unsigned(stm) << 12) |
         (unsigned(file_of(pawn)) << 13) | (unsigned(Rank7 - rank_of(pawn)) << 15);
}

enum Result : uint8_t { Invalid = 0, Unknown = 1, Draw = 2, Win = 4 };

inline Result& operator|=(Result& r, Result v) { return r = Result(r | v); }

struct KPKPosition {
  KPKPosition() = default;
  explicit KPKPosition(unsigned idx);
  Result classify(const std::vector<KPKPosition>& db);

  Color stm;
  Square ksq[ColorCount];
  Square psq;
  Result result;
};

KPKPosition::KPKPosition(unsigned idx) {
  ksq[White] = Square(idx & 0x3F);
  ksq[Black] = Square((idx >> 6) & 0x3F);
  stm = Color((idx >> 12) & 1);
  psq = make_square(File((idx >> 13) & 3), Rank(Rank7 - ((idx >> 15) & 7)));

  const Square promotion = psq + Up;

  if (distance(ksq[White], ksq[Black]) <= 1 || ksq[White] == psq || ksq[Black] == psq ||
      (stm == White && (pawn_attacks_bb(White, psq) & ksq[Black])))
    result = Invalid;

  // The pawn promotes safely: the new queen is out of reach or defended.
  else if (stm == White && rank_of(psq) == Rank7 && ksq[White] != promotion &&
           (distance(ksq[Black], promotion) > 1 || distance(ksq[White], promotion) == 1))
    result = Win;

  // Stalemate, or the bare king takes an undefended pawn.
  else if (stm == Black &&
           (!(attacks_bb<King>(ksq[Black]) &
              ~(attacks_bb<King>(ksq[White]) | pawn_attacks_bb(White, psq))) ||
            (attacks_bb<King>(ksq[Black]) & ~attacks_bb<King>(ksq[White]) & psq)))
    result = Draw;

  else
    result = Unknown;
}

Result KPKPosition::classify(const std::vector<KPKPosition>& db) {
  const Color them = ~stm;
  const Result good = stm == White ? Win : Draw;
  const Result bad = stm == White ? Draw : Win;

  Result r = Invalid;
  Bitboard b = attacks_bb<King>(ksq[stm]);
  while (b) {
    const Square to = pop_lsb(&b);
    r |= stm == White ? db[kpk_index(them, ksq[Black], to, psq)].result
                      : db[kpk_index(them, to, ksq[White], psq)].result;
  }

  if (stm == White) {
    if (rank_of(psq) < Rank7)
      r |= db[kpk_index(Black, ksq[Black], ksq[White], psq + Up)].result;
    if (rank_of(psq) == Rank2 && psq + Up != ksq[White] && psq + Up != ksq[Black])
      r |= db[kpk_index(Black, ksq[Black], ksq[White], psq + Up + Up)].result;
  }

  return result = (r & good) ? good : (r & Unknown) ? Unknown : bad;
}

}  // namespace

void Bitbases::init() {
  std::vector<KPKPosition> db(KPKIndexCount);
  for (unsigned idx = 0; idx < unsigned(KPKIndexCount); ++idx) db[idx] = KPKPosition(idx);

  bool changed = true;
  while (changed) {
    changed = false;
    for (unsigned idx = 0; idx < unsigned(KPKIndexCount); ++idx)
      changed |= db[idx].result == Unknown && db[idx].classify(db) != Unknown;
  }

  for (auto& word : KPKBitbase) word = 0;
  for (unsigned idx = 0; idx < unsigned(KPKIndexCount); ++idx)
    if (db[idx].result == Win) KPKBitbase[idx / 64] |= uint64_t(1) << (idx % 64);
}

bool Bitbases::probe(Square whiteKing, Square whitePawn, Square blackKing, Color sideToMove) {
  assert(file_of(whitePawn) <= FileD);
  const unsigned idx = kpk_index(sideToMove, blackKing, whiteKing, whitePawn);
  return KPKBitbase[idx / 64] & (uint64_t(1) << (idx % 64));
}
