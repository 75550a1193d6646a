// Material table: phase, imbalance polynomial and endgame selection.
#include "eval/material.h"

#include <algorithm>
#include <cstring>

#include "eval/eval_tables.h"

namespace {

// Piece slots of the imbalance polynomial; slot 0 is the bishop pair.
constexpr int SlotCount = 6;

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// Coefficients for our own pieces, [our piece][our other piece]
constexpr Score QuadraticOurs[SlotCount][SlotCount] = {
    //  pair            pawn         knight       bishop       rook          queen
    {S(1419, 1455)},                                                                   // pair
    {S(101, 28),    S(37, 39)},                                                        // pawn
    {S(57, 64),     S(249, 187), S(-49, -62)},                                         // knight
    {S(0, 0),       S(118, 137), S(10, 27),   S(0, 0)},                                // bishop
    {S(-63, -68),   S(-5, 3),    S(100, 81),  S(132, 118), S(-246, -244)},             // rook
    {S(-210, -211), S(37, 14),   S(147, 141), S(161, 105), S(-158, -174), S(-9, -31)}  // queen
};

// Coefficients for their pieces, [our piece][their piece]
constexpr Score QuadraticTheirs[SlotCount][SlotCount] = {
    //  pair         pawn         knight       bishop       rook
    {},                                                                  // pair
    {S(33, 30)},                                                         // pawn
    {S(46, 18),  S(106, 84)},                                            // knight
    {S(75, 35),  S(59, 44),   S(60, 15)},                                // bishop
    {S(26, 35),  S(6, 22),    S(38, 39),   S(-12, -2)},                  // rook
    {S(97, 93),  S(100, 163), S(-58, -91), S(112, 192), S(276, 225)}     // queen
};

// The generic families chosen by rule rather than by material key,
// indexed by the strong side.
Endgame<KXK> EvaluateKXK[] = {Endgame<KXK>(White), Endgame<KXK>(Black)};
Endgame<KBPsK> ScaleKBPsK[] = {Endgame<KBPsK>(White), Endgame<KBPsK>(Black)};
Endgame<KQKRPs> ScaleKQKRPs[] = {Endgame<KQKRPs>(White), Endgame<KQKRPs>(Black)};
Endgame<KPsK> ScaleKPsK[] = {Endgame<KPsK>(White), Endgame<KPsK>(Black)};
Endgame<KPKP> ScaleKPKP[] = {Endgame<KPKP>(White), Endgame<KPKP>(Black)};

bool is_KXK(const Position& pos, Color us) {
  return pos.count(~us) == 1 && pos.non_pawn_material(us) >= RookValueMg;
}

bool is_KBPsK(const Position& pos, Color us) {
  return pos.non_pawn_material(us) == BishopValueMg && pos.count(us, Pawn) >= 1;
}

bool is_KQKRPs(const Position& pos, Color us) {
  return pos.non_pawn_material(us) == QueenValueMg && !pos.count(us, Pawn) &&
         pos.count(~us, Rook) == 1 && pos.count(~us, Pawn) >= 1;
}

int half(Score s, int phase) { return phase == MG ? mg_value(s) : eg_value(s); }

// The second-degree polynomial of one side's piece counts. Each phase is
// summed in a plain integer so that no intermediate product can overflow a
// packed half, however many pieces promotions have made.
void imbalance(const int pieceCount[][SlotCount], Color us, int result[PhaseCount]) {
  const Color them = ~us;
  for (int phase = MG; phase <= EG; ++phase) {
    int bonus = 0;
    for (int pt1 = 0; pt1 < SlotCount; ++pt1) {
      if (!pieceCount[us][pt1]) continue;

      int v = half(QuadraticOurs[pt1][pt1], phase) * pieceCount[us][pt1];
      for (int pt2 = 0; pt2 < pt1; ++pt2)
        v += half(QuadraticOurs[pt1][pt2], phase) * pieceCount[us][pt2] +
             half(QuadraticTheirs[pt1][pt2], phase) * pieceCount[them][pt2];

      bonus += pieceCount[us][pt1] * v;
    }
    result[phase] = bonus;
  }
}

}  // namespace

// Away from the hit path so that it stays short.
[[gnu::noinline]] Material::Entry* Material::fill(const Position& pos, Entry* e, Key key) {
  std::memset(static_cast<void*>(e), 0, sizeof(Entry));
  e->key = key;
  e->factor[White] = e->factor[Black] = uint8_t(ScaleFactorNormal);

  const Value npmW = pos.non_pawn_material(White);
  const Value npmB = pos.non_pawn_material(Black);
  const Value npm = std::clamp(npmW + npmB, EndgameLimit, MidgameLimit);

  e->gamePhase = int16_t(((npm - EndgameLimit) * PhaseMidgame) / (MidgameLimit - EndgameLimit));

  // A specialised evaluation function replaces the whole evaluation
  if ((e->evaluationFunction = Endgames::probe<Value>(key)) != nullptr) return e;

  for (Color c : {White, Black})
    if (is_KXK(pos, c)) {
      e->evaluationFunction = &EvaluateKXK[c];
      return e;
    }

  // A specialised scaling function for this exact material
  if (const EndgameBase<ScaleFactor>* sf = Endgames::probe<ScaleFactor>(key)) {
    e->scalingFunction[sf->strongSide] = sf;
    return e;
  }

  // Generic scaling functions, which cover many material keys
  for (Color c : {White, Black}) {
    if (is_KBPsK(pos, c))
      e->scalingFunction[c] = &ScaleKBPsK[c];
    else if (is_KQKRPs(pos, c))
      e->scalingFunction[c] = &ScaleKQKRPs[c];
  }

  if (npmW + npmB == 0 && pos.pieces(Pawn)) {
    if (!pos.count(Black, Pawn)) {
      assert(pos.count(White, Pawn) >= 2);
      e->scalingFunction[White] = &ScaleKPsK[White];
    } else if (!pos.count(White, Pawn)) {
      assert(pos.count(Black, Pawn) >= 2);
      e->scalingFunction[Black] = &ScaleKPsK[Black];
    } else if (pos.count(White, Pawn) == 1 && pos.count(Black, Pawn) == 1) {
      e->scalingFunction[White] = &ScaleKPKP[White];
      e->scalingFunction[Black] = &ScaleKPKP[Black];
    }
  }

  // Without pawns a side needs a clear material edge to win
  if (!pos.count(White, Pawn) && npmW - npmB <= BishopValueMg)
    e->factor[White] = uint8_t(npmW < RookValueMg ? ScaleFactorDraw : npmB <= BishopValueMg ? 4 : 14);

  if (!pos.count(Black, Pawn) && npmB - npmW <= BishopValueMg)
    e->factor[Black] = uint8_t(npmB < RookValueMg ? ScaleFactorDraw : npmW <= BishopValueMg ? 4 : 14);

  const int pieceCount[ColorCount][SlotCount] = {
      {pos.count(White, Bishop) > 1, pos.count(White, Pawn), pos.count(White, Knight),
       pos.count(White, Bishop), pos.count(White, Rook), pos.count(White, Queen)},
      {pos.count(Black, Bishop) > 1, pos.count(Black, Pawn), pos.count(Black, Knight),
       pos.count(Black, Bishop), pos.count(Black, Rook), pos.count(Black, Queen)}};

  int white[PhaseCount], black[PhaseCount];
  imbalance(pieceCount, White, white);
  imbalance(pieceCount, Black, black);
  e->score = make_score((white[MG] - black[MG]) / 16, (white[EG] - black[EG]) / 16);

  return e;
}

Material::Entry* Material::probe(const Position& pos) { return probe(pos, Eval::material_table(pos)); }
