// Tablebase answers for the engine: win/draw/loss and distance-to-zero probes
// that resolve what the files leave out (captures, pawn moves, en passant)
// with a small search, and the ranking of the root moves.

#include "syzygy/tbprobe.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "core/movegen.h"
#include "core/position.h"
#include "syzygy/tbtables.h"

namespace Tablebases {

Settings settings;

int Cardinality = 0;
int ProbeDepth = 0;
bool UseRule50 = true;
bool RootInTB = false;

namespace {

constexpr int WDL_to_rank[] = {-1000, -899, 0, 899, 1000};
constexpr Value TbMateValue = MateBound - 1;  // 31753: a sure tablebase win
constexpr Value WDL_to_value[] = {-TbMateValue, DrawValue - 2, DrawValue, DrawValue + 2, TbMateValue};
constexpr int NoDTZ = 0xFFFF;

int sign_of(int v) { return (v > 0) - (v < 0); }

// The DTZ of a position whose best move captures or moves a pawn, from the
// result that move reaches.
int zeroing_distance(WDLScore wdl) {
  return wdl == TbWin ? 1 : wdl == TbCursedWin ? 101 : wdl == TbBlessedLoss ? -101 : wdl == TbLoss ? -1 : 0;
}

bool zeroing(const Position& pos, Move m) {
  return pos.capture(m) || type_of(pos.moved_piece(m)) == Pawn;
}

bool mated(const Position& pos) {
  return pos.checkers() && MoveList<LegalMoves>(pos).size() == 0;
}

template <TBType Type>
int probe_table(const Position& pos, ProbeState& state, WDLScore wdl = TbDraw) {
  if (pos.pieces() == pos.pieces(King))
    return 0;  // two bare kings: a draw without any table

  TBTable<Type>* entry = TBTables.get<Type>(pos.material_key());
  if (!entry || !mapped(*entry, pos)) {
    state = ProbeFailed;
    return 0;
  }
  return do_probe_table(pos, *entry, wdl, state);
}

// The tables hold arbitrary values where a capture is best and know nothing
// of en passant, so captures (and for DTZ pawn moves) are searched first and
// the table is consulted only for what they leave open.
template <bool WithPawnMoves>
WDLScore search(Position& pos, ProbeState& state) {
  WDLScore best = TbLoss;
  StateInfo st;
  const MoveList<LegalMoves> moves(pos);
  size_t tried = 0;

  for (const ExtMove& em : moves) {
    Move m = em.move;
    if (!pos.capture(m) && (!WithPawnMoves || type_of(pos.moved_piece(m)) != Pawn))
      continue;
    ++tried;
    pos.do_move(m, st);
    WDLScore v = WDLScore(-search<false>(pos, state));
    pos.undo_move(m);
    if (state == ProbeFailed)
      return TbDraw;
    if (v > best) {
      best = v;
      if (v >= TbWin) {
        state = ProbeZeroingBest;
        return v;
      }
    }
  }

  const bool triedAll = tried > 0 && tried == moves.size();
  WDLScore value;
  if (triedAll)
    value = best;
  else {
    value = WDLScore(probe_table<WDL>(pos, state));
    if (state == ProbeFailed)
      return TbDraw;
  }

  if (best >= value) {
    state = best > TbDraw || triedAll ? ProbeZeroingBest : ProbeSuccess;
    return best;
  }
  state = ProbeSuccess;
  return value;
}

// A root position that has occurred before since the last capture or pawn move.
bool repeated_since_zeroing(const Position& pos) {
  const StateInfo* st = pos.state_info();
  for (int n = std::min(st->halfmoveClock, st->pliesSinceNull) - 3; n > 0 && st; --n, st = st->prior)
    if (st->repetitionDistance)
      return true;
  return false;
}

}  // namespace

WDLScore wdl_probe(Position& pos, ProbeState& state) {
  state = ProbeSuccess;
  return search<false>(pos, state);
}

int probe_dtz(Position& pos, ProbeState& state) {
  state = ProbeSuccess;
  WDLScore wdl = search<true>(pos, state);
  if (state == ProbeFailed || wdl == TbDraw)
    return 0;
  if (state == ProbeZeroingBest)
    return zeroing_distance(wdl);

  int dtz = probe_table<DTZ>(pos, state, wdl);
  if (state == ProbeFailed)
    return 0;
  if (state != ProbeOpponentSide)
    return (dtz + 100 * (wdl == TbCursedWin || wdl == TbBlessedLoss)) * sign_of(wdl);

  // The file holds the other side to move: take the best reply one ply down.
  int best = NoDTZ;
  StateInfo st;
  for (const ExtMove& em : MoveList<LegalMoves>(pos)) {
    Move m = em.move;
    bool zeroes = zeroing(pos, m);
    pos.do_move(m, st);
    int d = zeroes ? -zeroing_distance(search<false>(pos, state)) : -probe_dtz(pos, state);
    if (d == 1 && mated(pos))
      best = 1;
    if (!zeroes)
      d += sign_of(d);
    if (d < best && sign_of(d) == sign_of(wdl))
      best = d;
    pos.undo_move(m);
    if (state == ProbeFailed)
      return 0;
  }
  return best == NoDTZ ? -1 : best;
}

bool root_probe(Position& pos, Search::RootMoves& rootMoves) {
  const int rule50 = pos.rule50_count();
  const bool rep = repeated_since_zeroing(pos);
  const int bound = settings.rule50 ? 900 : 1;
  ProbeState state = ProbeSuccess;
  StateInfo st;

  for (Search::RootMove& rm : rootMoves) {
    Move m = rm.line[0];
    pos.do_move(m, st);
    int dtz;
    if (pos.rule50_count() == 0)
      dtz = zeroing_distance(WDLScore(-wdl_probe(pos, state)));
    else {
      int d = probe_dtz(pos, state);
      dtz = d < 0 ? 1 - d : d > 0 ? -1 - d : 0;
    }
    if (pos.checkers() && dtz == 2 && MoveList<LegalMoves>(pos).size() == 0)
      dtz = 1;  // a mating move
    pos.undo_move(m);
    if (state == ProbeFailed)
      return false;

    // Wins that the fifty-move rule allows rank highest; slower ones by their margin.
    int rank;
    if (dtz > 0)
      rank = dtz + rule50 <= 99 && !rep ? 1000 : 1000 - (dtz + rule50);
    else if (dtz < 0)
      rank = -dtz * 2 + rule50 < 100 ? -1000 : -1000 + (-dtz + rule50);
    else
      rank = 0;

    Value score;
    if (rank >= bound)
      score = TbMateValue;
    else if (rank > 0)
      score = std::max(3, rank - 800) * PawnValueEg / 200;
    else if (rank == 0)
      score = DrawValue;
    else if (rank > -bound)
      score = std::min(-3, rank + 800) * PawnValueEg / 200;
    else
      score = -TbMateValue;

    rm.tablebaseRank = rank;
    rm.tablebaseScore = score;
  }
  return true;
}

bool root_probe_wdl(Position& pos, Search::RootMoves& rootMoves) {
  const bool rule50 = settings.rule50;
  ProbeState state = ProbeSuccess;
  StateInfo st;

  for (Search::RootMove& rm : rootMoves) {
    Move m = rm.line[0];
    pos.do_move(m, st);
    int w = -wdl_probe(pos, state);
    pos.undo_move(m);
    if (state == ProbeFailed)
      return false;
    rm.tablebaseRank = WDL_to_rank[w + 2];
    if (!rule50)
      w = w > 0 ? TbWin : w < 0 ? TbLoss : TbDraw;
    rm.tablebaseScore = WDL_to_value[w + 2];
  }
  return true;
}

void rank_root_moves(Position& pos, Search::RootMoves& rootMoves) {
  RootInTB = false;
  UseRule50 = settings.rule50;
  ProbeDepth = settings.probeDepth;
  Cardinality = settings.probeLimit;
  bool dtzAvailable = true;

  if (Cardinality > MaxCardinality) {
    Cardinality = MaxCardinality;
    ProbeDepth = 0;
  }

  if (Cardinality >= pos.count() && !pos.can_castle(AnyCastling)) {
    RootInTB = root_probe(pos, rootMoves);
    if (!RootInTB) {
      dtzAvailable = false;
      RootInTB = root_probe_wdl(pos, rootMoves);
    }
  }

  if (RootInTB) {
    std::stable_sort(rootMoves.begin(), rootMoves.end(),
                     [](const Search::RootMove& a, const Search::RootMove& b) {
                       return a.tablebaseRank > b.tablebaseRank;
                     });
    // With DTZ the ranking decides alone; without it a root that is no win
    // gains nothing from probing in the search.
    if (dtzAvailable || rootMoves[0].tablebaseScore <= DrawValue)
      Cardinality = 0;
  } else
    for (Search::RootMove& rm : rootMoves)
      rm.tablebaseRank = 0;
}

std::string display_probes(const Position& pos) {
  std::ostringstream os;
  if (pos.count() <= MaxCardinality && !pos.can_castle(AnyCastling)) {
    StateInfo st;
    Position probed;
    probed.set(pos.fen(), pos.is_chess960(), &st, pos.this_thread());
    ProbeState wdlState, dtzState;
    const WDLScore wdl = wdl_probe(probed, wdlState);
    const int dtz = probe_dtz(probed, dtzState);
    std::ostringstream wdlText;
    wdlText << wdl;
    os << "\nTablebases WDL: " << std::setw(4) << wdlText.str() << " (" << wdlState << ")"
       << "\nTablebases DTZ: " << std::setw(4) << dtz << " (" << dtzState << ")";
  }
  return os.str();
}

std::ostream& operator<<(std::ostream& os, WDLScore wdl) {
  switch (wdl) {
    case TbLoss: return os << "Loss";
    case TbBlessedLoss: return os << "Blessed loss";
    case TbDraw: return os << "Draw";
    case TbCursedWin: return os << "Cursed win";
    case TbWin: return os << "Win";
  }
  return os << "None";
}

std::ostream& operator<<(std::ostream& os, ProbeState state) {
  switch (state) {
    case ProbeOpponentSide: return os << "Probed opponent side";
    case ProbeFailed: return os << "Failed";
    case ProbeSuccess: return os << "Success";
    case ProbeZeroingBest: return os << "Best move zeroes DTZ";
  }
  return os << "None";
}

}  // namespace Tablebases
