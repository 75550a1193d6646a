// The staged move picker: hands the search one pseudo-legal move at a time,
// generating lazily, in the order table move, winning captures, killers and
// reply move, quiet moves by history, losing captures.
#pragma once

#include "core/movegen.h"
#include "core/position.h"
#include "core/types.h"
#include "search/history.h"

enum Stage : int {
  MainTtMove, CaptureGen, GoodCaptures, Refutations, QuietGen, Quiets, BadCaptures,
  EvasionTtMove, EvasionGen, Evasions,
  ProbCutTtMove, ProbCutGen, ProbCutCaptures,
  QsTtMove, QsCaptureGen, QsCaptures, QsCheckGen, QsChecks
};

// Quiescence depths: quiet checks are tried at QsChecksDepth; at or below
// QsRecapturesDepth only recaptures on the previous move's square.
constexpr Depth QsChecksDepth = 0;
constexpr Depth QsNoChecksDepth = -1;
constexpr Depth QsRecapturesDepth = -5;

// The follow-up tables chosen by the moves 1 to 6 plies back; entries 2 and 4
// (3 and 5 plies back) are never read.
using Followups = const FollowupHistory* [6];

class MovePicker {
 public:
  MovePicker(const MovePicker&) = delete;
  MovePicker& operator=(const MovePicker&) = delete;

  // Alpha-beta search.
  MovePicker(const Position& p, Move ttm, Depth d, const FromToHistory* ft, const NearRootHistory* nr,
             const CaptureMoveHistory* cp, const Followups& fu, Move reply, const Move* killers, int pl);
  // Quiescence search (d <= 0).
  MovePicker(const Position& p, Move ttm, Depth d, const FromToHistory* ft, const CaptureMoveHistory* cp,
             const Followups& fu, Square recaptureSq);
  // ProbCut: captures that win at least the threshold. Never in check.
  MovePicker(const Position& p, Move ttm, Value th, const CaptureMoveHistory* cp);

  // The next move, NoMove when exhausted. skipQuiets stops quiet moves from now on.
  // A quiet move of the sorted list is handed out inline; the other stages
  // are left to next_staged_move.
  Move next_move(bool skipQuiets = false) {
    if (stage == Quiets && !skipQuiets)
      while (cur < endMoves) {
        const Move m = (cur++)->move;
        if (m != ttMove && m != refutations[0].move && m != refutations[1].move && m != refutations[2].move)
          return m;
      }
    return next_staged_move(skipQuiets);
  }

 private:
  Move next_staged_move(bool skipQuiets);
  template <GenType T>
  void score();
  void generate_captures();  // from the start of the buffer, scored
  Move pick_best();
  ExtMove* begin() { return cur; }
  ExtMove* end() { return endMoves; }

  const Position& pos;
  const FromToHistory* fromToHistory = nullptr;
  const NearRootHistory* nearRootHistory = nullptr;
  const CaptureMoveHistory* captureHistory = nullptr;
  // The caller's six tables, which outlive the picker: copying them would
  // read back, in wider loads, stores the caller has just made.
  const FollowupHistory* const* followups = nullptr;
  Move ttMove;
  ExtMove refutations[3] = {};
  ExtMove *cur = nullptr, *endMoves = nullptr, *endBadCaptures = nullptr;
  int stage;
  Square recaptureSquare = NoSquare;
  Value threshold = 0;
  Depth depth = 0;
  int ply = 0;
  // The move list starts one entry in: the quiet sort keeps its sentinel
  // in front of the list, where the losing captures' values are no longer read.
  ExtMove buffer[1 + MaxMoves];
  ExtMove* moves() { return buffer + 1; }
};
