// Hand-written knowledge for a few material configurations: evaluation
// functions that replace the whole evaluation, and scaling functions that
// correct the endgame score of the stronger side. Looked up by material key.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/position.h"
#include "core/types.h"

// Endgame scale in 64ths; 255 means a scaling function leaves the decision
// to the material record's default factor.
enum ScaleFactor : int {
  ScaleFactorDraw = 0,
  ScaleFactorNormal = 64,
  ScaleFactorMax = 128,
  ScaleFactorNone = 255
};

enum EndgameCode : int {
  EvaluationFunctions,
  KNNK,   // king and two knights against king
  KNNKP,  // king and two knights against king and pawn
  KXK,    // mating material against a bare king
  KBNK,   // king, bishop and knight against king
  KPK,    // king and pawn against king
  KRKP,   // king and rook against king and pawn
  KRKB,   // king and rook against king and bishop
  KRKN,   // king and rook against king and knight
  KQKP,   // king and queen against king and pawn
  KQKR,   // king and queen against king and rook

  ScalingFunctions,
  KBPsK,    // king, bishop and pawns against anything
  KQKRPs,   // king and queen against king, rook and pawns
  KRPKR,    // king, rook and pawn against king and rook
  KRPKB,    // king, rook and pawn against king and bishop
  KRPPKRP,  // king, rook and two pawns against king, rook and pawn
  KPsK,     // king and pawns against king
  KBPKB,    // king, bishop and pawn against king and bishop
  KBPPKB,   // king, bishop and two pawns against king and bishop
  KBPKN,    // king, bishop and pawn against king and knight
  KPKP      // king and pawn against king and pawn
};

template <EndgameCode E>
using eg_type = std::conditional_t<(E < ScalingFunctions), Value, ScaleFactor>;

template <typename T>
struct EndgameBase {
  explicit EndgameBase(Color c) : strongSide(c), weakSide(~c) {}
  virtual ~EndgameBase() = default;
  virtual T operator()(const Position&) const = 0;

  const Color strongSide, weakSide;
};

template <EndgameCode E, typename T = eg_type<E>>
struct Endgame : public EndgameBase<T> {
  explicit Endgame(Color c) : EndgameBase<T>(c) {}
  T operator()(const Position&) const override;
};

namespace Endgames {

template <typename T>
using Map = std::unordered_map<Key, std::unique_ptr<EndgameBase<T>>>;

// Registers every endgame with its own material code; called once at start-up
// after the hashing keys exist.
void init();

template <typename T>
const EndgameBase<T>* probe(Key materialKey);

}  // namespace Endgames
