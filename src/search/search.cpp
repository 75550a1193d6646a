// The principal-variation alpha-beta search and the quiescence search that
// resolves its leaves.
#include "search/search.h"

#include <algorithm>
#include <cstdlib>

#include "core/position.h"
#include "eval/evaluate.h"
#include "experience/experience.h"
#include "search/movepick.h"
#include "search/search_internal.h"
#include "search/thread.h"
#include "search/tt.h"
#include "syzygy/tbprobe.h"

namespace Search {

LimitsType Limits;

namespace {

bool advanced_pawn_push(const Position& pos, Move m) {
  return type_of(pos.moved_piece(m)) == Pawn && relative_rank(pos.side_to_move(), to_sq(m)) > Rank5;
}

}  // namespace

// ---------------------------------------------------------------- quiescence

// Stands pat on the static evaluation or tries captures (quiet checks too at
// its first ply, every evasion when in check), so that a leaf is not scored in
// the middle of an exchange.
template <NodeType NT>
Value qsearch(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth) {
  constexpr bool PvNode = NT == PrincipalNode;

  // Step 1. Set-up.
  Move pv[MaxSearchPly + 1];
  StateInfo st;
  const Value oldAlpha = alpha;
  if (PvNode) {
    (ss + 1)->pvLine = pv;
    ss->pvLine[0] = NoMove;
  }

  Thread* thisThread = owner_thread(pos);
  (ss + 1)->ply = ss->ply + 1;
  Move bestMove = NoMove;
  ss->inCheck = pos.checkers();
  int moveCount = 0;

  // Step 2. Draw and the ply limit.
  if (pos.is_draw(ss->ply) || ss->ply >= MaxSearchPly)
    return ss->ply >= MaxSearchPly && !ss->inCheck ? Eval::evaluate(pos) : DrawValue;

  // Step 3. Transposition table. Checks are searched only at the first
  // quiescence ply; that depth is what a stored result covers.
  const Depth ttDepth = ss->inCheck || depth >= QsChecksDepth ? QsChecksDepth : QsNoChecksDepth;
  const Key posKey = pos.hash_key();
  TTRecord* tte = TT.lookup(posKey, ss->ttFound);
  const Value ttValue = ss->ttFound ? value_from_record(tte->stored_value(), ss->ply, pos.rule50_count()) : NoValue;
  const Move ttMove = ss->ttFound ? tte->best_move() : NoMove;
  const bool pvHit = ss->ttFound && tte->is_pv();

  // Step 4. Transposition cutoff: a deep enough stored bound ends a scout node.
  const bool ttCutoff = !PvNode && ss->ttFound && ttValue != NoValue && tte->depth() >= ttDepth &&
                        (tte->bound() & (ttValue >= beta ? LowerBound : UpperBound));
  if (ttCutoff) return ttValue;

  // Step 5. Static evaluation and stand pat.
  Value bestValue, futilityBase;
  if (ss->inCheck) {
    ss->staticValue = NoValue;
    bestValue = futilityBase = -InfiniteValue;
  } else {
    if (ss->ttFound) {
      if ((ss->staticValue = bestValue = tte->stored_eval()) == NoValue)
        ss->staticValue = bestValue = static_value(pos, thisThread, ss);
      if (ttValue != NoValue && (tte->bound() & (ttValue > bestValue ? LowerBound : UpperBound)))
        bestValue = ttValue;
    } else
      ss->staticValue = bestValue = (ss - 1)->playedMove == NullMove ? -(ss - 1)->staticValue + TempoSwing
                                                                     : static_value(pos, thisThread, ss);

    // Stand pat: the side to move need not capture.
    if (bestValue >= beta) {
      if (!ss->ttFound)
        tte->store(posKey, value_to_record(bestValue, ss->ply), false, LowerBound, NoDepth, NoMove,
                   ss->staticValue);
      return bestValue;
    }
    if (PvNode && bestValue > alpha) alpha = bestValue;
    futilityBase = bestValue + QsFutilityMargin;
  }

  // Step 6. The captures, checks or evasions.
  const FollowupHistory* followups[6];
  set_followups(ss, followups);
  MovePicker mp(pos, ttMove, depth, &thisThread->fromToHistory, &thisThread->captureMoveHistory, followups,
                to_sq((ss - 1)->playedMove));

  Move move;
  while ((move = mp.next_move()) != NoMove) {
    const bool givesCheck = pos.gives_check(move);
    const bool captureOrPromotion = pos.capture_or_promotion(move);
    ++moveCount;

    // Step 7. Futility: captures that cannot lift the score to alpha even
    // with the captured piece as a free gain.
    const bool mayPruneFutile = bestValue > -TablebaseWinBound && !givesCheck && futilityBase > -KnownWinValue &&
                                !advanced_pawn_push(pos, move);
    bool winsMaterial = false;  // an exchange found to gain material cannot lose any
    if (mayPruneFutile) {
      if (moveCount > QsFutilityMoveLimit) continue;

      const Value futilityValue = futilityBase + PieceValue[EG][pos.piece_on(to_sq(move))];
      if (futilityValue <= alpha) {
        bestValue = std::max(bestValue, futilityValue);
        continue;
      }
      if (futilityBase <= alpha) {
        if (!pos.see_ge(move, 1)) {
          bestValue = std::max(bestValue, futilityBase);
          continue;
        }
        winsMaterial = true;
      }
    }

    // Step 8. Moves that lose material, unless every move may be needed.
    const bool losesMaterial = !winsMaterial && bestValue > -TablebaseWinBound && !pos.see_ge(move, 0);
    if (losesMaterial) continue;

    // Step 9. Legality, then quiet moves with bad follow-up history.
    if (!pos.legal(move)) {
      --moveCount;
      continue;
    }

    const Piece movedPiece = pos.moved_piece(move);
    const Square to = to_sq(move);
    ss->playedMove = move;
    ss->followup = &thisThread->followupTables[ss->inCheck][captureOrPromotion][movedPiece][to];

    const bool badQuietMove = !captureOrPromotion && bestValue > -TablebaseWinBound &&
                              (*followups[0])[movedPiece][to] < 0 && (*followups[1])[movedPiece][to] < 0;
    if (badQuietMove) continue;

    // Step 10. Search it. Most moves are pruned above: only the ones searched
    // fetch their child's table bucket.
    TT.prefetch(pos.child_hash_key(move));
    pos.do_move(move, st, givesCheck);
    // The child's evaluation is done while its bucket is on the way; a child
    // in check has none.
    if (!givesCheck) prepare_child(pos, thisThread, ss + 1);
    const Value value = -qsearch<NT>(pos, ss + 1, -beta, -alpha, depth - 1);
    pos.undo_move(move);

    // Step 11. A new best move, which may raise alpha or fail high.
    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        bestMove = move;
        if (PvNode) update_pv(ss->pvLine, move, (ss + 1)->pvLine);
        if (PvNode && value < beta)
          alpha = value;
        else
          break;
      }
    }
  }

  // Step 12. Mated, or the result stored.
  if (ss->inCheck && bestValue == -InfiniteValue) return mated_in(ss->ply);

  tte->store(posKey, value_to_record(bestValue, ss->ply), pvHit,
             bestValue >= beta                    ? LowerBound
             : PvNode && bestValue > oldAlpha     ? ExactBound
                                                  : UpperBound,
             ttDepth, bestMove, ss->staticValue);
  return bestValue;
}

// ---------------------------------------------------------------- node steps

namespace {

// A stored result of `move` (a table record or an experience entry) searched
// to `depth`: a score of at least beta rewards the move if it is quiet and
// punishes the parent's move when that was one of its first tries; a lower
// score punishes the move if it is quiet.
inline void learn_from_stored_move(const Position& pos, Stack* ss, Move move, Value value, Value beta, Depth depth,
                                   bool priorCapture, Square prevSq) {
  const bool quiet = !pos.capture_or_promotion(move);
  if (value >= beta) {
    if (quiet) update_quiet_stats(pos, ss, move, history_bonus(depth), depth);
    if (!priorCapture && (ss - 1)->movesTried < EarlyParentMoves)
      update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq, -history_bonus(depth + 1));
  } else if (quiet) {
    owner_thread(pos)->fromToHistory[pos.side_to_move()][from_to(move)].add_bonus(-history_bonus(depth));
    update_continuation_histories(ss, pos.moved_piece(move), to_sq(move), -history_bonus(depth));
  }
}

// Experience: a remembered result at least as deep as this search and deeper
// than the table's record counts as a table hit; in a scout node every deep
// enough result also feeds the move statistics. Called only while experience
// is enabled and a store is in use.
template <NodeType NT>
NOINLINE void use_experience(Position& pos, Stack* ss, Depth depth, Value beta, Key posKey, TTRecord* tte,
                             Move& ttMove, Value& ttValue) {
  constexpr bool PvNode = NT == PrincipalNode;
  const ExperienceData* store = Experience::currentExperience;
  if (!store->position_count()) return;

  const bool priorCapture = pos.captured_piece();
  const Square prevSq = to_sq((ss - 1)->playedMove);
  bool taken = false;

  for (const ExpEntryEx* e = store->find(posKey); e; e = e->next) {
    if (e->depth < depth) continue;
    const Move move = Move(e->move);

    if (!taken && !(ss->ttFound && tte->depth() >= e->depth)) {
      taken = true;
      ss->ttFound = true;
      ttMove = move;
      ttValue = value_from_record(e->value, ss->ply, pos.rule50_count());
      ss->onPvPath = true;

      // Written under the table's overwrite rule, with the converted score.
      tte->store(posKey, ttValue, true, ttValue < beta ? ExactBound : LowerBound, e->depth, move, NoValue);
      if (PvNode) return;
    }

    if (!PvNode)
      learn_from_stored_move(pos, ss, move, value_from_record(e->value, ss->ply, pos.rule50_count()), beta, e->depth,
                             priorCapture, prevSq);
  }
}

// What the tablebase step found: `endsNode` when the node returns `value`;
// otherwise a principal node takes `value` as a bound (LowerBound or
// UpperBound), and NoBound means no usable result.
struct TablebaseResult {
  Value value;
  Bound bound;
  bool endsNode;
};

NOINLINE TablebaseResult probe_tablebases(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth,
                                          TTRecord* tte, Key posKey) {
  const int pieceCount = pos.count();
  const bool probe = pieceCount <= Tablebases::Cardinality &&
                     (pieceCount < Tablebases::Cardinality || depth >= Tablebases::ProbeDepth) &&
                     !pos.rule50_count() && !pos.castle_rights();
  if (!probe) return {NoValue, NoBound, false};

  Thread* thisThread = owner_thread(pos);
  Tablebases::ProbeState state;
  const int wdl = Tablebases::wdl_probe(pos, state);
  if (thisThread == Threads.main()) static_cast<MainThread*>(thisThread)->checkCountdown = 0;
  if (state == Tablebases::ProbeFailed) return {NoValue, NoBound, false};

  thisThread->tablebaseHits.fetch_add(1, std::memory_order_relaxed);
  const int drawScore = Tablebases::UseRule50 ? 1 : 0;
  const Value value = wdl < -drawScore  ? -MateBound + ss->ply + 1
                      : wdl > drawScore ? MateBound - ss->ply - 1
                                        : 2 * wdl * drawScore;
  const Bound bound = wdl < -drawScore ? UpperBound : wdl > drawScore ? LowerBound : ExactBound;

  const bool endsNode = bound == ExactBound || (bound == LowerBound ? value >= beta : value <= alpha);
  if (endsNode)
    tte->store(posKey, value_to_record(value, ss->ply), ss->onPvPath, bound,
               std::min(MaxSearchPly - 1, depth + TablebaseDepthBonus), NoMove, NoValue);
  return {value, bound, endsNode};
}

// Static evaluation of a node not in check, kept in ss->staticValue and cached
// in the table. Returns the estimate the pruning steps use: a stored score is
// a better one when its bound allows.
ALWAYS_INLINE Value static_evaluation(Position& pos, Stack* ss, TTRecord* tte, Key posKey, Value ttValue) {
  Value eval;
  if (ss->ttFound) {
    ss->staticValue = eval = tte->stored_eval();
    if (eval == NoValue) ss->staticValue = eval = Eval::evaluate(pos);
    if (eval == DrawValue) eval = draw_score(owner_thread(pos));
    if (ttValue != NoValue && (tte->bound() & (ttValue > eval ? LowerBound : UpperBound))) eval = ttValue;
  } else {
    ss->staticValue = eval =
        (ss - 1)->playedMove == NullMove ? -(ss - 1)->staticValue + TempoSwing : Eval::evaluate(pos);
    tte->store(posKey, NoValue, ss->onPvPath, NoBound, NoDepth, NoMove, eval);
  }
  return eval;
}

// The static evaluation has risen since this side's previous move (or the one
// before it, when the side was in check then).
inline bool is_improving(const Stack* ss) {
  return (ss - 2)->staticValue == NoValue
             ? ss->staticValue > (ss - 4)->staticValue || (ss - 4)->staticValue == NoValue
             : ss->staticValue > (ss - 2)->staticValue;
}

// Null move search for a scout node: the value that ends the node, or NoValue.
// Out of line: its state record would give every node an aligned frame.
NOINLINE Value null_move_search(Position& pos, Stack* ss, Value beta, Depth depth, bool cutNode, Value eval) {
  Thread* thisThread = owner_thread(pos);
  const Depth R = null_move_reduction(depth, eval, beta);
  StateInfo st;

  ss->playedMove = NullMove;
  ss->followup = &thisThread->followupTables[0][0][NoPiece][SqA1];
  pos.make_null_move(st);
  Value nullValue = -search<ScoutNode>(pos, ss + 1, -beta, -beta + 1, depth - R, !cutNode);
  pos.unmake_null_move();
  if (nullValue < beta) return NoValue;

  // An unproven mate from a null move is not returned as such.
  if (nullValue >= TablebaseWinBound) nullValue = beta;
  const bool verify =
      !thisThread->nullVerifyPly && (std::abs(beta) >= KnownWinValue || depth >= NullVerifyMinDepth);
  if (!verify) return nullValue;

  // Deep or decisive: verify with a reduced search in which this side may not
  // pass for a while (zugzwang).
  thisThread->nullVerifyPly = null_verify_ply(ss->ply, depth - R);
  thisThread->nullVerifyColor = pos.side_to_move();
  const Value v = search<ScoutNode>(pos, ss, beta - 1, beta, depth - R, false);
  thisThread->nullVerifyPly = 0;
  return v >= beta ? nullValue : NoValue;
}

// ProbCut for a scout node: the value that ends the node, or NoValue.
NOINLINE Value probcut(Position& pos, Stack* ss, Value beta, Depth depth, bool cutNode, bool improving,
                       TTRecord* tte, Key posKey, Move ttMove, Value ttValue) {
  Thread* thisThread = owner_thread(pos);
  const Value probCutBeta = probcut_beta(beta, improving);
  const bool deepEnough = ss->ttFound && tte->depth() >= depth - ProbCutTtDepthMargin && ttValue != NoValue;

  if (deepEnough && ttValue < probCutBeta) return NoValue;
  if (deepEnough && ttValue >= probCutBeta && ttMove && pos.capture_or_promotion(ttMove)) return probCutBeta;

  MovePicker mp(pos, ttMove, probCutBeta - ss->staticValue, &thisThread->captureMoveHistory);
  StateInfo st;
  const bool savedPv = ss->onPvPath;
  ss->onPvPath = false;
  int probCutCount = 0;
  Move move;
  while (probCutCount < probcut_move_limit(cutNode) && (move = mp.next_move()) != NoMove) {
    if (move == ss->skippedMove || !pos.legal(move)) continue;
    TT.prefetch(pos.child_hash_key(move));
    ++probCutCount;

    ss->playedMove = move;
    ss->followup = &thisThread->followupTables[ss->inCheck][1][pos.moved_piece(move)][to_sq(move)];
    pos.do_move(move, st);
    Value value = -qsearch<ScoutNode>(pos, ss + 1, -probCutBeta, -probCutBeta + 1, 0);
    if (value >= probCutBeta)
      value = -search<ScoutNode>(pos, ss + 1, -probCutBeta, -probCutBeta + 1, depth - ProbCutReduction, !cutNode);
    pos.undo_move(move);

    if (value >= probCutBeta) {
      if (!deepEnough)
        tte->store(posKey, value_to_record(value, ss->ply), savedPv, LowerBound, depth - ProbCutTtDepthMargin, move,
                   ss->staticValue);
      return value;
    }
  }
  ss->onPvPath = savedPv;
  return NoValue;
}

}  // namespace

// ---------------------------------------------------------------- alpha-beta

// Node entry and pruning; the move loop is search_moves.
template <NodeType NT>
Value search(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth, bool cutNode) {
  constexpr bool PvNode = NT == PrincipalNode;
  const bool rootNode = PvNode && ss->ply == 0;
  Thread* thisThread = owner_thread(pos);

  // Step 1. Upcoming repetition: a move that repeats an earlier position is
  // available, so the node is worth at least a draw.
  if (!rootNode && alpha < DrawValue && pos.has_game_cycle(ss->ply)) {
    alpha = draw_score(thisThread);
    if (alpha >= beta) return alpha;
  }

  // Step 2. At the horizon the quiescence search takes over.
  if (depth <= 0) return qsearch<NT>(pos, ss, alpha, beta, 0);

  // Step 3. Set-up.
  ss->inCheck = pos.checkers();
  const bool priorCapture = pos.captured_piece();
  const Color us = pos.side_to_move();
  ss->movesTried = 0;
  Value bestValue = -InfiniteValue, maxValue = InfiniteValue;
  check_time(thisThread);
  if (PvNode && thisThread->maxPlyReached < ss->ply + 1) thisThread->maxPlyReached = ss->ply + 1;

  // Step 4. Stop, draw and the ply limit; mate-distance pruning: no line from
  // here beats a mate already found nearer the root.
  if (!rootNode) {
    if (Threads.stopFlag.load(std::memory_order_relaxed) || pos.is_draw(ss->ply) || ss->ply >= MaxSearchPly)
      return ss->ply >= MaxSearchPly && !ss->inCheck ? Eval::evaluate(pos) : draw_score(thisThread);

    alpha = std::max(mated_in(ss->ply), alpha);
    beta = std::min(mate_in(ss->ply + 1), beta);
    if (alpha >= beta) return alpha;
  }

  // Step 5. The entries of the plies above.
  (ss + 1)->ply = ss->ply + 1;
  (ss + 1)->onPvPath = false;
  (ss + 1)->skippedMove = NoMove;
  (ss + 2)->killers[0] = (ss + 2)->killers[1] = NoMove;
  if (!rootNode) (ss + 2)->historyScore = 0;
  const Square prevSq = to_sq((ss - 1)->playedMove);

  // Step 6. Transposition table. A search with an excluded move is a
  // different search of the same position and gets its own key.
  const Move excludedMove = ss->skippedMove;
  const Key posKey = pos.hash_key() ^ (excludedMove ? mix_key(excludedMove) : 0);
  TTRecord* tte = TT.lookup(posKey, ss->ttFound);
  Value ttValue = ss->ttFound ? value_from_record(tte->stored_value(), ss->ply, pos.rule50_count()) : NoValue;
  Move ttMove = rootNode      ? thisThread->rootMoveList[thisThread->pvIndex].line[0]
                : ss->ttFound ? tte->best_move()
                              : NoMove;

  // Step 7. Whether the position is, or has been, on a principal variation.
  if (!excludedMove) ss->onPvPath = PvNode || (ss->ttFound && tte->is_pv());

  // Step 8. Experience; the test for a store in use is made here, where it
  // costs less than a call at every node.
  if (!excludedMove && Experience::experienceEnabled && Experience::currentExperience)
    use_experience<NT>(pos, ss, depth, beta, posKey, tte, ttMove, ttValue);

  // Step 9. Near-root history: a deep node on the principal variation
  // rewards the move that led to it.
  const bool nearRootReward = depth >= NearRootHistoryMinDepth && ss->onPvPath && !priorCapture &&
                              ss->ply <= NearRootHistoryMaxPly && is_ok((ss - 1)->playedMove);
  if (nearRootReward)
    thisThread->nearRootHistory[ss->ply - 1][from_to((ss - 1)->playedMove)].add_bonus(
        history_bonus(near_root_bonus_depth(depth)));

  // Step 10. Table hit rate, an experience hit counting as a hit.
  thisThread->ttHitRate = next_hit_rate(thisThread->ttHitRate, ss->ttFound);

  // Step 11. Transposition cutoff: a deep enough stored bound ends a scout node.
  const bool ttCutoff = !PvNode && ss->ttFound && ttValue != NoValue && tte->depth() >= depth &&
                        (tte->bound() & (ttValue >= beta ? LowerBound : UpperBound));
  if (ttCutoff) {
    if (ttMove) learn_from_stored_move(pos, ss, ttMove, ttValue, beta, depth, priorCapture, prevSq);
    if (pos.rule50_count() < TtCutoffRule50Limit) return ttValue;
  }

  // Step 12. Tablebases: a proven result ends the node or bounds it.
  if (!rootNode && Tablebases::Cardinality) {
    const TablebaseResult tb = probe_tablebases(pos, ss, alpha, beta, depth, tte, posKey);
    if (tb.endsNode) return tb.value;
    if (PvNode && tb.bound == LowerBound) {
      bestValue = tb.value;
      alpha = std::max(alpha, tb.value);
    } else if (PvNode && tb.bound == UpperBound)
      maxValue = tb.value;
  }

  NodeContext node{tte, posKey, ttMove, ttValue, excludedMove, prevSq, bestValue, maxValue, false, priorCapture};

  // Step 13. Static evaluation; a node in check goes straight to its moves.
  if (ss->inCheck) {
    ss->staticValue = NoValue;
    return search_moves<NT>(pos, ss, alpha, beta, depth, cutNode, node);
  }
  // Whether a null move may follow, before the evaluation has its say: if so,
  // its child's bucket is fetched during the evaluation.
  const bool nullMoveMayFollow = !PvNode && (ss - 1)->playedMove != NullMove &&
                                 (ss - 1)->historyScore <= NullMoveParentHistoryLimit && !excludedMove &&
                                 pos.non_pawn_material(us);
  if (nullMoveMayFollow) TT.prefetch(pos.null_child_hash_key());
  const Value eval = static_evaluation(pos, ss, tte, posKey, ttValue);

  // Step 14. Evaluation swing: a quiet move is judged by how the evaluation
  // moved against or for its mover.
  if (is_ok((ss - 1)->playedMove) && !(ss - 1)->inCheck && !priorCapture)
    thisThread->fromToHistory[~us][from_to((ss - 1)->playedMove)].add_bonus(
        eval_swing_bonus(depth, (ss - 1)->staticValue, ss->staticValue));

  // Step 15. Improving.
  const bool improving = node.improving = is_improving(ss);

  // Step 16. Without a table move a principal node is searched shallower first.
  if (PvNode && depth >= PvNoTtMoveMinDepth && !ttMove) depth -= PvNoTtMoveReduction;

  // Step 17. Futility pruning: the evaluation is so far above beta that the
  // node fails high.
  const bool futile = !PvNode && depth < FutilityDepthLimit && eval < KnownWinValue &&
                      eval - futility_margin(depth, improving) >= beta;
  if (futile) return eval;

  // Step 18. Null move search.
  const bool tryNullMove = nullMoveMayFollow && eval >= ss->staticValue && eval >= beta &&
                           ss->staticValue >= null_move_threshold(beta, depth, improving, ss->onPvPath) &&
                           (ss->ply >= thisThread->nullVerifyPly || us != thisThread->nullVerifyColor);
  if (tryNullMove) {
    const Value v = null_move_search(pos, ss, beta, depth, cutNode, eval);
    if (v != NoValue) return v;
  }

  // Step 19. ProbCut.
  const bool tryProbCut = !PvNode && depth >= ProbCutMinDepth && std::abs(beta) < TablebaseWinBound;
  if (tryProbCut) {
    const Value v = probcut(pos, ss, beta, depth, cutNode, improving, tte, posKey, ttMove, ttValue);
    if (v != NoValue) return v;
  }

  return search_moves<NT>(pos, ss, alpha, beta, depth, cutNode, node);
}

template Value search<PrincipalNode>(Position&, Stack*, Value, Value, Depth, bool);
template Value search<ScoutNode>(Position&, Stack*, Value, Value, Depth, bool);
template Value qsearch<PrincipalNode>(Position&, Stack*, Value, Value, Depth);
template Value qsearch<ScoutNode>(Position&, Stack*, Value, Value, Depth);

}  // namespace Search
