// Iterative deepening with aspiration windows and MultiPV, run by every
// search thread on its own root position; the search reset; the ponder move.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/misc.h"
#include "core/movegen.h"
#include "core/position.h"
#include "experience/experience.h"
#include "search/search_internal.h"
#include "search/search_output.h"
#include "search/settings.h"
#include "search/skill.h"
#include "search/timeman.h"
#include "syzygy/tbprobe.h"

namespace {

// The root entry sits this far into the stack, so that a node can always
// read the entries of the moves up to six plies back.
constexpr int StackBelowRoot = 7;

Score contempt_score(int ct, Color us) {
  const Score s = make_score(ct, ct / 2);
  return us == White ? s : -s;
}

}  // namespace

void Thread::search() {
  using namespace Search;

  Stack stack[MaxSearchPly + 10], *ss = stack + StackBelowRoot;
  Move pv[MaxSearchPly + 1];
  // All of it: a prepared evaluation is recognised by its stamp, never by an unset one.
  std::memset(static_cast<void*>(stack), 0, sizeof stack);
  for (int i = 1; i <= StackBelowRoot; ++i) (ss - i)->followup = &followupTables[0][0][NoPiece][SqA1];
  ss->pvLine = pv;

  if (rootMoveList.empty()) return;

  Value bestValue = -InfiniteValue;
  AspirationWindow window{-InfiniteValue, InfiniteValue, -InfiniteValue};
  Move lastBestMove = NoMove;
  Depth lastBestMoveDepth = 0;
  int searchAgainCounter = 0, iterIndex = 0;
  double bestMoveChanges = 0, timeReduction = 1;

  MainThread* mainThread = this == Threads.main() ? static_cast<MainThread*>(this) : nullptr;
  if (mainThread)
    std::fill(std::begin(mainThread->recentScores), std::end(mainThread->recentScores),
              mainThread->lastBestScore == InfiniteValue ? 0 : mainThread->lastBestScore);

  // The plies near the root moved down by two since the last search.
  std::copy(nearRootHistory.begin() + 2, nearRootHistory.end(), nearRootHistory.begin());
  for (int i = 2; i < NearRootPlies; ++i) nearRootHistory[i].fill({0});

  size_t multiPV = size_t(Search::settings.multiPV);
  Skill skill;
  if (skill.enabled()) multiPV = std::max(multiPV, size_t(4));
  multiPV = std::min(multiPV, rootMoveList.size());

  ttHitRate = 2097152;  // half of the full scale 1024 * 4096

  // Contempt: a draw is worth less than nothing to the side to move, unless
  // the analysis setting asks otherwise.
  const Color us = rootPosition.side_to_move();
  int ct = Search::settings.contempt * PawnValueEg / 100;
  if (Limits.infinite || Search::settings.analyseMode) {
    const Search::AnalysisContempt side = Search::settings.analysisContempt;
    if (side == Search::AnalysisContempt::Off)
      ct = 0;
    else if ((side == Search::AnalysisContempt::White && us == Black) ||
             (side == Search::AnalysisContempt::Black && us == White))
      ct = -ct;
  }
  contempt = contempt_score(ct, us);

  while (++iterationDepth < MaxSearchPly && !Threads.stopFlag &&
         !(Limits.depth && mainThread && iterationDepth > Limits.depth)) {
    for (RootMove& rm : rootMoveList) rm.priorScore = rm.score;

    size_t pvFirst = 0;
    pvEnd = 0;
    if (!Threads.deepenFlag) ++searchAgainCounter;

    for (pvIndex = 0; pvIndex < multiPV && !Threads.stopFlag; ++pvIndex) {
      // Moves of equal tablebase rank are searched as one group.
      if (pvIndex == pvEnd) {
        pvFirst = pvEnd;
        for (++pvEnd; pvEnd < rootMoveList.size(); ++pvEnd)
          if (rootMoveList[pvEnd].tablebaseRank != rootMoveList[pvFirst].tablebaseRank) break;
      }

      maxPlyReached = 0;

      // Aspiration window around the previous score, and contempt that grows
      // with the advantage.
      if (iterationDepth >= 4) {
        const Value prev = rootMoveList[pvIndex].priorScore;
        window = AspirationWindow::around(prev);
        const int dct = ct + (113 - ct / 2) * prev / (std::abs(prev) + 147);
        contempt = contempt_score(dct, us);
      }

      failHighCount = 0;
      while (true) {
        const Depth adjustedDepth = std::max(1, iterationDepth - failHighCount - searchAgainCounter);
        bestValue = Search::search<PrincipalNode>(rootPosition, ss, window.alpha, window.beta, adjustedDepth, false);

        // Moves that did not raise alpha keep their previous order.
        std::stable_sort(rootMoveList.begin() + pvIndex, rootMoveList.begin() + pvEnd);

        if (Threads.stopFlag) break;

        if (mainThread && multiPV == 1 && (bestValue <= window.alpha || bestValue >= window.beta) &&
            Time.elapsed() > QuietStart)
          sync_cout << UCI::pv(rootPosition, iterationDepth, window.alpha, window.beta) << sync_endl;

        if (bestValue <= window.alpha) {
          window.fail_low(bestValue);
          failHighCount = 0;
          if (mainThread) mainThread->stopAtPonderhit = false;
        } else if (bestValue >= window.beta) {
          window.fail_high(bestValue);
          ++failHighCount;
        } else
          break;

        window.widen();
      }

      std::stable_sort(rootMoveList.begin() + pvFirst, rootMoveList.begin() + pvIndex + 1);

      if (mainThread && (Threads.stopFlag || pvIndex + 1 == multiPV || Time.elapsed() > QuietStart))
        sync_cout << UCI::pv(rootPosition, iterationDepth, window.alpha, window.beta) << sync_endl;
    }

    if (!Threads.stopFlag) finishedDepth = iterationDepth;

    if (rootMoveList[0].line[0] != lastBestMove) {
      lastBestMove = rootMoveList[0].line[0];
      lastBestMoveDepth = iterationDepth;
    }

    if (Limits.mate && bestValue >= MateBound && MateValue - bestValue <= 2 * Limits.mate) Threads.stopFlag = true;

    if (mainThread) {
      if (skill.enabled() && skill.time_to_pick(iterationDepth)) skill.pick_best(multiPV);
      mainThread->check_iteration_time(bestValue, iterIndex, lastBestMoveDepth, bestMoveChanges, timeReduction);
      mainThread->recentScores[iterIndex] = bestValue;
      iterIndex = (iterIndex + 1) % 4;
    }
  }

  if (mainThread) {
    mainThread->lastTimeReduction = timeReduction;
    if (skill.enabled()) {
      const Move weakened = skill.best ? skill.best : skill.pick_best(multiPV);
      std::swap(rootMoveList[0], *std::find(rootMoveList.begin(), rootMoveList.end(), weakened));
    }
  }
}

namespace Search {

bool extract_ponder_from_tt(RootMove& rm, Position& pos) {
  std::vector<Move>& line = rm.line;
  if (line[0] == NoMove) return false;

  StateInfo st;
  pos.do_move(line[0], st);
  bool found;
  const TTRecord* tte = TT.lookup(pos.hash_key(), found);
  if (found) {
    const Move reply = tte->best_move();
    if (MoveList<LegalMoves>(pos).contains(reply)) line.push_back(reply);
  }
  pos.undo_move(line[0]);
  return line.size() > 1;
}

void clear() {
  Threads.wait_for_search_end();
  Time.nodeBudget = 0;
  TT.clear();
  Threads.clear();
}

}  // namespace Search
