// The main search thread: plans the time, searches with the helpers, waits
// for the interface when pondering or analysing, and prints the best move.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "base/misc.h"
#include "book/polybook.h"
#include "core/notation.h"
#include "core/perft.h"
#include "eval/evaluate.h"
#include "experience/experience.h"
#include "experience/experience_game.h"
#include "experience/experience_learning.h"
#include "search/search_output.h"
#include "search/settings.h"
#include "search/skill.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"

using Search::Limits;

namespace {

constexpr int TimeCheckInterval = 1024;  // nodes between two looks at the clock

bool weakened_play() {
  return Search::settings.skillLevel < Skill::FullStrength || Search::settings.limitStrength;
}

// A move from the opening books, else from the experience store when it may
// be read (fromStore tells which); analysis and mate searches take none.
Move book_move(Position& root, bool experienceReady, bool& fromStore) {
  fromStore = false;
  if (Limits.infinite || Limits.mate) return NoMove;
  Move m = NoMove;
  if (Search::settings.ownBook) {
    m = polybook.probe(root);
    if (!m) m = polybook2.probe(root);
  }
  if (m || !experienceReady) return m;
  m = Experience::probe_book(root);
  fromStore = m != NoMove;
  return m;
}

// Teaches the experience store what the pool found: the best thread's result
// and the other threads' preferences.
void learn(const ThreadPool& threads, const Thread* best) {
  std::vector<Experience::ThreadOutcome> outcomes;
  size_t bestIndex = 0;
  for (const Thread* th : threads) {
    if (th->rootMoveList.empty()) continue;
    if (th == best) bestIndex = outcomes.size();
    const Search::RootMove& rm = th->rootMoveList[0];
    outcomes.push_back({rm.line[0], rm.score, th->finishedDepth});
  }
  if (outcomes.empty() || best->rootMoveList.empty()) return;
  Experience::learn(threads.main()->rootPosition, outcomes, bestIndex, Experience::settings.readOnly,
                    Search::settings.limitStrength);
}

// Notes the move played, with its score and depth, for learning from the
// game's result. Analysis, and a ponder search that the interface stopped,
// play no move.
void note_game_move(const MainThread& mt, Move m, Value score, Depth depth) {
  if (Limits.infinite || mt.pondering || Search::settings.analyseMode || m == NoMove) return;
  if (!Experience::learns_from_results(mt.rootPosition, Search::settings.limitStrength)) return;
  Experience::currentGame.add({mt.rootPosition.hash_key(), mt.rootPosition.side_to_move(), m, score, depth});
}

// A move of the experience book is noted with what the store holds for it.
void note_store_move(const MainThread& mt, Move m) {
  if (!Experience::currentExperience) return;
  if (const ExpEntryEx* e = Experience::currentExperience->find(mt.rootPosition.hash_key(), m))
    note_game_move(mt, m, e->value, e->depth);
}

// With learning from results, the value the store holds for a root move,
// which the results of the games it was played in have moved, stands for a
// search of that move, with an edge of KnownMoveEdge over the moves searched
// now: a move that lost gives way to an alternative that the search finds
// better than its value, and one that did not lose stays unless the search
// finds clearly better, not at every swing of the search's own noise. Only
// for a move to be played in a game.
constexpr Value KnownMoveEdge = 20;

void learn_root_values(const Position& root) {
  if (Limits.infinite || Limits.mate || Search::settings.analyseMode) return;
  if (!Experience::learns_from_results(root, Search::settings.limitStrength)) return;
  const Key key = root.hash_key();
  for (Thread* th : Threads)
    for (Search::RootMove& rm : th->rootMoveList)
      if (const auto learnt = Experience::learnt_value(*Experience::currentExperience, key, rm.line[0])) {
        rm.learntValue = learnt->value + KnownMoveEdge;
        rm.learntDepth = learnt->depth;
      }
}

}  // namespace

void MainThread::search() {
  if (Limits.perft) {
    // A stopped count has said so and prints no total.
    const auto total = Perft::perft(rootPosition, Limits.perft, &Threads.stopFlag);
    nodes = total.value_or(0);
    if (total) sync_cout << "\nNodes searched: " << *total << "\n" << sync_endl;
    return;
  }

  // The store is read only once it has loaded. A stop that comes first ends
  // the wait: the stopped search visits no node, so it plays without the
  // store while the load goes on.
  const bool experienceReady =
      !Experience::currentExperience || Experience::currentExperience->await_loading(Threads.stopFlag);

  const Color us = rootPosition.side_to_move();
  Time.plan(Limits, us, rootPosition.game_ply());
  TT.new_generation();
  Eval::NNUE::verify();

  Move bookMove = NoMove;
  bool bookFromStore = false, bookPlayed = false;
  if (rootMoveList.empty()) {
    rootMoveList.emplace_back(NoMove);
    sync_cout << "info depth 0 score "
              << UCI::value(rootPosition.checkers() ? -MateValue : DrawValue) << sync_endl;
  } else {
    bookMove = book_move(rootPosition, experienceReady, bookFromStore);
    bookPlayed = bookMove && std::count(rootMoveList.begin(), rootMoveList.end(), bookMove);
    if (bookPlayed) {
      for (Thread* th : Threads)
        std::swap(th->rootMoveList[0],
                  *std::find(th->rootMoveList.begin(), th->rootMoveList.end(), bookMove));
    } else {
      if (experienceReady) learn_root_values(rootPosition);
      Threads.wake_helpers();
      Thread::search();
    }
  }

  // An infinite or ponder search ends only when the interface says so, even
  // when there is nothing left to search.
  while (!Threads.stopFlag && (pondering || Limits.infinite))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  Threads.stopFlag = true;
  Threads.wait_for_helpers();

  if (Limits.nodesPerMs)
    Time.nodeBudget += Limits.inc[us] - int64_t(Threads.total_nodes());

  Thread* best = this;
  if (Search::settings.multiPV == 1 && !Limits.depth && !weakened_play() &&
      rootMoveList[0].line[0] != NoMove)
    best = Threads.get_best_thread();

  // A move from a book, played or not, teaches the experience store nothing,
  // and neither does a move played for its learnt value, unsearched.
  const Search::RootMove& played = best->rootMoveList[0];
  if (!bookMove && experienceReady && !played.scoreLearnt) {
    learn(Threads, best);
    note_game_move(*this, played.line[0], played.score, best->finishedDepth);
  } else if ((bookPlayed && bookFromStore) || (!bookMove && played.scoreLearnt))
    note_store_move(*this, played.line[0]);

  lastBestScore = best->rootMoveList[0].score;

  if (best != this)
    sync_cout << UCI::pv(best->rootPosition, best->finishedDepth, -InfiniteValue, InfiniteValue)
              << sync_endl;

  Search::RootMove& rm = best->rootMoveList[0];
  const bool chess960 = rootPosition.is_chess960();
  const bool hasPonder = rm.line.size() > 1 || Search::extract_ponder_from_tt(rm, rootPosition);
  sync_cout << "bestmove " << UCI::move(rm.line[0], chess960);
  if (hasPonder) std::cout << " ponder " << UCI::move(rm.line[1], chess960);
  std::cout << sync_endl;
}

// Thinks longer when the score drops, when the best move keeps changing and
// when it changed recently; at most half a second with a single legal move.
void MainThread::check_iteration_time(Value bestValue, int iterIndex, Depth lastBestMoveDepth,
                                      double& bestMoveChanges, double& timeReduction) {
  bestMoveChanges /= 2;
  if (!Limits.uses_clock() || Threads.stopFlag || stopAtPonderhit) return;

  const double fallingEval = std::clamp(
      (318 + 6 * (lastBestScore - bestValue) + 6 * (recentScores[iterIndex] - bestValue)) / 825.0,
      0.5, 1.5);
  timeReduction = lastBestMoveDepth + 9 < finishedDepth ? 1.92 : 0.95;
  const double reduction = (1.47 + lastTimeReduction) / (2.32 * timeReduction);

  for (Thread* th : Threads) bestMoveChanges += double(th->bestMoveSwitches.exchange(0));
  const double instability = 1 + 2 * bestMoveChanges / double(Threads.size());

  double totalTime = double(Time.optimumTime) * fallingEval * reduction * instability;
  if (rootMoveList.size() == 1) totalTime = std::min(500.0, totalTime);

  const TimePoint elapsed = Time.elapsed();
  if (elapsed > totalTime) {
    if (pondering)
      stopAtPonderhit = true;
    else
      Threads.stopFlag = true;
  } else if (Threads.deepenFlag && !pondering && elapsed > 0.58 * totalTime)
    Threads.deepenFlag = false;
  else
    Threads.deepenFlag = true;
}

void MainThread::check_clock() {
  // Small node limits are checked more often so that they are not overshot.
  checkCountdown =
      Limits.nodes ? int(std::min<int64_t>(TimeCheckInterval, Limits.nodes / 1024)) : TimeCheckInterval;

  if (pondering) return;  // a ponder search is never stopped by time

  const TimePoint elapsed = Time.elapsed();
  if ((Limits.uses_clock() && (elapsed > Time.maximumTime - 10 || stopAtPonderhit)) ||
      (Limits.movetime && elapsed >= Limits.movetime) ||
      (Limits.nodes && Threads.total_nodes() >= uint64_t(Limits.nodes)))
    Threads.stopFlag = true;
}
