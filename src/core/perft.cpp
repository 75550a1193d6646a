/*
 * Counts move sequences of a given length by making and unmaking legal moves on one shared
 * Position. The root form hands each subtree to the inner recursion, which takes the last ply from
 * legal_move_count instead of playing it. Both poll the same optional flag.
 */
#include "core/perft.h"

#include <iostream>

#include "base/misc.h"
#include "core/move_count.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "core/position.h"

namespace Perft {

namespace {
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }
}  // namespace

uint64_t count(Position& pos, int depth, const std::atomic<bool>* stop) {
  if (depth <= 0) return 1;
  // The last ply is counted, not listed and played.
  if (depth == 1) return uint64_t(legal_move_count(pos));
  const MoveList<LegalMoves> moves(pos);

  uint64_t nodes = 0;
  StateInfo st;
  for (const ExtMove& m : moves) {
    if (stopped(stop)) break;
    pos.do_move(m, st, pos.gives_check(m));
    // Depth 2 takes the child's count directly, sparing a recursive call that would return the
    // same number.
    nodes += depth == 2 ? uint64_t(legal_move_count(pos)) : count(pos, depth - 1, stop);
    pos.undo_move(m);
  }
  return nodes;
}

std::optional<uint64_t> perft(Position& pos, int depth, const std::atomic<bool>* stop) {
  const MoveList<LegalMoves> moves(pos);
  uint64_t total = 0;
  size_t counted = 0;
  for (const ExtMove& m : moves) {
    uint64_t nodes = 1;
    if (depth > 1) {
      StateInfo st;
      pos.do_move(m, st, pos.gives_check(m));
      nodes = count(pos, depth - 1, stop);
      pos.undo_move(m);
    }
    // Tested once the move is undone, so the position is restored even after a cut-short subtree.
    if (stopped(stop)) {
      sync_cout << "info string Perft stopped after " << counted << " of " << moves.size()
                << " root moves: no total" << sync_endl;
      return std::nullopt;
    }
    sync_cout << UCI::move(m, pos.is_chess960()) << ": " << nodes << sync_endl;
    total += nodes;
    ++counted;
  }
  return total;
}

}  // namespace Perft
