// The evaluation's one entry for the rest of the engine: the static
// evaluation the search uses (the dispatch between the classical evaluator,
// eval/classical, and the network, eval/nnue), the "eval" breakdown, and the
// set-up of the network from the options.
#pragma once

#include <string>

#include "core/types.h"

class Position;

namespace Eval {

// The bonus for having the move, added by the classical evaluation and by the
// network's alike.
constexpr Value Tempo = 28;

// From the side to move's view; the side to move must not be in check.
Value evaluate(const Position& pos);

// Brings the network's accumulator of a position just reached up to date, so
// that the work is done while the memory still fetches the position's table
// record; a later evaluation finds it done. Nothing when the network is off.
void prepare(const Position& pos);

// The classical evaluation alone, undamped, from the side to move's view.
Value classical_value(const Position& pos);

// The term-by-term breakdown of the classical evaluation, in pawns.
std::string trace(const Position& pos);

}  // namespace Eval

namespace Eval::NNUE {

// The default of "EvalFile": the network built into the engine.
constexpr const char* DefaultEvalFile = "nn-62ef826d1a6d.nnue";

// The network options, typed. The option registry (uci/ucioption.cpp) owns
// the options and keeps these in step; both change only between searches.
struct Settings {
  bool useNetwork = false;  // "Use NNUE"
  std::string evalFile;     // "EvalFile"
};
extern Settings settings;

// Applies the settings: switches the network on or off and loads the network
// file they name when it is not the one already loaded. Runs at start-up
// and when either option changes.
void init();

// Before a search or an evaluation breakdown: says which evaluation is in
// use, or, when the network asked for is not loaded, explains and ends the
// process with exit status 1.
void verify();

// Loads the network of an "EvalFile" value: the name as a path (relative to
// the working directory or absolute), then the name in the executable's
// folder, and for the default name the copy built into the executable.
bool load_network(const std::string& name, const std::string& defaultName);

}  // namespace Eval::NNUE
