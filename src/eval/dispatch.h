// The per-position choice between the network and the classical evaluation
// when the network is on, behind Eval::evaluate (eval/evaluate.h).
#pragma once

#include <string>

#include "core/position.h"
#include "core/types.h"

namespace Eval {

// The "EvalFile" value of the network currently loaded, "None" before any.
extern std::string eval_file_loaded;

// The dispatch's material tests, shared with the network trainer: a lopsided
// material-and-placement score (psq, the endgame half), too little material for
// the network, and a classical verdict close enough to hand back to it.
bool large_imbalance(int psq, Value nonPawnMaterial, int rule50);
bool strong_classical(Value nonPawnMaterial, int pawns);
bool close_verdict(Value v, int rule50);

// The network output's scale, in 1024ths, by the material on the board (pawns
// weighed as PawnWeight) and the fifty-move counter, which the caller holds at
// 100 at most. Shared with the network trainer, which must scale as the engine does.
constexpr int NetworkScaleBase = 641;
constexpr int PawnWeight = 252;
constexpr int network_scale(Value nonPawnMaterial, int pawns, int rule50) {
  return NetworkScaleBase + (nonPawnMaterial + PawnWeight * pawns) / 32 - 4 * rule50;
}

// Whether the dispatch judges the position classically whatever its value:
// strong-classical material or a large imbalance.
bool classical_only(const Position& pos);

// The network output rescaled to the classical scale, plus the tempo.
Value adjusted_network_value(const Position& pos);

using ClassicalEvaluation = Value (*)(const Position&);

// The network's choice, with the network on: the network, the classical
// evaluation, or the classical one falling back to the network. Undamped.
Value network_choice(const Position& pos, ClassicalEvaluation classical);

// A static evaluation damped by the fifty-move counter and kept clear of
// tablebase and mate scores.
Value damped(const Position& pos, Value v);

// The static evaluation from the side to move's view: the classical one, or
// with the network on the network's choice, then damped. Inline, so that the
// classical evaluation alone costs its caller a single call.
// The side to move must not be in check.
inline Value dispatch(const Position& pos, ClassicalEvaluation classical) {
  return damped(pos, useNNUE ? network_choice(pos, classical) : classical(pos));
}

}  // namespace Eval
