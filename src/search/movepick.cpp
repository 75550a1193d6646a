#include "search/movepick.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Sorts the entries of value >= limit to the front, best first; among equal
// values the earlier entry stays first. The first entry always belongs to the
// sorted part; the others below the limit stay behind it in no order.
// The value of the entry before begin is overwritten: as a sentinel above
// every score it ends the shifting without a bound check.
void partial_insertion_sort(ExtMove* begin, ExtMove* end, int limit) {
  (begin - 1)->value = std::numeric_limits<int>::max();
  for (ExtMove *sortedEnd = begin, *p = begin + 1; p < end; ++p)
    if (p->value >= limit) {
      ExtMove tmp = *p, *q;
      *p = *++sortedEnd;
      // Two entries a step: one pointer update for every two moved.
      for (q = sortedEnd; (q - 1)->value < tmp.value; q -= 2) {
        *q = *(q - 1);
        if ((q - 2)->value >= tmp.value) {
          --q;
          break;
        }
        *(q - 1) = *(q - 2);
      }
      *q = tmp;
    }
}

constexpr int EvasionQuietOffset = 1 << 28;  // puts quiet evasions after every capture

}  // namespace

MovePicker::MovePicker(const Position& p, Move ttm, Depth d, const FromToHistory* ft,
                       const NearRootHistory* nr, const CaptureMoveHistory* cp, const Followups& fu,
                       Move reply, const Move* killers, int pl)
    : pos(p), fromToHistory(ft), nearRootHistory(nr), captureHistory(cp), followups(fu),
      refutations{{killers[0], 0}, {killers[1], 0}, {reply, 0}}, depth(d), ply(pl) {
  const bool usable = ttm != NoMove && pos.pseudo_legal(ttm);
  ttMove = usable ? ttm : NoMove;
  stage = (pos.checkers() ? EvasionTtMove : MainTtMove) + !usable;
}

MovePicker::MovePicker(const Position& p, Move ttm, Depth d, const FromToHistory* ft,
                       const CaptureMoveHistory* cp, const Followups& fu, Square recaptureSq)
    : pos(p), fromToHistory(ft), captureHistory(cp), followups(fu), recaptureSquare(recaptureSq), depth(d) {
  const bool usable = ttm != NoMove &&
                      (pos.checkers() || d > QsRecapturesDepth || to_sq(ttm) == recaptureSq) &&
                      pos.pseudo_legal(ttm);
  ttMove = usable ? ttm : NoMove;
  stage = (pos.checkers() ? EvasionTtMove : QsTtMove) + !usable;
}

MovePicker::MovePicker(const Position& p, Move ttm, Value th, const CaptureMoveHistory* cp)
    : pos(p), captureHistory(cp), threshold(th) {
  const bool usable = ttm != NoMove && pos.capture(ttm) && pos.pseudo_legal(ttm) && pos.see_ge(ttm, th);
  ttMove = usable ? ttm : NoMove;
  stage = ProbCutTtMove + !usable;
}

// Quiet moves by their histories: the four follow-up tables are read at one
// offset, the near-root history only near the root.
template <>
void MovePicker::score<QuietMoves>() {
  const auto& fromTo = (*fromToHistory)[pos.side_to_move()];
  const FollowupHistory &f0 = *followups[0], &f1 = *followups[1], &f3 = *followups[3], &f5 = *followups[5];
  const auto followupsOf = [&](const ExtMove& m) {
    const size_t offset = followup_offset(pos.moved_piece(m), to_sq(m));
    return 2 * followup_at(f0, offset) + followup_at(f1, offset) + followup_at(f3, offset) +
           followup_at(f5, offset);
  };
  if (ply < NearRootPlies) {
    const auto& nearRoot = (*nearRootHistory)[ply];
    const int weight = std::min(4, depth / 3);
    for (ExtMove& m : *this) m.value = fromTo[from_to(m)] + followupsOf(m) + weight * nearRoot[from_to(m)];
  } else
    for (ExtMove& m : *this) m.value = fromTo[from_to(m)] + followupsOf(m);
}

template <GenType T>
void MovePicker::score() {
  const Color us = pos.side_to_move();
  for (ExtMove& m : *this) {
    const Square to = to_sq(m);
    const Piece pc = pos.moved_piece(m);
    const Piece victim = pos.piece_on(to);

    if constexpr (T == CaptureMoves)
      m.value = 6 * PieceValue[MG][victim] + (*captureHistory)[pc][to][type_of(victim)];

    else if (pos.capture(m))  // evasions: most valuable victim, then least valuable attacker
      m.value = PieceValue[MG][victim] - type_of(pc);
    else
      m.value = (*fromToHistory)[us][from_to(m)] + 2 * (*followups[0])[pc][to] - EvasionQuietOffset;
  }
}

// The first entry of highest value from the cursor on, swapped to the cursor.
Move MovePicker::pick_best() {
  std::swap(*cur, *std::max_element(cur, endMoves));
  return (cur++)->move;
}

void MovePicker::generate_captures() {
  cur = endBadCaptures = moves();
  endMoves = generate<CaptureMoves>(pos, cur);
  score<CaptureMoves>();
}

Move MovePicker::next_staged_move(bool skipQuiets) {
  Move m;

  switch (stage) {
    case MainTtMove:
    case EvasionTtMove:
    case ProbCutTtMove:
    case QsTtMove:
      ++stage;
      return ttMove;

    // Each capture list is generated right before the stage that walks it,
    // so that none goes back through the switch.
    case CaptureGen:
      generate_captures();
      ++stage;
      [[fallthrough]];

    case GoodCaptures:
      while (cur < endMoves) {
        if ((m = pick_best()) == ttMove) continue;
        if (pos.see_ge(m, -69 * (cur - 1)->value / 1024)) return m;
        *endBadCaptures++ = *(cur - 1);  // losing captures wait at the front of the buffer
      }
      cur = refutations;
      endMoves = refutations + 3;
      if (refutations[2].move == refutations[0].move || refutations[2].move == refutations[1].move)
        --endMoves;
      ++stage;
      [[fallthrough]];

    case Refutations:
      while (cur < endMoves) {
        m = (cur++)->move;
        if (m != NoMove && m != ttMove && !pos.capture(m) && pos.pseudo_legal(m)) return m;
      }
      ++stage;
      [[fallthrough]];

    case QuietGen:
      if (!skipQuiets) {
        cur = endBadCaptures;
        endMoves = generate<QuietMoves>(pos, cur);
        score<QuietMoves>();
        partial_insertion_sort(cur, endMoves, -3000 * depth);
      }
      ++stage;
      [[fallthrough]];

    case Quiets:
      if (!skipQuiets)
        while (cur < endMoves) {
          m = (cur++)->move;
          if (m != ttMove && m != refutations[0].move && m != refutations[1].move &&
              m != refutations[2].move)
            return m;
        }
      cur = moves();
      endMoves = endBadCaptures;
      ++stage;
      [[fallthrough]];

    case BadCaptures:
      return cur < endMoves ? (cur++)->move : NoMove;

    case EvasionGen:
      cur = moves();
      endMoves = generate<CheckEvasions>(pos, cur);
      score<CheckEvasions>();
      ++stage;
      [[fallthrough]];

    case Evasions:
      while (cur < endMoves)
        if ((m = pick_best()) != ttMove) return m;
      return NoMove;

    case ProbCutGen:
      generate_captures();
      ++stage;
      [[fallthrough]];

    case ProbCutCaptures:
      while (cur < endMoves)
        if ((m = pick_best()) != ttMove && pos.see_ge(m, threshold)) return m;
      return NoMove;

    case QsCaptureGen:
      generate_captures();
      ++stage;
      [[fallthrough]];

    case QsCaptures:
      while (cur < endMoves)
        if ((m = pick_best()) != ttMove && (depth > QsRecapturesDepth || to_sq(m) == recaptureSquare))
          return m;
      if (depth != QsChecksDepth) return NoMove;
      ++stage;
      [[fallthrough]];

    case QsCheckGen:
      cur = moves();
      endMoves = generate<QuietChecks>(pos, cur);
      ++stage;
      [[fallthrough]];

    case QsChecks:
      while (cur < endMoves)
        if ((m = (cur++)->move) != ttMove) return m;
      return NoMove;
  }
  return NoMove;
}
