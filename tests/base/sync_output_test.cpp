// Lines written under the output lock stay whole when several threads print.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/misc.h"

namespace {

TEST(SyncOutput, LinesFromManyThreadsNeverInterleave) {
  constexpr int ThreadCount = 8, LinesPerThread = 300;
  std::ostringstream captured;
  // Swapped before the first thread starts and put back after the last join, so no writer sees the
  // buffer change. The saved pointer must go back before captured is destroyed, or std::cout would
  // keep a dangling buffer.
  std::streambuf* const saved = std::cout.rdbuf(captured.rdbuf());

  std::vector<std::thread> writers;
  for (int t = 0; t < ThreadCount; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < LinesPerThread; ++i)
        // Many small pieces per line: without the lock they would mix.
        sync_cout << "thread " << t << " line " << i << " " << std::string(size_t(20 + i % 7), char('a' + t))
                  << " end" << sync_endl;
    });
  for (auto& w : writers)
    w.join();
  std::cout.rdbuf(saved);

  // Holds the next line number expected from each thread. Lines of different threads may come in
  // any order, but those of one thread must count up from 0.
  std::vector<int> nextLine(ThreadCount, 0);
  std::istringstream in(captured.str());
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    std::istringstream words(line);
    std::string threadWord, lineWord, fill, end;
    int t = -1, i = -1;
    ASSERT_TRUE(words >> threadWord >> t >> lineWord >> i >> fill >> end) << line;
    ASSERT_TRUE(t >= 0 && t < ThreadCount) << line;
    EXPECT_EQ(i, nextLine[t]++) << "lines of one thread keep their order";
    // The fill is rebuilt from the numbers just read: t = 2 and i = 8 must give 21 times 'c'. A
    // foreign piece inside the line breaks this match.
    EXPECT_EQ(fill, std::string(size_t(20 + i % 7), char('a' + t))) << line;
    EXPECT_EQ(end, "end") << line;
  }
  EXPECT_EQ(lines, ThreadCount * LinesPerThread);
}

}  // namespace
