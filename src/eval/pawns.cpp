// Pawn table: structure terms, passed candidates and king shelter.
#include "eval/pawns.h"

#include <algorithm>

#include "eval/eval_tables.h"

namespace {

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// Pawn structure terms, subtracted
constexpr Score DoubledEarly = S(20, 7);  // doubled while none of their pawns is fixed
constexpr Score Backward = S(9, 22);
constexpr Score WeakUnopposed = S(13, 24);
constexpr Score Isolated = S(3, 15);
constexpr Score Doubled = S(13, 51);
constexpr Score WeakLever = S(4, 58);

// Connected pawns, by relative rank, and per supporting pawn (middlegame units)
constexpr int Connected[RankCount] = {0, 5, 7, 11, 23, 48, 87, 0};
constexpr int SupporterBonus = 22;

// Pawns blocked by an enemy pawn on our fifth or sixth rank, added
constexpr Score BlockedPawn[RankCount] = {S(0, 0),   S(0, 0),  S(0, 0), S(0, 0),
                                          S(-17, -6), S(-9, 2), S(0, 0), S(0, 0)};

// Strength of our pawn shelter, [edge distance of the file][rank of our
// rearmost pawn there], rank 0 standing for none; middlegame only
constexpr int ShelterStrength[4][RankCount] = {
    {-5, 82, 92, 54, 36, 22, 28, 0},
    {-44, 63, 33, -50, -30, -12, -62, 0},
    {-11, 77, 22, -6, 31, 8, -45, 0},
    {-39, -12, -29, -50, -43, -68, -164, 0}};

// Danger of their pawn storm when it is not blocked by our pawn,
// [edge distance][rank of their most advanced pawn]; middlegame only
constexpr int UnblockedStorm[4][RankCount] = {
    {87, -288, -168, 96, 47, 44, 46, 0},
    {42, -25, 120, 45, 34, -9, 24, 0},
    {-8, 51, 167, 35, -4, -16, -12, 0},
    {-17, -13, 100, 4, 9, -16, -31, 0}};

// Their storming pawn blocked by ours, by its rank
constexpr Score BlockedStorm[RankCount] = {S(0, 0),  S(0, 0), S(75, 78), S(-8, 16),
                                           S(-6, 10), S(-6, 6), S(0, 2),  S(0, 0)};

// King on a file [we have no pawn on it][they have no pawn on it], subtracted
constexpr Score KingOnFile[2][2] = {{S(-21, 10), S(-7, 1)}, {S(0, -3), S(9, -4)}};

// Pawn distance of a king with no pawns of its own
constexpr int NoPawnDistance = 6;
constexpr int PawnDistancePenalty = 16;

template <Color Us>
Score evaluate(const Position& pos, Pawns::Entry* e) {
  constexpr Color Them = ~Us;
  constexpr Direction Up = pawn_push(Us);
  constexpr Direction Down = Direction(-Up);

  const Bitboard ourPawns = pos.pieces(Us, Pawn);
  const Bitboard theirPawns = pos.pieces(Them, Pawn);
  const Bitboard doubleAttackThem = pawn_double_attacks_bb<Them>(theirPawns);

  e->passedPawns[Us] = 0;
  e->kingSquares[Us] = NoSquare;
  e->pawnAttacks[Us] = e->pawnAttacksSpan[Us] = pawn_attacks_bb<Us>(ourPawns);
  e->blockedCount += popcount(shift<Up>(ourPawns) & (theirPawns | doubleAttackThem));

  Score score = ScoreZero;
  Bitboard b = ourPawns;
  while (b) {
    const Square s = pop_lsb(&b);
    const Rank r = relative_rank(Us, s);

    const Bitboard opposed = theirPawns & forward_file_bb(Us, s);
    const Bitboard blocked = theirPawns & (s + Up);
    const Bitboard stoppers = theirPawns & passed_pawn_span(Us, s);
    const Bitboard lever = theirPawns & pawn_attacks_bb(Us, s);
    const Bitboard leverPush = theirPawns & pawn_attacks_bb(Us, s + Up);
    const bool doubled = ourPawns & (s - Up);
    const Bitboard neighbours = ourPawns & adjacent_files_bb(s);
    const Bitboard phalanx = neighbours & rank_bb(s);
    const Bitboard support = neighbours & rank_bb(s - Up);

    // Doubled while no pawn of ours is already fixed against theirs
    if (doubled && !(ourPawns & shift<Down>(theirPawns | pawn_attacks_bb<Them>(theirPawns))))
      score -= DoubledEarly;

    // No neighbour can support it any more, and it cannot advance safely
    const bool backward =
        !(neighbours & forward_ranks_bb(Them, s + Up)) && (leverPush | blocked);

    if (!backward && !blocked) e->pawnAttacksSpan[Us] |= pawn_attack_span(Us, s);

    // Passed, or a candidate: its stoppers are only levers, or only lever
    // pushes that its phalanx outnumbers, or only the blocker with a
    // supporter ready to lever it
    bool passed =
        !(stoppers ^ lever) ||
        (!(stoppers ^ leverPush) && popcount(phalanx) >= popcount(leverPush)) ||
        (stoppers == blocked && r >= Rank5 &&
         (shift<Up>(support) & ~(theirPawns | doubleAttackThem)));
    passed &= !(forward_file_bb(Us, s) & ourPawns);

    if (passed) e->passedPawns[Us] |= s;

    if (support | phalanx) {
      const int v = Connected[r] * (2 + bool(phalanx) - bool(opposed)) +
                    SupporterBonus * popcount(support);
      score += make_score(v, v * (r - 2) / 4);
    } else if (!neighbours) {
      if (opposed && !(theirPawns & adjacent_files_bb(s)) && (ourPawns & forward_file_bb(Them, s)))
        score -= Doubled;
      else
        score -= Isolated + WeakUnopposed * !opposed;
    } else if (backward)
      score -= Backward + WeakUnopposed * (!opposed && !((FileABB | FileHBB) & s));

    if (!support) score -= Doubled * doubled + WeakLever * more_than_one(lever);

    if (blocked && r >= Rank5) score += BlockedPawn[r];
  }

  return score;
}

}  // namespace

// Away from the hit path so that it stays short.
[[gnu::noinline]] Pawns::Entry* Pawns::fill(const Position& pos, Entry* e, Key key) {
  e->key = key;
  e->blockedCount = 0;
  e->scores[White] = evaluate<White>(pos, e);
  e->scores[Black] = evaluate<Black>(pos, e);

  return e;
}

Pawns::Entry* Pawns::probe(const Position& pos) { return probe(pos, Eval::pawn_table(pos)); }

// Shelter of our pawns in front of a king on k and the storm of theirs,
// over the king's file and its two neighbours.
template <Color Us>
Score Pawns::Entry::evaluate_shelter(const Position& pos, Square k) const {
  constexpr Color Them = ~Us;

  const Bitboard b = pos.pieces(Pawn) & ~forward_ranks_bb(Them, k);
  const Bitboard ourPawns = b & pos.pieces(Us) & ~pawnAttacks[Them];
  const Bitboard theirPawns = b & pos.pieces(Them);

  Score bonus = make_score(5, 5);

  const File center = std::clamp(file_of(k), FileB, FileG);
  for (File f = File(center - 1); f <= File(center + 1); ++f) {
    const Bitboard ours = ourPawns & file_bb(f);
    const int ourRank = ours ? relative_rank(Us, backmost_sq(Us, ours)) : 0;

    const Bitboard theirs = theirPawns & file_bb(f);
    const int theirRank = theirs ? relative_rank(Us, frontmost_sq(Them, theirs)) : 0;

    const int d = edge_distance(f);
    bonus += make_score(ShelterStrength[d][ourRank], 0);

    if (ourRank && ourRank == theirRank - 1)
      bonus -= BlockedStorm[theirRank];
    else
      bonus -= make_score(UnblockedStorm[d][theirRank], 0);
  }

  bonus -= KingOnFile[!(pos.pieces(Us, Pawn) & file_bb(k))][!(pos.pieces(Them, Pawn) & file_bb(k))];

  return bonus;
}

// King shelter and storm, the better of the current square and the squares
// castling would reach, minus the distance to our nearest pawn.
template <Color Us>
Score Pawns::Entry::do_king_safety(const Position& pos) {
  const Square ksq = pos.king_square(Us);
  kingSquares[Us] = ksq;
  castlingRights[Us] = pos.castle_rights() & (Us & AnyCastling);

  const auto lower_mg = [](Score a, Score b) { return mg_value(a) < mg_value(b); };

  Score shelter = evaluate_shelter<Us>(pos, ksq);

  if (pos.can_castle(Us & KingSide))
    shelter = std::max(shelter, evaluate_shelter<Us>(pos, relative_square(Us, SqG1)), lower_mg);

  if (pos.can_castle(Us & QueenSide))
    shelter = std::max(shelter, evaluate_shelter<Us>(pos, relative_square(Us, SqC1)), lower_mg);

  Bitboard pawns = pos.pieces(Us, Pawn);
  int minPawnDist = NoPawnDistance;

  if (pawns & attacks_bb<King>(ksq))
    minPawnDist = 1;
  else
    while (pawns) minPawnDist = std::min(minPawnDist, distance(ksq, pop_lsb(&pawns)));

  return shelter - make_score(0, PawnDistancePenalty * minPawnDist);
}

template Score Pawns::Entry::do_king_safety<White>(const Position&);
template Score Pawns::Entry::do_king_safety<Black>(const Position&);
template Score Pawns::Entry::evaluate_shelter<White>(const Position&, Square) const;
template Score Pawns::Entry::evaluate_shelter<Black>(const Position&, Square) const;
