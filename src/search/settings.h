// The option values the search reads, typed. The option registry
// (uci/ucioption.cpp) owns the options and keeps these in step with them: it
// writes a value as soon as "setoption" accepts it, which may be while a
// search runs, so every field is atomic. Defined in search/thread.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Search {

// Which side the contempt applies to when analysing ("Analysis Contempt").
enum class AnalysisContempt { Off, White, Black, Both };

struct Settings {
  std::atomic<int> multiPV{0};
  std::atomic<int> contempt{0};  // hundredths of a pawn
  std::atomic<AnalysisContempt> analysisContempt{AnalysisContempt::Both};
  std::atomic<bool> analyseMode{false};
  std::atomic<int> skillLevel{0};
  std::atomic<bool> limitStrength{false};
  std::atomic<int> elo{0};
  std::atomic<bool> ownBook{false};
  std::atomic<bool> showWDL{false};
  // The time plan's (TimeSettings::from_options)
  std::atomic<int64_t> minThinkingTime{0};
  std::atomic<int64_t> moveOverhead{0};
  std::atomic<int64_t> slowMover{0};
  std::atomic<int64_t> nodesTime{0};
  std::atomic<bool> ponder{false};
  // The table size in megabytes, at which the pool reallocates the table
  // whenever it changes its number of threads.
  std::atomic<size_t> hashMB{0};
};

extern Settings settings;

}  // namespace Search
