// The experience entry points as the engine calls them, with their settings
// read from the options at the moment of the call.
#include "core/position.h"
#include "experience/experience.h"
#include "experience/experience_learning.h"
#include "search/thread.h"
#include "uci/ucioption.h"

namespace Experience {

namespace {
bool read_only() { return bool(Options["Experience Readonly"]); }
}  // namespace

void init() { init(bool(Options["Experience Enabled"]), std::string(Options["Experience File"]), read_only()); }

void unload() { unload(read_only()); }

void reload() {
  if (currentExperience && currentExperience->has_new_entries()) init();
}

void save() { save(read_only()); }

Move probe_book(Position& pos) {
  if (!bool(Options["Experience Book"])) return NoMove;
  return probe_book(pos, bool(Options["Experience Book Best Move"]), int(Options["Experience Book Max Moves"]));
}

void learn(const ThreadPool& threads, const Thread* best) {
  std::vector<ThreadOutcome> outcomes;
  size_t bestIndex = 0;
  for (const Thread* th : threads) {
    if (th->rootMoveList.empty()) continue;
    if (th == best) bestIndex = outcomes.size();
    const Search::RootMove& rm = th->rootMoveList[0];
    outcomes.push_back({rm.line[0], rm.score, th->finishedDepth});
  }
  if (outcomes.empty() || best->rootMoveList.empty()) return;
  learn(threads.main()->rootPosition, outcomes, bestIndex, read_only(), bool(Options["UCI_LimitStrength"]));
}

}  // namespace Experience
