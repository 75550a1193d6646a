// The classical evaluation's terms and final blend. Everything is computed
// from White's point of view; value() turns it to the side to move's.
#include "eval/classical.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "eval/eval_context.h"
#include "eval/eval_tables.h"
#include "eval/evaluate.h"

Score Trace::scores[TermCount][ColorCount];

namespace {

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// ---------------------------------------------------------------- framework

// The evaluation stops refining a score this far from balance (plus a
// sixty-fourth of the non-pawn material on the board).
constexpr Value LazyThreshold1 = 1565;
constexpr Value LazyThreshold2 = 1102;
constexpr int Grain = 16;

// ---------------------------------------------------------------- pieces

constexpr int KingAttackWeights[PieceTypeCount] = {0, 0, 81, 52, 44, 10};

// Mobility by the number of reachable squares in the mobility area
constexpr Score MobilityBonus[][32] = {
    // knight
    {S(-62, -79), S(-53, -57), S(-12, -31), S(-3, -17), S(3, 7), S(12, 13), S(21, 16),
     S(28, 21), S(37, 26)},
    // bishop
    {S(-47, -59), S(-20, -25), S(14, -8), S(29, 12), S(39, 21), S(53, 40), S(53, 56),
     S(60, 58), S(62, 65), S(69, 72), S(78, 78), S(83, 87), S(91, 88), S(96, 98)},
    // rook
    {S(-60, -82), S(-24, -15), S(0, 17), S(3, 43), S(4, 72), S(14, 100), S(20, 102),
     S(30, 122), S(41, 133), S(41, 139), S(41, 153), S(45, 160), S(57, 165), S(58, 170),
     S(67, 175)},
    // queen
    {S(-29, -49), S(-16, -29), S(-8, -8), S(-8, 17), S(18, 39), S(25, 54), S(23, 59),
     S(37, 73), S(41, 76), S(54, 95), S(65, 95), S(68, 101), S(69, 124), S(70, 128),
     S(70, 132), S(70, 133), S(71, 136), S(72, 140), S(74, 147), S(76, 149), S(90, 153),
     S(104, 169), S(105, 171), S(106, 171), S(112, 178), S(114, 185), S(114, 187),
     S(119, 221)}};

constexpr Score UncontestedOutpost = S(1, 10);  // per pawn on the knight's half
constexpr Score KnightOutpost = S(57, 38);
constexpr Score ReachableOutpost = S(31, 22);
constexpr Score BishopOutpost = S(31, 24);
constexpr Score MinorBehindPawn = S(18, 3);
constexpr Score KnightKingProtector = S(8, 9);  // per square of distance
constexpr Score BishopKingProtector = S(6, 9);
constexpr Score BishopOnKingRing = S(24, 0);
constexpr Score RookOnKingRing = S(16, 0);
constexpr Score LongDiagonalBishop = S(45, 0);
constexpr Score BishopXRayPawns = S(4, 5);
constexpr Score CorneredBishop = S(50, 50);

// By the edge distance of the bishop's file
constexpr Score BishopPawns[4] = {S(3, 8), S(3, 9), S(2, 8), S(3, 8)};

constexpr Score RookOnClosedFile = S(10, 5);
constexpr Score TrappedRook = S(55, 13);

// [no enemy pawn on the file either]
constexpr Score RookOnOpenFile[2] = {S(19, 6), S(47, 26)};

constexpr Score WeakQueen = S(56, 15);

// ---------------------------------------------------------------- king safety

// King danger of safe checks, [piece type][more than one checking square]
constexpr int SafeCheck[PieceTypeCount][2] = {
    {}, {}, {803, 1292}, {639, 974}, {1087, 1878}, {759, 1132}};

constexpr Score PawnlessFlank = S(17, 95);
constexpr Score FlankAttacks = S(8, 0);

constexpr Bitboard KingFlank[FileCount] = {
    QueenSideBB ^ FileDBB, QueenSideBB, QueenSideBB, CenterFilesBB,
    CenterFilesBB,         KingSideBB,  KingSideBB,  KingSideBB ^ FileEBB};

// ---------------------------------------------------------------- threats

constexpr Score ThreatByMinor[PieceTypeCount] = {S(0, 0),   S(5, 32),   S(55, 41), S(77, 56),
                                                 S(89, 119), S(79, 162), S(0, 0)};
constexpr Score ThreatByRook[PieceTypeCount] = {S(0, 0),  S(3, 44),  S(37, 68), S(42, 60),
                                                S(0, 39), S(58, 43), S(0, 0)};
constexpr Score ThreatByKing = S(24, 89);
constexpr Score Hanging = S(69, 36);
constexpr Score WeakQueenProtection = S(14, 0);
constexpr Score RestrictedPiece = S(7, 7);
constexpr Score ThreatBySafePawn = S(173, 94);
constexpr Score ThreatByPawnPush = S(48, 39);
constexpr Score KnightOnQueen = S(16, 11);
constexpr Score SliderOnQueen = S(60, 18);

// ---------------------------------------------------------------- passed pawns and space

constexpr Score PassedRank[RankCount] = {S(0, 0),    S(7, 27),    S(16, 32),   S(17, 40),
                                         S(64, 71),  S(170, 174), S(278, 262), S(0, 0)};
constexpr Score PassedFile = S(11, 8);  // per step of the file's edge distance
constexpr int KingProximityCap = 5;

constexpr Value SpaceThreshold = 11551;

// ---------------------------------------------------------------- helpers

constexpr Bitboard OutpostRanks[ColorCount] = {Rank4BB | Rank5BB | Rank6BB,
                                               Rank5BB | Rank4BB | Rank3BB};

// The side's camp for king safety: its own five ranks
constexpr Bitboard Camp[ColorCount] = {AllSquares ^ Rank6BB ^ Rank7BB ^ Rank8BB,
                                       AllSquares ^ Rank1BB ^ Rank2BB ^ Rank3BB};

constexpr Bitboard SpaceMask[ColorCount] = {CenterFilesBB & (Rank2BB | Rank3BB | Rank4BB),
                                            CenterFilesBB & (Rank7BB | Rank6BB | Rank5BB)};

inline int sign(int v) { return (v > 0) - (v < 0); }

// The king ring of a king on each square: the 3x3 block around the king,
// moved off the edges, so that it always holds nine squares
constexpr auto KingRingBB = [] {
  std::array<Bitboard, SquareCount> rings{};
  for (int s = 0; s < SquareCount; ++s) {
    const int cf = std::clamp(s % 8, 1, 6), cr = std::clamp(s / 8, 1, 6);
    for (int f = cf - 1; f <= cf + 1; ++f)
      for (int r = cr - 1; r <= cr + 1; ++r) rings[s] |= Bitboard(1) << (8 * r + f);
  }
  return rings;
}();

// PassedFile times the edge distance of the passed pawn's file, by its
// square (both halves positive: the product of the packed whole is exact)
constexpr auto PassedFileBySquare = [] {
  std::array<Score, SquareCount> penalty{};
  for (int s = 0; s < SquareCount; ++s)
    penalty[s] = Score(int(PassedFile) * edge_distance(file_of(Square(s))));
  return penalty;
}();

// BishopPawns by the bishop's square
constexpr auto BishopPawnsBySquare = [] {
  std::array<Score, SquareCount> bonus{};
  for (int s = 0; s < SquareCount; ++s) bonus[s] = BishopPawns[edge_distance(file_of(Square(s)))];
  return bonus;
}();

inline void record(Trace::Tracing t, int term, Color c, Score s) {
  if (t) Trace::scores[term][c] = s;
}

}  // namespace

// ---------------------------------------------------------------- value

template <Trace::Tracing T>
Value Evaluation<T>::value() {
  assert(!pos.checkers());

  me = Material::probe(pos, Eval::material_table(pos));

  // A specialised endgame function knows better than the general terms
  if (me->specialized_eval_exists()) return me->evaluate(pos);

  const Eval::EvalContext* th = Eval::context_of(pos);
  Score score = pos.psq_score() + me->imbalance() + (th && !T ? th->contempt : ScoreZero);

  pe = Pawns::probe(pos, Eval::pawn_table(pos));
  score += pe->pawn_score(White) - pe->pawn_score(Black);

  // Far from balance the finer terms cannot change the verdict. The material,
  // never negative, is divided unsigned: no rounding towards zero to mend.
  const auto lazy_skip = [&](Value threshold) {
    return std::abs(mg_value(score) + eg_value(score)) / 2 >
           threshold + int(unsigned(pos.non_pawn_material()) / 64);
  };

  if (!lazy_skip(LazyThreshold1)) {
    initialize<White>();
    initialize<Black>();

    // Each side's pieces in this order: later kinds read the attack sets of earlier ones
    score += pieces<White, Knight>();
    score -= pieces<Black, Knight>();
    score += pieces<White, Bishop>();
    score -= pieces<Black, Bishop>();
    score += pieces<White, Rook>();
    score -= pieces<Black, Rook>();
    score += pieces<White, Queen>();
    score -= pieces<Black, Queen>();

    score += mobility[White] - mobility[Black];

    score += king<White>() - king<Black>() + passed<White>() - passed<Black>();

    if (!lazy_skip(LazyThreshold2))
      score += threats<White>() - threats<Black>() + space<White>() - space<Black>();
  }

  Value v = winnable(score);

  if (T) {
    record(T, Trace::TermMaterial, White, pos.psq_score());
    record(T, Trace::TermImbalance, White, me->imbalance());
    record(T, Pawn, White, pe->pawn_score(White));
    record(T, Pawn, Black, pe->pawn_score(Black));
    record(T, Trace::TermMobility, White, mobility[White]);
    record(T, Trace::TermMobility, Black, mobility[Black]);
  }

  v = (v / Grain) * Grain;
  v = pos.side_to_move() == White ? v : -v;
  return v + Eval::Tempo;
}

// ---------------------------------------------------------------- initialize

// Mobility areas, the king and pawn attack sets, and the king rings.
template <Trace::Tracing T>
template <Color Us>
void Evaluation<T>::initialize() {
  constexpr Color Them = ~Us;
  constexpr Direction Down = Direction(-pawn_push(Us));
  constexpr Bitboard LowRanks = Us == White ? Rank2BB | Rank3BB : Rank7BB | Rank6BB;

  const Square ksq = pos.king_square(Us);
  const Bitboard dblAttackByPawn = pawn_double_attacks_bb<Us>(pos.pieces(Us, Pawn));

  // Our pawns that are blocked or not yet advanced, our king and queens,
  // our pinned pieces, and squares their pawns attack are no mobility
  const Bitboard lowOrBlocked = pos.pieces(Us, Pawn) & (shift<Down>(pos.pieces()) | LowRanks);
  mobilityArea[Us] = ~(lowOrBlocked | pos.pieces(Us, King, Queen) | pos.blockers_for_king(Us) |
                       pe->pawn_attacks(Them));

  attackedBy[Us][King] = attacks_bb<King>(ksq);
  attackedBy[Us][Pawn] = pe->pawn_attacks(Us);
  attackedBy[Us][AllPieces] = attackedBy[Us][King] | attackedBy[Us][Pawn];
  attackedBy2[Us] = dblAttackByPawn | (attackedBy[Us][King] & attackedBy[Us][Pawn]);

  kingRing[Us] = KingRingBB[ksq];

  kingAttackersCount[Them] = popcount(kingRing[Us] & pe->pawn_attacks(Them));
  kingAttackersWeight[Them] = kingAttacksCount[Them] = 0;

  // Squares our pawns defend twice are no weakness of the ring
  kingRing[Us] &= ~dblAttackByPawn;
}

// ---------------------------------------------------------------- pieces

template <Trace::Tracing T>
template <Color Us, PieceType Pt>
Score Evaluation<T>::pieces() {
  constexpr Color Them = ~Us;
  constexpr Direction Down = Direction(-pawn_push(Us));

  const Square ourKing = pos.king_square(Us);
  Bitboard b1 = pos.pieces(Us, Pt);
  Score score = ScoreZero;

  attackedBy[Us][Pt] = 0;

  while (b1) {
    const Square s = pop_lsb(&b1);

    // Sliders see through queens, rooks through our other rooks as well
    Bitboard b = Pt == Bishop ? attacks_bb<Bishop>(s, pos.pieces() ^ pos.pieces(Queen))
                 : Pt == Rook
                     ? attacks_bb<Rook>(s, pos.pieces() ^ pos.pieces(Queen) ^ pos.pieces(Us, Rook))
                     : attacks_bb<Pt>(s, pos.pieces());

    // A piece shielding our king may only move along the pin
    if (pos.blockers_for_king(Us) & s) b &= line_bb(ourKing, s);

    attackedBy2[Us] |= attackedBy[Us][AllPieces] & b;
    attackedBy[Us][Pt] |= b;
    attackedBy[Us][AllPieces] |= b;

    if (b & kingRing[Them]) {
      kingAttackersCount[Us]++;
      kingAttackersWeight[Us] += KingAttackWeights[Pt];
      kingAttacksCount[Us] += popcount(b & attackedBy[Them][King]);
    } else if (Pt == Rook && (file_bb(s) & kingRing[Them]))
      score += RookOnKingRing;
    else if (Pt == Bishop && (attacks_bb<Bishop>(s, pos.pieces(Pawn)) & kingRing[Them]))
      score += BishopOnKingRing;

    const int mob = popcount(b & mobilityArea[Us]);
    mobility[Us] += MobilityBonus[Pt - Knight][mob];

    if (Pt == Knight || Pt == Bishop) {
      // Squares our pawns defend or shield that no enemy pawn can challenge
      const Bitboard outposts = OutpostRanks[Us] &
                                (pe->pawn_attacks(Us) | shift<Down>(pos.pieces(Pawn))) &
                                ~pe->pawn_attacks_span(Them);
      const Bitboard targets = pos.pieces(Them) & ~pos.pieces(Pawn);

      if (Pt == Knight) {
        const Bitboard half = (QueenSideBB & s) ? QueenSideBB : KingSideBB;
        if ((outposts & s & ~CenterFilesBB) && !(b & targets) && !more_than_one(targets & half))
          score += UncontestedOutpost * popcount(pos.pieces(Pawn) & half);
        else if (outposts & s)
          score += KnightOutpost;
        else if (b & outposts & ~pos.pieces(Us))
          score += ReachableOutpost;
      } else if (outposts & s)
        score += BishopOutpost;

      if (shift<Down>(pos.pieces(Pawn)) & s) score += MinorBehindPawn;

      score -= (Pt == Knight ? KnightKingProtector : BishopKingProtector) * distance(ourKing, s);

      if (Pt == Bishop) {
        // Our pawns on the bishop's colour, worse when the centre is blocked
        const Bitboard blocked = pos.pieces(Us, Pawn) & shift<Down>(pos.pieces());
        const Bitboard sameColor = (DarkSquares & s) ? DarkSquares : ~DarkSquares;
        score -= BishopPawnsBySquare[s] *
                 popcount(pos.pieces(Us, Pawn) & sameColor) *
                 (!(attackedBy[Us][Pawn] & s) + popcount(blocked & CenterFilesBB));

        score -= BishopXRayPawns * popcount(attacks_bb<Bishop>(s) & pos.pieces(Them, Pawn));

        if (more_than_one(attacks_bb<Bishop>(s, pos.pieces(Pawn)) & CenterBB))
          score += LongDiagonalBishop;

        // A Chess960 bishop in its corner behind our own pawn
        if (pos.is_chess960() &&
            (s == relative_square(Us, SqA1) || s == relative_square(Us, SqH1))) {
          const Direction d =
              pawn_push(Us) + (file_of(s) == FileA ? Direction(Right) : Direction(Left));
          const Piece ourPawn = make_piece(Us, Pawn);
          if (pos.piece_on(s + d) == ourPawn)
            score -= !pos.empty(s + d + pawn_push(Us))  ? CorneredBishop * 4
                     : pos.piece_on(s + d + d) == ourPawn ? CorneredBishop * 2
                                                          : CorneredBishop;
        }
      }
    }

    if (Pt == Rook) {
      const Bitboard ourPawnsOnFile = pos.pieces(Us, Pawn) & file_bb(s);
      if (ourPawnsOnFile) {
        if (ourPawnsOnFile & shift<Down>(pos.pieces())) score -= RookOnClosedFile;

        // A rook boxed in by its own king, worse when it can no longer castle
        if (mob <= 3) {
          const File kf = file_of(ourKing);
          if ((kf < FileE) == (file_of(s) < kf))
            score -= TrappedRook * (1 + !pos.can_castle(Us & AnyCastling));
        }
      } else
        score += RookOnOpenFile[!(pos.pieces(Them, Pawn) & file_bb(s))];
    }

    if (Pt == Queen) {
      // An enemy slider with exactly one piece between it and the queen
      Bitboard snipers = (attacks_bb<Rook>(s) & pos.pieces(Them, Rook)) |
                         (attacks_bb<Bishop>(s) & pos.pieces(Them, Bishop));
      while (snipers) {
        const Bitboard between = between_bb(s, pop_lsb(&snipers)) & pos.pieces();
        if (between && !more_than_one(between)) {
          score -= WeakQueen;
          break;
        }
      }
    }
  }

  record(T, Pt, Us, score);
  return score;
}

// ---------------------------------------------------------------- king safety

template <Trace::Tracing T>
template <Color Us>
Score Evaluation<T>::king() const {
  constexpr Color Them = ~Us;

  const Square ksq = pos.king_square(Us);
  Score score = pe->king_safety<Us>(pos);

  // Attacked squares defended at most once, and only by our king or queen
  const Bitboard weak = attackedBy[Them][AllPieces] & ~attackedBy2[Us] &
                        (~attackedBy[Us][AllPieces] | attackedBy[Us][King] | attackedBy[Us][Queen]);

  // Squares from which the enemy can give a check without losing the piece
  const Bitboard safe =
      ~pos.pieces(Them) & (~attackedBy[Us][AllPieces] | (weak & attackedBy2[Them]));

  const Bitboard rookLines = attacks_bb<Rook>(ksq, pos.pieces() ^ pos.pieces(Us, Queen));
  const Bitboard bishopLines = attacks_bb<Bishop>(ksq, pos.pieces() ^ pos.pieces(Us, Queen));

  int kingDanger = 0;
  Bitboard unsafeChecks = 0;

  const Bitboard rookChecks = rookLines & attackedBy[Them][Rook] & safe;
  if (rookChecks)
    kingDanger += SafeCheck[Rook][more_than_one(rookChecks)];
  else
    unsafeChecks |= rookLines & attackedBy[Them][Rook];

  // Queen checks that our queen does not cover and a rook cannot give already
  const Bitboard queenChecks = (rookLines | bishopLines) & attackedBy[Them][Queen] & safe &
                               ~attackedBy[Us][Queen] & ~rookChecks;
  if (queenChecks) kingDanger += SafeCheck[Queen][more_than_one(queenChecks)];

  const Bitboard bishopChecks = bishopLines & attackedBy[Them][Bishop] & safe & ~queenChecks;
  if (bishopChecks)
    kingDanger += SafeCheck[Bishop][more_than_one(bishopChecks)];
  else
    unsafeChecks |= bishopLines & attackedBy[Them][Bishop];

  const Bitboard knightChecks = attacks_bb<Knight>(ksq) & attackedBy[Them][Knight];
  if (knightChecks & safe)
    kingDanger += SafeCheck[Knight][more_than_one(knightChecks & safe)];
  else
    unsafeChecks |= knightChecks;

  // Attacks and defence on the king's flank, within our camp
  const Bitboard flank = KingFlank[file_of(ksq)] & Camp[Us];
  const int kingFlankAttack =
      popcount(flank & attackedBy[Them][AllPieces]) + popcount(flank & attackedBy2[Them]);
  const int kingFlankDefense = popcount(flank & attackedBy[Us][AllPieces]);

  kingDanger += kingAttackersCount[Them] * kingAttackersWeight[Them] +
                183 * popcount(kingRing[Us] & weak) + 148 * popcount(unsafeChecks) +
                98 * popcount(pos.blockers_for_king(Us)) + 69 * kingAttacksCount[Them] +
                3 * kingFlankAttack * kingFlankAttack / 8 +
                mg_value(mobility[Them] - mobility[Us]) - 873 * !pos.count(Them, Queen) -
                100 * bool(attackedBy[Us][Knight] & attackedBy[Us][King]) -
                6 * mg_value(score) / 8 - 4 * kingFlankDefense + 37;

  score -= Eval::king_danger_penalty(kingDanger);

  if (!(pos.pieces(Pawn) & KingFlank[file_of(ksq)])) score -= PawnlessFlank;

  score -= FlankAttacks * kingFlankAttack;

  record(T, King, Us, score);
  return score;
}

// ---------------------------------------------------------------- threats

template <Trace::Tracing T>
template <Color Us>
Score Evaluation<T>::threats() const {
  constexpr Color Them = ~Us;
  constexpr Direction Up = pawn_push(Us);
  constexpr Bitboard TRank3BB = Us == White ? Rank3BB : Rank6BB;

  Score score = ScoreZero;

  const Bitboard nonPawnEnemies = pos.pieces(Them) & ~pos.pieces(Pawn);

  // Defended by a pawn, or twice by them and not twice by us
  const Bitboard stronglyProtected =
      attackedBy[Them][Pawn] | (attackedBy2[Them] & ~attackedBy2[Us]);

  const Bitboard defended = nonPawnEnemies & stronglyProtected;
  const Bitboard weak = pos.pieces(Them) & ~stronglyProtected & attackedBy[Us][AllPieces];

  if (defended | weak) {
    Bitboard b = (defended | weak) & (attackedBy[Us][Knight] | attackedBy[Us][Bishop]);
    while (b) score += ThreatByMinor[type_of(pos.piece_on(pop_lsb(&b)))];

    b = weak & attackedBy[Us][Rook];
    while (b) score += ThreatByRook[type_of(pos.piece_on(pop_lsb(&b)))];

    if (weak & attackedBy[Us][King]) score += ThreatByKing;

    b = ~attackedBy[Them][AllPieces] | (nonPawnEnemies & attackedBy2[Us]);
    score += Hanging * popcount(weak & b);

    score += WeakQueenProtection * popcount(weak & attackedBy[Them][Queen]);
  }

  // Enemy moves restricted by our attacks
  const Bitboard restricted =
      attackedBy[Them][AllPieces] & ~stronglyProtected & attackedBy[Us][AllPieces];
  score += RestrictedPiece * popcount(restricted);

  const Bitboard safe = ~attackedBy[Them][AllPieces] | attackedBy[Us][AllPieces];

  // Pieces attacked by our pawns that stand safely
  Bitboard b = pawn_attacks_bb<Us>(pos.pieces(Us, Pawn) & safe) & nonPawnEnemies;
  score += ThreatBySafePawn * popcount(b);

  // Pieces our pawns could attack after a safe push
  b = shift<Up>(pos.pieces(Us, Pawn)) & ~pos.pieces();
  b |= shift<Up>(b & TRank3BB) & ~pos.pieces();
  b &= ~attackedBy[Them][Pawn] & safe;
  b = pawn_attacks_bb<Us>(b) & nonPawnEnemies;
  score += ThreatByPawnPush * popcount(b);

  // Safe squares from which our knights or sliders could attack their lone queen
  if (pos.count(Them, Queen) == 1) {
    const int factor = pos.count(Us, Queen) ? 1 : 2;
    const Square s = lsb(pos.pieces(Them, Queen));
    const Bitboard safe2 = mobilityArea[Us] & ~pos.pieces(Us, Pawn) & ~stronglyProtected;

    b = attackedBy[Us][Knight] & attacks_bb<Knight>(s);
    score += KnightOnQueen * popcount(b & safe2) * factor;

    b = (attackedBy[Us][Bishop] & attacks_bb<Bishop>(s, pos.pieces())) |
        (attackedBy[Us][Rook] & attacks_bb<Rook>(s, pos.pieces()));
    score += SliderOnQueen * popcount(b & safe2 & attackedBy2[Us]) * factor;
  }

  record(T, Trace::TermThreats, Us, score);
  return score;
}

// ---------------------------------------------------------------- passed pawns

template <Trace::Tracing T>
template <Color Us>
Score Evaluation<T>::passed() const {
  constexpr Color Them = ~Us;
  constexpr Direction Up = pawn_push(Us);
  constexpr Direction Down = Direction(-Up);

  const auto king_proximity = [&](Color c, Square s) {
    return std::min(distance(pos.king_square(c), s), KingProximityCap);
  };

  Score score = ScoreZero;
  Bitboard b = pe->passed_pawns(Us);

  // A candidate blocked by a pawn counts only with a lever ready beside it
  const Bitboard blockedPassers = b & shift<Down>(pos.pieces(Them, Pawn));
  if (blockedPassers) {
    const Bitboard helpers = shift<Up>(pos.pieces(Us, Pawn)) & ~pos.pieces(Them) &
                             (~attackedBy2[Them] | attackedBy[Us][AllPieces]);
    b &= ~blockedPassers | shift<Left>(helpers) | shift<Right>(helpers);
  }

  while (b) {
    const Square s = pop_lsb(&b);
    const int r = relative_rank(Us, s);

    Score bonus = PassedRank[r];

    if (r > Rank3) {
      const int w = 5 * r - 13;
      const Square blockSq = s + Up;

      // Kings near the square in front of the pawn
      bonus += make_score(
          0, (king_proximity(Them, blockSq) * 19 / 4 - king_proximity(Us, blockSq) * 2) * w);

      if (r != Rank7) bonus -= make_score(0, king_proximity(Us, blockSq + Up) * w);

      // A free path to promotion
      if (pos.empty(blockSq)) {
        const Bitboard squaresToQueen = forward_file_bb(Us, s);
        Bitboard unsafeSquares = passed_pawn_span(Us, s);
        const Bitboard behind = forward_file_bb(Them, s) & pos.pieces(Rook, Queen);

        if (!(pos.pieces(Them) & behind))
          unsafeSquares &= attackedBy[Them][AllPieces] | pos.pieces(Them);

        int k = !unsafeSquares                               ? 36
                : !(unsafeSquares & ~attackedBy[Us][Pawn])   ? 30
                : !(unsafeSquares & squaresToQueen)          ? 17
                : !(unsafeSquares & blockSq)                 ? 7
                                                             : 0;

        if ((pos.pieces(Us) & behind) || (attackedBy[Us][AllPieces] & blockSq)) k += 5;

        bonus += make_score(k * w, k * w);
      }
    }

    score += bonus - PassedFileBySquare[s];
  }

  record(T, Trace::TermPassed, Us, score);
  return score;
}

// ---------------------------------------------------------------- space

template <Trace::Tracing T>
template <Color Us>
Score Evaluation<T>::space() const {
  if (pos.non_pawn_material() < SpaceThreshold) return ScoreZero;

  constexpr Color Them = ~Us;
  constexpr Direction Down = Direction(-pawn_push(Us));

  // Safe centre squares on our side of the board
  const Bitboard safe = SpaceMask[Us] & ~pos.pieces(Us, Pawn) & ~attackedBy[Them][Pawn];

  // Up to three squares behind our pawns count twice when not attacked
  Bitboard behind = pos.pieces(Us, Pawn);
  behind |= shift<Down>(behind);
  behind |= shift<Direction(Down + Down)>(behind);

  const int bonus = popcount(safe) + popcount(behind & safe & ~attackedBy[Them][AllPieces]);
  const int weight = pos.count(Us) - 3 + std::min(pe->blocked_count(), 9);
  const Score score = make_score(bonus * weight * weight / 16, 0);

  record(T, Trace::TermSpace, Us, score);
  return score;
}

// ---------------------------------------------------------------- winnable

int Eval::scale_factor(const Position& pos, const Material::Entry& me, const Pawns::Entry& pe,
                       Color strongSide) {
  int sf = me.scale_factor(pos, strongSide);
  if (sf != ScaleFactorNormal) return sf;

  const bool pawnsOnBothFlanks =
      (pos.pieces(Pawn) & QueenSideBB) && (pos.pieces(Pawn) & KingSideBB);

  if (pos.opposite_bishops()) {
    if (pos.non_pawn_material(White) == BishopValueMg &&
        pos.non_pawn_material(Black) == BishopValueMg)
      sf = 18 + 4 * popcount(pe.passed_pawns(strongSide));
    else
      sf = 22 + 3 * pos.count(strongSide);
  } else if (pos.non_pawn_material(White) == RookValueMg &&
             pos.non_pawn_material(Black) == RookValueMg &&
             pos.count(strongSide, Pawn) - pos.count(~strongSide, Pawn) <= 1 &&
             bool(KingSideBB & pos.pieces(strongSide, Pawn)) !=
                 bool(QueenSideBB & pos.pieces(strongSide, Pawn)) &&
             (attacks_bb<King>(pos.king_square(~strongSide)) & pos.pieces(~strongSide, Pawn)))
    sf = 36;
  else if (pos.count(Queen) == 1) {
    const Color noQueen = pos.count(White, Queen) ? Black : White;
    sf = 37 + 3 * (pos.count(noQueen, Bishop) + pos.count(noQueen, Knight));
  } else
    sf = std::min(sf, 36 + 7 * pos.count(strongSide, Pawn)) - 4 * !pawnsOnBothFlanks;

  return sf - 4 * !pawnsOnBothFlanks;
}


// Adjusts the score for how winnable the position is, scales the endgame
// half and blends both halves by game phase.
template <Trace::Tracing T>
Value Evaluation<T>::winnable(Score score) const {
  const Square wk = pos.king_square(White), bk = pos.king_square(Black);

  const int outflanking = distance<File>(wk, bk) + int(rank_of(wk)) - int(rank_of(bk));

  const bool pawnsOnBothFlanks =
      (pos.pieces(Pawn) & QueenSideBB) && (pos.pieces(Pawn) & KingSideBB);

  const bool almostUnwinnable = outflanking < 0 && !pawnsOnBothFlanks;

  const bool infiltration = rank_of(wk) > Rank4 || rank_of(bk) < Rank5;

  const int complexity = 9 * pe->passed_count() + 12 * pos.count(Pawn) + 9 * outflanking +
                         21 * pawnsOnBothFlanks + 24 * infiltration +
                         51 * !pos.non_pawn_material() - 43 * almostUnwinnable - 110;

  Value mg = mg_value(score), eg = eg_value(score);

  // The complexity moves each half towards zero, never past it
  const int u = sign(mg) * std::clamp(complexity + 50, -std::abs(mg), 0);
  const int v = sign(eg) * std::max(complexity, -std::abs(eg));
  mg += u;
  eg += v;

  const Color strongSide = eg > 0 ? White : Black;
  const int sf = Eval::scale_factor(pos, *me, *pe, strongSide);

  const int phase = me->game_phase();
  const Value result =
      Value((mg * phase + eg * sf * (Material::PhaseMidgame - phase) / ScaleFactorNormal) /
            Material::PhaseMidgame);

  if (T) {
    record(T, Trace::TermWinnable, White, make_score(u, eg * sf / ScaleFactorNormal - eg_value(score)));
    record(T, Trace::TermTotal, White, make_score(mg, eg * sf / ScaleFactorNormal));
  }

  return result;
}

// Flattened: value(), winnable and scale_factor become one function, in which
// the evaluation is a local object that no pointer elsewhere can reach.
[[gnu::flatten]] Value Eval::classical_value(const Position& pos) {
  return Evaluation<Trace::NoTrace>(pos).value();
}

template class Evaluation<Trace::NoTrace>;
template class Evaluation<Trace::WithTrace>;
