// Search threads: native threads that sleep between searches, the main
// search thread that drives each search, and the pool that owns them all.
#pragma once


#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/platform.h"
#include "core/position.h"
#include "core/types.h"
#include "eval/eval_context.h"
#include "search/history.h"
#include "search/search.h"

// A system thread with a stack large enough for the recursive search. When the
// system refuses the thread, the constructor throws std::system_error.
class NativeThread {
 public:
  static constexpr size_t StackSize = 8 * 1024 * 1024;

  template <class T>
  NativeThread(void (T::*fn)(), T* obj) {
    start(new Call<T>(fn, obj));
  }
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;
  void join();

 private:
  struct Block {
    virtual ~Block() = default;
    virtual void run() = 0;
  };
  template <class T>
  struct Call : Block {
    Call(void (T::*f)(), T* o) : fn(f), obj(o) {}
    void run() override { (obj->*fn)(); }
    void (T::*fn)();
    T* obj;
  };
  static void start_routine(void* arg);
  void start(Block* block);

  Platform::ThreadHandle handle;
};

// A search thread is the evaluation context (node counter, pawn and material
// tables, contempt) of the positions it searches.
class Thread : public Eval::EvalContext {
 public:
  explicit Thread(size_t n);
  virtual ~Thread();
  virtual void search();

  void idle_loop();
  void wake_for_search();
  void wait_until_idle();

  // Pool mechanics: `searching` and `exitFlag` are guarded by `mutex`.
  std::mutex mutex;
  std::condition_variable wakeup;
  size_t index;
  bool exitFlag = false;
  bool searching = true;
  NativeThread nativeThread;

  // Search state
  size_t pvIndex = 0, pvEnd = 0;
  uint64_t ttHitRate = 0;
  int maxPlyReached = 0;
  int nullVerifyPly = 0;
  Color nullVerifyColor = White;
  std::atomic<uint64_t> tablebaseHits{0};
  std::atomic<uint64_t> bestMoveSwitches{0};
  Position rootPosition;
  StateInfo rootState;
  Search::RootMoves rootMoveList;
  Depth iterationDepth = 0;
  Depth finishedDepth = 0;
  int failHighCount = 0;

  // Move-ordering statistics, kept across searches until a new game
  ReplyTable replyMoves;
  FromToHistory fromToHistory;
  NearRootHistory nearRootHistory;
  CaptureMoveHistory captureMoveHistory;
  FollowupTables followupTables;

  void clear_histories() {
    ::clear_histories(replyMoves, fromToHistory, nearRootHistory, captureMoveHistory, followupTables);
  }
};

// Thread 0: plans the time, decides when to stop and prints the best move.
class MainThread : public Thread {
 public:
  using Thread::Thread;
  void search() override;
  // Counts a node down to the next look at the clock, which is out of line.
  void check_time() {
    if (--checkCountdown <= 0) check_clock();
  }
  // End of an iteration: stops the search, or lets it deepen, by the time
  // used. bestMoveChanges is the running total of best-move changes.
  void check_iteration_time(Value bestValue, int iterIndex, Depth lastBestMoveDepth,
                            double& bestMoveChanges, double& timeReduction);

  double lastTimeReduction = 1.0;
  Value lastBestScore = InfiniteValue;
  Value recentScores[4] = {};
  int checkCountdown = 0;
  bool stopAtPonderhit = false;
  std::atomic<bool> pondering{false};

 private:
  void check_clock();
};

// Every search thread, element 0 being the main thread.
class ThreadPool {
 public:
  // Replaces the pool with n threads (none: the pool is emptied) once the
  // running search has ended. False when the machine cannot give them: the
  // pool then has the threads it had before.
  bool set(size_t n);
  // Whether growing a pool of `previous` threads to n fits in `available`
  // bytes of free memory.
  static bool fits_in_memory(size_t n, size_t previous, uint64_t available);
  void clear();

  MainThread* main() const { return static_cast<MainThread*>(threads.front().get()); }
  Thread* get_best_thread() const;
  uint64_t total_nodes() const { return sum(&Thread::nodes); }
  uint64_t total_tablebase_hits() const { return sum(&Thread::tablebaseHits); }

  // Prepares every thread for a search of the root position and wakes the
  // main thread; takes over the state chain when the caller still holds it.
  void start_search(Position& pos, StateListPtr& states, const Search::LimitsType& limits,
                    bool ponderMode);
  // Ends a running search as "stop" would (its best move is still printed)
  // and waits until no search runs. The command loop calls this before any
  // work that needs idle threads: waiting for the search to end on its own
  // would leave every later command unread, "stop" included.
  void wait_for_search_end();
  // The main thread starts the helper threads and later waits for them.
  void wake_helpers();
  void wait_for_helpers();

  size_t size() const { return threads.size(); }
  bool empty() const { return threads.empty(); }
  Thread* operator[](size_t i) const { return threads[i].get(); }

  // Visits the threads as plain pointers; the pool keeps them.
  class Iterator {
   public:
    using Owned = std::vector<std::unique_ptr<Thread>>::const_iterator;
    explicit Iterator(Owned it) : at(it) {}
    Thread* operator*() const { return at->get(); }
    Iterator& operator++() {
      ++at;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at == other.at; }

   private:
    Owned at;
  };
  Iterator begin() const { return Iterator(threads.begin()); }
  Iterator end() const { return Iterator(threads.end()); }

  std::atomic<bool> stopFlag{false};
  std::atomic<bool> deepenFlag{false};
  // The game's states up to the root, kept alive for the searching threads,
  // with the record that stands before a set-up position when it has one.
  StateListPtr stateChain;
  std::shared_ptr<StateInfo> setupPrior;

 private:
  uint64_t sum(std::atomic<uint64_t> Thread::*counter) const;
  // Makes n threads in the empty pool; on a failure it leaves the pool empty.
  bool make(size_t n);
  void destroy();
  std::vector<std::unique_ptr<Thread>> threads;
};

// The pool, and through it every search thread, is owned here: sized first
// at start-up from "Threads" (uci/main.cpp), resized by that option, and
// shrunk to no threads before the process ends.
extern ThreadPool Threads;

// The search thread that owns a position the search is given.
inline Thread* owner_thread(const Position& pos) { return static_cast<Thread*>(pos.this_thread()); }
