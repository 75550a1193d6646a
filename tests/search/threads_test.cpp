/*
 * Checks how a thread pool picks the thread whose move is played, and how it resizes, resets, sums
 * counters and copes with too little memory. The selection tests run no search: they write a root
 * move, score and depth into idle threads, then compare the pointer that get_best_thread()
 * returns. The pool tests use a local pool and shrink it to zero at the end. The last test drives
 * a whole engine process under an address space limit and compares its replies.
 */
#include "search/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "uci/engine_process.h"

namespace {

// A pool of idle threads whose root results are filled in by hand.
class BestThread : public ::testing::Test {
 protected:
  void SetUp() override { pool.set(3); }
  void TearDown() override { pool.set(0); }

  // Replaces the thread's root list with one move, so a test may call this again for the same
  // thread to change its vote. The index must be below the pool size and the thread idle, since
  // the fields are written without a lock.
  void result(size_t i, Move m, Value score, Depth depth) {
    Thread* th = pool[i];
    th->rootMoveList.assign(1, Search::RootMove(m));
    th->rootMoveList[0].score = score;
    th->finishedDepth = depth;
  }
  // Resizes first, because the result has to land in the thread that the one-thread pool holds.
  void single(Move m, Value score, Depth depth) {
    pool.set(1);
    result(0, m, score, depth);
  }

  ThreadPool pool;
  const Move a = Move(100), b = Move(200), c = Move(300);
};

TEST_F(BestThread, SingleThreadIsAlwaysTheMainThread) {
  single(a, -500, 3);
  EXPECT_EQ(pool.get_best_thread(), pool.main());
}

TEST_F(BestThread, VotesOfAgreeingThreadsAddUp) {
  // At depth 10 the votes are 14 and 24 per ply: 14 plus the distance from the lowest score, 10.
  // That gives b (20 - 10 + 14) * 10 = 240.
  result(0, a, 10, 10);
  result(1, b, 20, 10);
  result(2, c, 10, 10);
  EXPECT_EQ(pool.get_best_thread(), pool[1]);  // 240 for b against 140 for a
  result(2, a, 10, 10);
  EXPECT_EQ(pool.get_best_thread(), pool[2]);  // a now has 280
}

TEST_F(BestThread, DeeperThreadsWeighMore) {
  result(0, a, 10, 5);
  result(1, b, 10, 12);
  result(2, c, 10, 6);
  EXPECT_EQ(pool.get_best_thread(), pool[1]);
}

TEST_F(BestThread, ThreadWithoutACompletedIterationAddsNothing) {
  // Depth multiplies the vote, so depth 0 cancels even a score of 900. c has the main thread's
  // depth but a lower score.
  result(0, a, 0, 8);
  result(1, b, 900, 0);
  result(2, c, -50, 8);
  EXPECT_EQ(pool.get_best_thread(), pool.main());
}

TEST_F(BestThread, MateBeatsAnyVote) {
  result(0, a, 300, 20);
  result(1, b, mate_in(9), 4);
  result(2, a, 300, 20);
  EXPECT_EQ(pool.get_best_thread(), pool[1]);
}

TEST_F(BestThread, AmongMatesTheHigherScoreWins) {
  // Votes alone would favour c, with 14 * 30 = 420 against (6 + 14) * 10 = 200 for b, so this case
  // shows that the shorter mate decides.
  result(0, a, mate_in(7), 10);
  result(1, b, mate_in(3), 10);
  result(2, c, mate_in(9), 30);
  EXPECT_EQ(pool.get_best_thread(), pool[1]);
}

TEST_F(BestThread, BeingMatedNeverWinsByVotes) {
  result(0, a, 0, 1);
  result(1, b, mated_in(6), 40);
  result(2, c, -20, 1);
  EXPECT_EQ(pool.get_best_thread(), pool.main());
}

TEST(ThreadPool, ResizesAndIndexesItsThreads) {
  ThreadPool pool;
  EXPECT_TRUE(pool.empty());
  for (size_t n : {4u, 1u, 7u, 2u}) {
    pool.set(n);
    // Stops the test on a wrong size, before the loop below indexes past the end.
    ASSERT_EQ(pool.size(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(pool[i]->index, i);
    EXPECT_NE(dynamic_cast<MainThread*>(pool[0]), nullptr);
  }
  pool.set(0);
  EXPECT_TRUE(pool.empty());
}

TEST(ThreadPool, ClearResetsTheCarriedOverValues) {
  ThreadPool pool;
  pool.set(2);
  MainThread* mt = pool.main();
  mt->checkCountdown = 77;
  mt->lastBestScore = 123;
  mt->lastTimeReduction = 1.9;
  pool.clear();
  // With the countdown at zero, the next check_time() call reads the clock at once.
  EXPECT_EQ(mt->checkCountdown, 0);
  EXPECT_EQ(mt->lastBestScore, InfiniteValue);
  EXPECT_EQ(mt->lastTimeReduction, 1.0);
  pool.set(0);
}

TEST(ThreadPool, SumsTheThreadCounters) {
  ThreadPool pool;
  pool.set(3);
  for (size_t i = 0; i < 3; ++i) {
    pool[i]->nodes = 10 * (i + 1);
    pool[i]->tablebaseHits = i;
  }
  EXPECT_EQ(pool.total_nodes(), 60u);
  EXPECT_EQ(pool.total_tablebase_hits(), 3u);
  pool.set(0);
}

// The memory test before a pool grows: only the added threads count, and a
// system that does not say how much is free (the largest number) refuses none.
TEST(ThreadPool, OnlyTheAddedThreadsNeedFreeMemory) {
  constexpr uint64_t Unknown = std::numeric_limits<uint64_t>::max();
  // Going from 8 threads to 4 adds none and fits even with 0 bytes free, while going from 1 to 2
  // does not.
  const struct {
    size_t n, previous;
    uint64_t available;
    bool fits;
  } cases[] = {
      {8, 1, Unknown, true},     {1024, 1, Unknown, true}, {2, 1, 0, false},
      {4, 8, 0, true},           {8, 8, 0, true},          {2, 1, uint64_t(1) << 40, true},
      {1024, 1, uint64_t(1) << 20, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ThreadPool::fits_in_memory(c.n, c.previous, c.available), c.fits)
        << c.previous << " -> " << c.n << " threads, " << c.available << " bytes free";
}

// On a machine that cannot give what "Threads" or "Hash" asks for (here an
// address space of 1.5 GB, where 512 threads need some 15 GB) the engine
// keeps the pool and the table it had, says so, and goes on playing.
TEST(ThreadPool, ACountOrSizeTheMachineCannotGiveKeepsThePreviousOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  zelun_test::EngineOptions options = zelun_test::classical_options();
  options.addressSpaceLimit = uint64_t(1536) << 20;
  zelun_test::EngineProcess engine(options);
  ASSERT_TRUE(engine.exchange("setoption name Experience Enabled value false"));
  using Lines = std::vector<std::string>;
  // The order matters, as each refusal names what the earlier steps left: 3 threads start
  // silently, so the refusal of 500 reports 3 kept. The final Hash step shows that a resize still
  // works after a failed one.
  const struct {
    const char* command;
    Lines answer;
  } steps[] = {
      {"setoption name Threads value 512", {"info string Failed to start 512 search threads, kept 1"}},
      {"setoption name Threads value 3", {}},
      {"setoption name Threads value 500", {"info string Failed to start 500 search threads, kept 3"}},
      {"setoption name Hash value 4096", {"info string Failed to allocate 4096MB for transposition table, kept 16MB"}},
      {"setoption name Hash value 32", {}},
  };
  for (const auto& step : steps) {
    const auto answer = engine.exchange(step.command);
    ASSERT_TRUE(answer) << step.command << ": no readyok";
    EXPECT_EQ(*answer, step.answer) << step.command;
  }
  engine.send("position startpos");
  engine.send("go depth 8");
  std::vector<std::string> seen;
  EXPECT_TRUE(engine.wait_for("bestmove", zelun_test::EngineProcess::DefaultTimeout, &seen));
  // Finding a depth 8 line shows that the search really ran with the kept threads, not just that
  // some move was returned.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& l) { return l.starts_with("info depth 8 "); }));
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(), 0);
}

}  // namespace
