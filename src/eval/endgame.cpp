// Endgame evaluation and scaling functions. Each evaluation function computes
// its result from the strong side's view and returns it from the side to
// move's view; a scaling function returns the strong side's endgame scale.
#include "eval/endgame.h"

#include <algorithm>
#include <cstdlib>

#include "core/bitboard.h"
#include "core/movegen.h"
#include "eval/bitbase.h"

namespace {

std::pair<Endgames::Map<Value>, Endgames::Map<ScaleFactor>> maps;

template <typename T>
Endgames::Map<T>& map() {
  if constexpr (std::is_same_v<T, Value>)
    return maps.first;
  else
    return maps.second;
}

template <EndgameCode E, typename T = eg_type<E>>
void add(const std::string& code) {
  StateInfo st;
  Position pos;
  map<T>()[pos.set(code, White, &st).material_key()] = std::make_unique<Endgame<E>>(White);
  map<T>()[pos.set(code, Black, &st).material_key()] = std::make_unique<Endgame<E>>(Black);
}

// Drives a king towards the edge: 90 in a corner down to 28 in the centre.
int push_to_edge(Square s) {
  const int fd = edge_distance(file_of(s)), rd = edge_distance(rank_of(s));
  return 90 - (7 * fd * fd / 2 + 7 * rd * rd / 2);
}

// 7 in the a1 and h8 corners, 0 on the a8-h1 diagonal.
int push_to_corner(Square s) { return std::abs(7 - int(rank_of(s)) - int(file_of(s))); }

int push_close(Square s1, Square s2) { return 140 - 20 * distance(s1, s2); }
int push_away(Square s1, Square s2) { return 120 - push_close(s1, s2); }

bool opposite_colors(Square s1, Square s2) {
  return bool(DarkSquares & s1) != bool(DarkSquares & s2);
}

[[maybe_unused]] bool has_material(const Position& pos, Color c, int pawns, Value npm) {
  return pos.count(c, Pawn) == pawns && pos.non_pawn_material(c) == npm;
}

// Mirrors a square so that the strong side plays White with its pawn on
// files A-D.
Square normalize(const Position& pos, Color strongSide, Square sq) {
  assert(pos.count(strongSide, Pawn) == 1);
  if (file_of(lsb(pos.pieces(strongSide, Pawn))) >= FileE) sq = flip_file(sq);
  return strongSide == White ? sq : flip_rank(sq);
}

Value from_strong_side(const Position& pos, Color strongSide, Value r) {
  return strongSide == pos.side_to_move() ? r : -r;
}

}  // namespace

void Endgames::init() {
  add<KPK>("KPK");
  add<KNNK>("KNNK");
  add<KBNK>("KBNK");
  add<KRKP>("KRKP");
  add<KRKB>("KRKB");
  add<KRKN>("KRKN");
  add<KQKP>("KQKP");
  add<KQKR>("KQKR");
  add<KNNKP>("KNNKP");

  add<KRPKR>("KRPKR");
  add<KRPKB>("KRPKB");
  add<KBPKB>("KBPKB");
  add<KBPKN>("KBPKN");
  add<KBPPKB>("KBPPKB");
  add<KRPPKRP>("KRPPKRP");
}

template <typename T>
const EndgameBase<T>* Endgames::probe(Key materialKey) {
  const auto it = map<T>().find(materialKey);
  return it != map<T>().end() ? it->second.get() : nullptr;
}

template const EndgameBase<Value>* Endgames::probe<Value>(Key);
template const EndgameBase<ScaleFactor>* Endgames::probe<ScaleFactor>(Key);

// ---------------------------------------------------------------- evaluation functions

// Mate with a major piece, bishop and knight or two bishops: drive the bare
// king to the edge and bring our king close.
template <>
Value Endgame<KXK>::operator()(const Position& pos) const {
  assert(pos.count(weakSide) == 1);

  if (pos.side_to_move() == weakSide && MoveList<LegalMoves>(pos).size() == 0)
    return DrawValue;

  const Square strongKing = pos.king_square(strongSide);
  const Square weakKing = pos.king_square(weakSide);

  Value r = pos.non_pawn_material(strongSide) + pos.count(strongSide, Pawn) * PawnValueEg +
            push_to_edge(weakKing) + push_close(strongKing, weakKing);

  const Bitboard bishops = pos.pieces(strongSide, Bishop);
  if (pos.pieces(strongSide, Queen, Rook) || (bishops && pos.pieces(strongSide, Knight)) ||
      ((bishops & DarkSquares) && (bishops & ~DarkSquares)))
    r = std::min(r + KnownWinValue, TablebaseWinBound - 1);

  return from_strong_side(pos, strongSide, r);
}

// The bare king is driven into a corner of the bishop's colour.
template <>
Value Endgame<KBNK>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 0, KnightValueMg + BishopValueMg));
  assert(has_material(pos, weakSide, 0, 0));

  const Square strongKing = pos.king_square(strongSide);
  const Square strongBishop = lsb(pos.pieces(strongSide, Bishop));
  Square weakKing = pos.king_square(weakSide);

  // push_to_corner favours a1/h8, the dark corners
  if (!(DarkSquares & strongBishop)) weakKing = flip_file(weakKing);

  const Value r = KnownWinValue + 3520 + push_close(strongKing, weakKing) +
                  420 * push_to_corner(weakKing);
  return from_strong_side(pos, strongSide, r);
}

template <>
Value Endgame<KPK>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 1, 0));
  assert(has_material(pos, weakSide, 0, 0));

  const Square strongKing = normalize(pos, strongSide, pos.king_square(strongSide));
  const Square strongPawn = normalize(pos, strongSide, lsb(pos.pieces(strongSide, Pawn)));
  const Square weakKing = normalize(pos, strongSide, pos.king_square(weakSide));
  const Color us = strongSide == pos.side_to_move() ? White : Black;

  if (!Bitbases::probe(strongKing, strongPawn, weakKing, us)) return DrawValue;

  const Value r = KnownWinValue + PawnValueEg + Value(rank_of(strongPawn));
  return from_strong_side(pos, strongSide, r);
}

// Rook against pawn: a race between our king and the pawn.
template <>
Value Endgame<KRKP>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 0, RookValueMg));
  assert(has_material(pos, weakSide, 1, 0));

  const Square strongKing = pos.king_square(strongSide);
  const Square weakKing = pos.king_square(weakSide);
  const Square strongRook = lsb(pos.pieces(strongSide, Rook));
  const Square weakPawn = lsb(pos.pieces(weakSide, Pawn));
  const Square queeningSquare = make_square(file_of(weakPawn), relative_rank(weakSide, Rank8));
  Value r;

  // Our king stands in the pawn's path
  if (forward_file_bb(strongSide, strongKing) & weakPawn)
    r = RookValueEg - distance(strongKing, weakPawn);

  // The bare king is too far from its pawn and from our rook
  else if (distance(weakKing, weakPawn) >= 3 + (pos.side_to_move() == weakSide) &&
           distance(weakKing, strongRook) >= 3)
    r = RookValueEg - distance(strongKing, weakPawn);

  // The pawn is far advanced, supported by its king, and our king is late
  else if (relative_rank(strongSide, weakKing) <= Rank3 && distance(weakKing, weakPawn) == 1 &&
           relative_rank(strongSide, strongKing) >= Rank4 &&
           distance(strongKing, weakPawn) > 2 + (pos.side_to_move() == strongSide))
    r = Value(80) - 8 * distance(strongKing, weakPawn);

  else {
    const Square front = weakPawn + pawn_push(weakSide);
    r = Value(200) - 8 * (distance(strongKing, front) - distance(weakKing, front) -
                          distance(weakPawn, queeningSquare));
  }

  return from_strong_side(pos, strongSide, r);
}

// Rook against bishop is usually a draw; push the bare king to the edge.
template <>
Value Endgame<KRKB>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 0, RookValueMg));
  assert(has_material(pos, weakSide, 0, BishopValueMg));

  return from_strong_side(pos, strongSide, Value(push_to_edge(pos.king_square(weakSide))));
}

// Rook against knight: push the bare king to the edge, away from its knight.
template <>
Value Endgame<KRKN>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 0, RookValueMg));
  assert(has_material(pos, weakSide, 0, KnightValueMg));

  const Square weakKing = pos.king_square(weakSide);
  const Square weakKnight = lsb(pos.pieces(weakSide, Knight));
  return from_strong_side(pos, strongSide,
                          Value(push_to_edge(weakKing) + push_away(weakKing, weakKnight)));
}

// Queen against pawn: a won game unless a rook or bishop pawn on its seventh
// rank is defended by its king (the stalemate defence).
template <>
Value Endgame<KQKP>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 0, QueenValueMg));
  assert(has_material(pos, weakSide, 1, 0));

  const Square strongKing = pos.king_square(strongSide);
  const Square weakKing = pos.king_square(weakSide);
  const Square weakPawn = lsb(pos.pieces(weakSide, Pawn));

  Value r = Value(push_close(strongKing, weakKing));
  if (relative_rank(weakSide, weakPawn) != Rank7 || distance(weakKing, weakPawn) != 1 ||
      !((FileABB | FileCBB | FileFBB | FileHBB) & weakPawn))
    r += QueenValueEg - PawnValueEg;

  return from_strong_side(pos, strongSide, r);
}

template <>
Value Endgame<KQKR>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 0, QueenValueMg));
  assert(has_material(pos, weakSide, 0, RookValueMg));

  const Square strongKing = pos.king_square(strongSide);
  const Square weakKing = pos.king_square(weakSide);
  const Value r = QueenValueEg - RookValueEg + push_to_edge(weakKing) +
                  push_close(strongKing, weakKing);
  return from_strong_side(pos, strongSide, r);
}

// Two knights cannot force mate against a bare king.
template <>
Value Endgame<KNNK>::operator()(const Position&) const {
  return DrawValue;
}

// Two knights against a pawn: winning chances grow as the pawn stays back.
template <>
Value Endgame<KNNKP>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 0, 2 * KnightValueMg));
  assert(has_material(pos, weakSide, 1, 0));

  const Square weakKing = pos.king_square(weakSide);
  const Square weakPawn = lsb(pos.pieces(weakSide, Pawn));
  const Value r = PawnValueEg + 2 * push_to_edge(weakKing) -
                  10 * relative_rank(weakSide, weakPawn);
  return from_strong_side(pos, strongSide, r);
}

// ---------------------------------------------------------------- scaling functions

// Bishop and pawns: a rook pawn whose promotion square the bishop does not
// cover, with the defending king there, is a draw; so is a fortress of
// blocked knight pawns.
template <>
ScaleFactor Endgame<KBPsK>::operator()(const Position& pos) const {
  assert(pos.non_pawn_material(strongSide) == BishopValueMg);
  assert(pos.count(strongSide, Pawn) >= 1);

  const Bitboard strongPawns = pos.pieces(strongSide, Pawn);
  const Bitboard allPawns = pos.pieces(Pawn);
  const Square strongBishop = lsb(pos.pieces(strongSide, Bishop));
  const Square weakKing = pos.king_square(weakSide);
  const Square strongKing = pos.king_square(strongSide);

  if (!(strongPawns & ~FileABB) || !(strongPawns & ~FileHBB)) {
    const Square queeningSquare =
        relative_square(strongSide, make_square(file_of(lsb(strongPawns)), Rank8));
    if (opposite_colors(queeningSquare, strongBishop) && distance(queeningSquare, weakKing) <= 1)
      return ScaleFactorDraw;
  }

  if ((!(allPawns & ~FileBBB) || !(allPawns & ~FileGBB)) && pos.non_pawn_material(weakSide) == 0 &&
      pos.count(weakSide, Pawn) >= 1) {
    // The defender's least advanced pawn, seen from its own side
    const Square weakPawn = frontmost_sq(strongSide, pos.pieces(weakSide, Pawn));

    if (relative_rank(strongSide, weakPawn) == Rank7 &&
        (strongPawns & (weakPawn + pawn_push(weakSide))) &&
        (opposite_colors(strongBishop, weakPawn) || !more_than_one(strongPawns)) &&
        relative_rank(strongSide, weakKing) >= Rank7 && distance(weakKing, weakPawn) <= 2 &&
        distance(weakKing, weakPawn) <= distance(strongKing, weakPawn))
      return ScaleFactorDraw;
  }

  return ScaleFactorNone;
}

// Queen against rook and pawns: the rook defended by a pawn next to its king
// on the third rank holds a fortress.
template <>
ScaleFactor Endgame<KQKRPs>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 0, QueenValueMg));
  assert(pos.count(weakSide, Rook) == 1 && pos.count(weakSide, Pawn) >= 1);

  const Square weakKing = pos.king_square(weakSide);
  const Square weakRook = lsb(pos.pieces(weakSide, Rook));

  if (relative_rank(weakSide, weakKing) <= Rank2 &&
      relative_rank(weakSide, pos.king_square(strongSide)) >= Rank4 &&
      relative_rank(weakSide, weakRook) == Rank3 &&
      (pos.pieces(weakSide, Pawn) & attacks_bb<King>(weakKing) &
       pawn_attacks_bb(strongSide, weakRook)))
    return ScaleFactorDraw;

  return ScaleFactorNone;
}

// Rook pawns only, all in front of the bare king: a draw.
template <>
ScaleFactor Endgame<KPsK>::operator()(const Position& pos) const {
  assert(pos.non_pawn_material(strongSide) == 0 && pos.count(strongSide, Pawn) >= 2);
  assert(has_material(pos, weakSide, 0, 0));

  const Square weakKing = pos.king_square(weakSide);
  const Bitboard strongPawns = pos.pieces(strongSide, Pawn);

  if (!(strongPawns & ~(FileABB | FileHBB)) &&
      !(strongPawns & ~passed_pawn_span(weakSide, weakKing)))
    return ScaleFactorDraw;

  return ScaleFactorNone;
}

// One pawn each: decided by the KPK table while the strong pawn is not far
// advanced, ignoring the defender's pawn.
template <>
ScaleFactor Endgame<KPKP>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 1, 0));
  assert(has_material(pos, weakSide, 1, 0));

  const Square strongKing = normalize(pos, strongSide, pos.king_square(strongSide));
  const Square weakKing = normalize(pos, strongSide, pos.king_square(weakSide));
  const Square strongPawn = normalize(pos, strongSide, lsb(pos.pieces(strongSide, Pawn)));
  const Color us = strongSide == pos.side_to_move() ? White : Black;

  if (rank_of(strongPawn) >= Rank5 && file_of(strongPawn) != FileA) return ScaleFactorNone;

  return Bitbases::probe(strongKing, strongPawn, weakKing, us) ? ScaleFactorNone
                                                                : ScaleFactorDraw;
}

// Rook and pawn against rook: the well-known drawing set-ups (defending king
// in front of the pawn, third-rank and back-rank defences) and the winning
// ones with the rook behind the pawn.
template <>
ScaleFactor Endgame<KRPKR>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 1, RookValueMg));
  assert(has_material(pos, weakSide, 0, RookValueMg));

  const Square strongKing = normalize(pos, strongSide, pos.king_square(strongSide));
  const Square weakKing = normalize(pos, strongSide, pos.king_square(weakSide));
  const Square strongRook = normalize(pos, strongSide, lsb(pos.pieces(strongSide, Rook)));
  const Square strongPawn = normalize(pos, strongSide, lsb(pos.pieces(strongSide, Pawn)));
  const Square weakRook = normalize(pos, strongSide, lsb(pos.pieces(weakSide, Rook)));

  const File pawnFile = file_of(strongPawn);
  const Rank pawnRank = rank_of(strongPawn);
  const Square queeningSquare = make_square(pawnFile, Rank8);
  const int tempo = pos.side_to_move() == strongSide;

  if (pawnRank <= Rank5 && distance(weakKing, queeningSquare) <= 1 && rank_of(strongKing) <= Rank5 &&
      (rank_of(weakRook) == Rank6 || (pawnRank <= Rank3 && rank_of(strongRook) != Rank6)))
    return ScaleFactorDraw;

  if (pawnRank == Rank6 && distance(weakKing, queeningSquare) <= 1 &&
      rank_of(strongKing) + tempo <= Rank6 &&
      (rank_of(weakRook) == Rank1 || (!tempo && distance<File>(weakRook, strongPawn) >= 3)))
    return ScaleFactorDraw;

  if (pawnRank >= Rank6 && weakKing == queeningSquare && rank_of(weakRook) == Rank1 &&
      (!tempo || distance(strongKing, strongPawn) >= 2))
    return ScaleFactorDraw;

  if (strongPawn == SqA7 && strongRook == SqA8 && (weakKing == SqH7 || weakKing == SqG7) &&
      file_of(weakRook) == FileA &&
      (rank_of(weakRook) <= Rank3 || file_of(strongKing) >= FileD || rank_of(strongKing) <= Rank5))
    return ScaleFactorDraw;

  if (pawnRank <= Rank5 && weakKing == strongPawn + Up &&
      distance(strongKing, strongPawn) - tempo >= 2 && distance(strongKing, weakRook) - tempo >= 2)
    return ScaleFactorDraw;

  if (pawnRank == Rank7 && pawnFile != FileA && file_of(strongRook) == pawnFile &&
      strongRook != queeningSquare &&
      distance(strongKing, queeningSquare) < distance(weakKing, queeningSquare) - 2 + tempo &&
      distance(strongKing, queeningSquare) < distance(weakKing, strongRook) + tempo)
    return ScaleFactor(ScaleFactorMax - 2 * distance(strongKing, queeningSquare));

  if (pawnFile != FileA && file_of(strongRook) == pawnFile && strongRook < strongPawn &&
      distance(strongKing, queeningSquare) < distance(weakKing, queeningSquare) - 2 + tempo &&
      distance(strongKing, strongPawn + Up) < distance(weakKing, strongPawn + Up) - 2 + tempo &&
      (distance(weakKing, strongRook) + tempo >= 3 ||
       (distance(strongKing, queeningSquare) < distance(weakKing, strongRook) + tempo &&
        distance(strongKing, strongPawn + Up) < distance(weakKing, strongPawn) + tempo)))
    return ScaleFactor(ScaleFactorMax - 8 * distance(strongPawn, queeningSquare) -
                       2 * distance(strongKing, queeningSquare));

  if (pawnRank <= Rank4 && weakKing > strongPawn) {
    if (file_of(weakKing) == file_of(strongPawn)) return ScaleFactor(10);
    if (distance<File>(weakKing, strongPawn) == 1 && distance(strongKing, weakKing) > 2)
      return ScaleFactor(24 - 2 * distance(strongKing, weakKing));
  }

  return ScaleFactorNone;
}

// Rook and rook pawn against bishop: drawish when the defending king reaches
// the pawn's path.
template <>
ScaleFactor Endgame<KRPKB>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 1, RookValueMg));
  assert(has_material(pos, weakSide, 0, BishopValueMg));

  if (!(pos.pieces(Pawn) & (FileABB | FileHBB))) return ScaleFactorNone;

  const Square weakKing = pos.king_square(weakSide);
  const Square weakBishop = lsb(pos.pieces(weakSide, Bishop));
  const Square strongPawn = lsb(pos.pieces(strongSide, Pawn));
  const Rank pawnRank = relative_rank(strongSide, strongPawn);
  const Direction push = pawn_push(strongSide);

  if (pawnRank == Rank5 && !opposite_colors(weakBishop, strongPawn)) {
    const int d = distance(strongPawn + 3 * push, weakKing);
    if (d <= 2 && !(d == 0 && weakKing == pos.king_square(strongSide) + 2 * push))
      return ScaleFactor(24);
    return ScaleFactor(48);
  }

  if (pawnRank == Rank6 && distance(strongPawn + 2 * push, weakKing) <= 1 &&
      (attacks_bb<Bishop>(weakBishop) & (strongPawn + push)) &&
      distance<File>(weakBishop, strongPawn) >= 2)
    return ScaleFactor(8);

  return ScaleFactorNone;
}

// Two pawns against one with rooks: drawish when neither pawn is passed and
// the defending king stands in front of both.
template <>
ScaleFactor Endgame<KRPPKRP>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 2, RookValueMg));
  assert(has_material(pos, weakSide, 1, RookValueMg));

  const Square pawn1 = lsb(pos.pieces(strongSide, Pawn));
  const Square pawn2 = msb(pos.pieces(strongSide, Pawn));
  const Square weakKing = pos.king_square(weakSide);

  if (pos.pawn_passed(strongSide, pawn1) || pos.pawn_passed(strongSide, pawn2))
    return ScaleFactorNone;

  const Rank r = std::max(relative_rank(strongSide, pawn1), relative_rank(strongSide, pawn2));

  if (distance<File>(weakKing, pawn1) <= 1 && distance<File>(weakKing, pawn2) <= 1 &&
      relative_rank(strongSide, weakKing) > r)
    return ScaleFactor(7 * int(r));

  return ScaleFactorNone;
}

// Bishop and pawn against bishop: drawn with the defending king in front of
// the pawn on a square the attacking bishop cannot reach, or with bishops of
// opposite colours.
template <>
ScaleFactor Endgame<KBPKB>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 1, BishopValueMg));
  assert(has_material(pos, weakSide, 0, BishopValueMg));

  const Square strongPawn = lsb(pos.pieces(strongSide, Pawn));
  const Square strongBishop = lsb(pos.pieces(strongSide, Bishop));
  const Square weakBishop = lsb(pos.pieces(weakSide, Bishop));
  const Square weakKing = pos.king_square(weakSide);

  if ((forward_file_bb(strongSide, strongPawn) & weakKing) &&
      (opposite_colors(weakKing, strongBishop) || relative_rank(strongSide, weakKing) <= Rank6))
    return ScaleFactorDraw;

  if (opposite_colors(strongBishop, weakBishop)) return ScaleFactorDraw;

  return ScaleFactorNone;
}

// Two pawns against opposite-coloured bishops: drawn when the defending king
// blocks the pawns on the squares the attacking bishop cannot control.
template <>
ScaleFactor Endgame<KBPPKB>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 2, BishopValueMg));
  assert(has_material(pos, weakSide, 0, BishopValueMg));

  const Square strongBishop = lsb(pos.pieces(strongSide, Bishop));
  const Square weakBishop = lsb(pos.pieces(weakSide, Bishop));

  if (!opposite_colors(strongBishop, weakBishop)) return ScaleFactorNone;

  const Square weakKing = pos.king_square(weakSide);
  const Square pawn1 = lsb(pos.pieces(strongSide, Pawn));
  const Square pawn2 = msb(pos.pieces(strongSide, Pawn));
  Square block1, block2;

  if (relative_rank(strongSide, pawn1) > relative_rank(strongSide, pawn2)) {
    block1 = pawn1 + pawn_push(strongSide);
    block2 = make_square(file_of(pawn2), rank_of(pawn1));
  } else {
    block1 = pawn2 + pawn_push(strongSide);
    block2 = make_square(file_of(pawn1), rank_of(pawn2));
  }

  const auto bishop_covers = [&](Square s) {
    return weakBishop == s || (attacks_bb<Bishop>(weakBishop, pos.pieces()) & s);
  };

  switch (distance<File>(pawn1, pawn2)) {
    case 0:
      // Both pawns on one file: the king in front of them on a square the
      // attacking bishop never reaches holds
      if (file_of(weakKing) == file_of(block1) &&
          relative_rank(strongSide, weakKing) >= relative_rank(strongSide, block1) &&
          opposite_colors(weakKing, strongBishop))
        return ScaleFactorDraw;
      return ScaleFactorNone;

    case 1:
      // Connected pawns: the king blocks one, the bishop the other
      if (weakKing == block1 && opposite_colors(weakKing, strongBishop) &&
          (bishop_covers(block2) || distance<Rank>(pawn1, pawn2) >= 2))
        return ScaleFactorDraw;
      if (weakKing == block2 && opposite_colors(weakKing, strongBishop) && bishop_covers(block1))
        return ScaleFactorDraw;
      return ScaleFactorNone;

    default:
      return ScaleFactorNone;
  }
}

// Bishop and pawn against knight: drawn with the defending king in front of
// the pawn on a square the bishop cannot attack, or far enough back.
template <>
ScaleFactor Endgame<KBPKN>::operator()(const Position& pos) const {
  assert(has_material(pos, strongSide, 1, BishopValueMg));
  assert(has_material(pos, weakSide, 0, KnightValueMg));

  const Square strongPawn = lsb(pos.pieces(strongSide, Pawn));
  const Square strongBishop = lsb(pos.pieces(strongSide, Bishop));
  const Square weakKing = pos.king_square(weakSide);

  if (file_of(weakKing) == file_of(strongPawn) &&
      relative_rank(strongSide, strongPawn) < relative_rank(strongSide, weakKing) &&
      (opposite_colors(weakKing, strongBishop) || relative_rank(strongSide, weakKing) <= Rank6))
    return ScaleFactorDraw;

  return ScaleFactorNone;
}
