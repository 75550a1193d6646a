// An experience file: the input is the file. It is loaded, asked for book
// moves along a game from the initial position, then defragmented and merged
// with a copy of itself as the command line would. A file that loads must
// come out of both as a file that loads again (or, when nothing in it was
// worth keeping, as no file), never with more positions.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "core/movegen.h"
#include "core/position.h"
#include "experience/experience.h"
#include "experience/experience_learning.h"
#include "fuzz_support.h"

namespace {

constexpr int GamePlies = 16;
const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Follows the store's best book move while it has one, else the first legal move.
void walk(const ExperienceData& store) {
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(StartFen, false, &states.back(), nullptr);
  for (int ply = 0; ply < GamePlies; ++ply) {
    const MoveList<LegalMoves> legal(pos);
    if (legal.size() == 0) return;
    const Key key = pos.key();
    const auto candidates = Experience::book_candidates(pos, store);
    FUZZ_CHECK(pos.key() == key);
    for (const auto& c : candidates) FUZZ_CHECK(legal.contains(Move(c.entry->move)));
    const Move m = candidates.empty() ? legal.begin()->move : Move(candidates.front().entry->move);
    states.emplace_back();
    pos.do_move(m, states.back());
  }
}

size_t load(const std::string& path, bool& loaded) {
  ExperienceData store;
  loaded = store.load(path, true);
  if (loaded) walk(store);
  return store.position_count();
}

bool command(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return words[1] == "defrag" ? Experience::defrag(int(argv.size()), argv.data())
                              : Experience::merge(int(argv.size()), argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quiet_output();
  Fuzz::init_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::remember_input(data, size);
  Fuzz::clear_scratch();
  const std::string input = Fuzz::scratch_path("input.exp"), copy = Fuzz::scratch_path("copy.exp"),
                    target = Fuzz::scratch_path("merged.exp");
  FUZZ_CHECK(Fuzz::write_file(input, data, size) && Fuzz::write_file(copy, data, size));

  bool loaded;
  const size_t positions = load(input, loaded);

  const bool defragged = command({"zelun", "defrag", input});
  FUZZ_CHECK(defragged == loaded);
  bool reloaded;
  const size_t afterDefrag = load(input, reloaded);
  FUZZ_CHECK(reloaded == loaded && afterDefrag <= positions);

  const bool merged = command({"zelun", "merge", target, input, copy});
  FUZZ_CHECK(merged == loaded);
  bool mergedLoads;
  const size_t afterMerge = load(target, mergedLoads);
  FUZZ_CHECK((mergedLoads == loaded || afterDefrag == 0) && afterMerge <= positions);
  return 0;
}
