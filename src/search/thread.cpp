// The pool of search threads: creation with a large stack, the idle loop,
// waking and waiting, and the choice of the thread whose move is played.
#include "search/thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/misc.h"
#include "core/movegen.h"
#include "search/settings.h"
#include "search/tt.h"
#include "syzygy/tbprobe.h"

ThreadPool Threads;
Search::Settings Search::settings;

// ---------------------------------------------------------------- native threads

void NativeThread::start_routine(void* arg) {
  std::unique_ptr<Block> block(static_cast<Block*>(arg));
  block->run();
}

void NativeThread::start(Block* block) {
  if (!Platform::start_thread(handle, StackSize, start_routine, block)) {
    delete block;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread start");
  }
}

void NativeThread::join() { Platform::join_thread(handle); }

// ---------------------------------------------------------------- one thread

Thread::Thread(size_t n) : index(n), nativeThread(&Thread::idle_loop, this) {
  wait_until_idle();
}

Thread::~Thread() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    exitFlag = true;
  }
  wake_for_search();
  nativeThread.join();
}

void Thread::idle_loop() {
  while (true) {
    std::unique_lock<std::mutex> lock(mutex);
    searching = false;
    wakeup.notify_one();  // the command loop or the main thread may wait for this
    wakeup.wait(lock, [this] { return searching; });
    if (exitFlag) return;
    lock.unlock();
    search();
  }
}

void Thread::wake_for_search() {
  std::lock_guard<std::mutex> lock(mutex);
  searching = true;
  wakeup.notify_one();
}

void Thread::wait_until_idle() {
  std::unique_lock<std::mutex> lock(mutex);
  wakeup.wait(lock, [this] { return !searching; });
}

// ---------------------------------------------------------------- the pool

namespace {

// What one search thread holds at most: the object with its histories, its
// pawn and material tables, and a stack touched to the full.
constexpr uint64_t ThreadFootprint = sizeof(MainThread) + sizeof(Pawns::Entry) * Pawns::TableSize +
                                     sizeof(Material::Entry) * Material::TableSize + NativeThread::StackSize;

}  // namespace

bool ThreadPool::fits_in_memory(size_t n, size_t previous, uint64_t available) {
  // Only the threads added need memory the machine has left; the sum is not
  // formed, as "the largest number" (a system that does not say) would wrap.
  return n <= previous || uint64_t(n - previous) <= available / ThreadFootprint;
}

bool ThreadPool::set(size_t n) {
  const size_t previous = threads.size();
  // A pool that would take more memory than the machine has left is refused
  // before the one there is given up (its memory comes back first).
  if (previous && !fits_in_memory(n, previous, Platform::available_memory())) return false;

  if (!threads.empty()) {
    main()->wait_until_idle();
    destroy();
  }
  if (n == 0) return true;
  // The machine may still refuse a thread or its tables (a limit on the
  // address space or on the number of threads): the pool it had comes back.
  const bool made = make(n);
  if (!made && !(previous && make(previous)) && !make(1)) {
    std::fprintf(stderr, "Failed to create a search thread\n");
    end_process(EXIT_FAILURE);  // without a thread the engine cannot search at all
  }
  clear();
  TT.resize(Search::settings.hashMB);
  Search::init();  // the reductions depend on the number of threads
  return made;
}

namespace {

// Runs work(i) for every i below n on the calling thread and helpers, at most
// one per core: making and clearing a large pool zeroes hundreds of megabytes.
template <typename Work>
void share_out(size_t n, const Work& work) {
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    for (size_t i; (i = next++) < n;) work(i);
  };
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < std::min(n, cores)) helpers.emplace_back(worker);
  } catch (const std::system_error&) {
    // Fewer helpers only take longer.
  }
  worker();
  for (std::thread& h : helpers) h.join();
}

}  // namespace

bool ThreadPool::make(size_t n) {
  threads.resize(n);
  std::atomic<bool> failed{false};
  share_out(n, [&](size_t i) {
    if (failed) return;
    try {
      threads[i] = i == 0 ? std::make_unique<MainThread>(0) : std::make_unique<Thread>(i);
    } catch (const std::exception&) {  // std::bad_alloc, or std::system_error from the thread's start
      failed = true;
    }
  });
  if (failed) destroy();
  return !failed;
}

void ThreadPool::destroy() {
  while (!threads.empty()) threads.pop_back();  // the last made goes first
}

void ThreadPool::clear() {
  if (threads.empty()) return;
  share_out(threads.size(), [this](size_t i) { threads[i]->clear_histories(); });
  MainThread* mt = main();
  mt->checkCountdown = 0;
  mt->lastBestScore = InfiniteValue;
  mt->lastTimeReduction = 1.0;
}

void ThreadPool::wait_for_search_end() {
  // Raised while idle, the flag changes nothing: the next search clears it.
  stopFlag = true;
  main()->wait_until_idle();
}

void ThreadPool::start_search(Position& pos, StateListPtr& states,
                              const Search::LimitsType& limits, bool ponderMode) {
  MainThread* mt = main();
  wait_for_search_end();

  stopFlag = false;
  mt->stopAtPonderhit = false;
  deepenFlag = true;
  mt->pondering = ponderMode;
  Search::Limits = limits;

  Search::RootMoves rootMoves;
  for (const ExtMove& m : MoveList<LegalMoves>(pos))
    if (limits.searchmoves.empty() ||
        std::find(limits.searchmoves.begin(), limits.searchmoves.end(), m.move) !=
            limits.searchmoves.end())
      rootMoves.emplace_back(m.move);

  if (!rootMoves.empty()) Tablebases::rank_root_moves(pos, rootMoves);

  if (states) {
    stateChain = std::move(states);
    setupPrior = pos.setup_prior();
  }

  const std::string fen = pos.fen();
  for (Thread* th : *this) {
    th->nodes = th->tablebaseHits = th->bestMoveSwitches = 0;
    th->nullVerifyPly = th->iterationDepth = th->finishedDepth = 0;
    th->rootMoveList = rootMoves;
    th->rootPosition.set(fen, pos.is_chess960(), &th->rootState, th);
    // The copied record keeps the links to the game's earlier states (for
    // repetitions) and what a FEN cannot carry.
    if (stateChain) th->rootState = stateChain->back();
  }

  mt->wake_for_search();
}

void ThreadPool::wake_helpers() {
  for (size_t i = 1; i < threads.size(); ++i) threads[i]->wake_for_search();
}

void ThreadPool::wait_for_helpers() {
  for (size_t i = 1; i < threads.size(); ++i) threads[i]->wait_until_idle();
}

uint64_t ThreadPool::sum(std::atomic<uint64_t> Thread::*counter) const {
  uint64_t total = 0;
  for (const Thread* th : *this) total += (th->*counter).load(std::memory_order_relaxed);
  return total;
}

// Votes weigh each thread's move by its score above the worst one and by the
// depth it completed; proven results (mates, tablebase wins) override votes.
Thread* ThreadPool::get_best_thread() const {
  Value minScore = NoValue;
  for (const Thread* th : *this) minScore = std::min(minScore, th->rootMoveList[0].score);

  std::map<Move, int64_t> votes;
  Thread* best = threads.front().get();
  for (Thread* th : *this) {
    const Value s = th->rootMoveList[0].score;
    const Move m = th->rootMoveList[0].line[0];
    votes[m] += int64_t(s - minScore + 14) * th->finishedDepth;

    const Value bestScore = best->rootMoveList[0].score;
    const Move bestMove = best->rootMoveList[0].line[0];
    if (std::abs(bestScore) >= TablebaseWinBound) {
      if (s > bestScore) best = th;
    } else if (s >= TablebaseWinBound) {
      best = th;
    } else if (s > -TablebaseWinBound && votes[m] > votes[bestMove]) {
      best = th;
    }
  }
  return best;
}
