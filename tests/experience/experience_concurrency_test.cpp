// Several engine processes sharing one experience file, and processes killed
// in the middle of saving, defragmenting or merging it, or of the update that
// ends a game.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "experience/experience_game.h"
#include "experience/experience_test_support.h"

namespace {

using namespace knowledge_test;

// Runs f in a child process with its output discarded; returns the child's id.
template <class F>
pid_t spawn(F&& f) {
  // The child works on a copy of the parent's memory, so what f changes is visible to the parent
  // only through files.
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    f();
    // Leaves without running exit handlers or flushing output buffers inherited from the parent,
    // and keeps the child from going on with the parent's tests.
    _exit(0);
  }
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A normal exit gives its code and a death by signal 128 plus the signal number, so SIGKILL (9)
  // gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Loads the file in a fresh store: whether it loaded and its records.
struct Loaded {
  bool ok;
  std::set<std::pair<Key, int>> moves;
};

Loaded load_file(const std::string& path) {
  ExperienceData store;
  bool ok = false;
  output_of([&] { ok = store.load(path, true); });
  Loaded out{ok, {}};
  // The moves are parsed from the raw bytes rather than asked of the store, so the success of the
  // load and the contents are checked separately.
  for (const Record& r : records_of(read_file(path)))
    if (r.depth > 0) out.moves.insert({r.key, r.move});
  return out;
}

// The writer sits above bit 40 and the counter below it: key_of(2, 5) is (3 << 40) | 5. Shifting
// right by 40 and subtracting 1 gives the writer back.
Key key_of(int writer, int i) { return (Key(writer + 1) << 40) | Key(i); }

TEST(ExperienceSharing, ProcessesSavingAtOnceKeepEveryRecordWhole) {
  ScratchDir dir;
  const std::string file = dir.file("shared.exp");
  constexpr int Writers = 8, Rounds = 25, PerRound = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < Writers; ++w)
    children.push_back(spawn([&, w] {
      ExperienceData store;
      for (int round = 0; round < Rounds; ++round) {
        for (int i = 0; i < PerRound; ++i) {
          const int n = round * PerRound + i;
          // The value repeats the writer number held in the key, which lets the last loop detect a
          // record joined from two writers' bytes. Each n gives a new key, 1000 per writer.
          store.add_pv_experience(key_of(w, n), Move(n % 4000 + 1), w, 10);
        }
        store.save(file, false);
      }
    }));
  // A defragmenting process runs through the same time.
  children.push_back(spawn([&] {
    for (int i = 0; i < 10; ++i) {
      std::string name = file;
      char* argv[] = {const_cast<char*>("zelun"), const_cast<char*>("defrag"), name.data()};
      Experience::defrag(3, argv);
    }
  }));
  // Every process must have ended before the file is read, or records could still be on their way.
  for (pid_t pid : children) EXPECT_EQ(wait_child(pid), 0);

  const Loaded loaded = load_file(file);
  ASSERT_TRUE(loaded.ok);
  for (int w = 0; w < Writers; ++w)
    for (int n = 0; n < Rounds * PerRound; ++n)
      ASSERT_TRUE(loaded.moves.count({key_of(w, n), n % 4000 + 1})) << "writer " << w << " record " << n;
  for (const Record& r : records_of(read_file(file))) {
    const int writer = int(r.key >> 40) - 1;
    ASSERT_TRUE(writer >= 0 && writer < Writers && r.value == writer) << "records never mix";
  }
}

TEST(ExperienceSharing, KilledWritersNeverDamageTheFile) {
  ScratchDir dir;
  const std::string file = dir.file("killed.exp");
  std::vector<Record> base;
  // Writer 9 here and 10 in the other file stay apart from the children's keys, which use 0 to 7,
  // so no child adds entries under a base key.
  for (int i = 0; i < 20000; ++i) base.push_back({key_of(9, i), i % 4000 + 1, 3, 12});
  write_file(file, exp_file(base));
  const std::string other = dir.file("other.exp");
  write_file(other, exp_file({{key_of(10, 1), 77, 5, 9}, {key_of(10, 2), 78, 5, 9}}));
  std::set<std::pair<Key, int>> expected;
  for (const Record& r : base) expected.insert({r.key, r.move});

  std::mt19937 rng(2024);
  for (int attempt = 0; attempt < 30; ++attempt) {
    const pid_t child = spawn([&, attempt] {
      ExperienceData store;
      output_of([&] { store.load(file, true); });
      // The store is local to this function, but the loop below never ends, so the pointer stays
      // valid until the process is killed.
      Experience::currentExperience = &store;
      for (int round = 0;; ++round) {
        for (int i = 0; i < 500; ++i) store.add_multipv_experience(key_of(attempt % 8, round * 500 + i), Move(i + 1), 1, 9);
        std::string name = file, source = other;
        // Rounds repeat in fours: the end of a game, save and merge, save and defragment, then
        // save alone.
        if (round % 4 == 0) {
          // The end of a lost game: the round's entries are saved and then
          // moved toward the loss, both through the append path.
          Experience::settings.learnFromResults = true;
          Experience::GameLine line;
          // These are the keys of the first two entries added this round, and moves 1 and 2 below
          // match theirs. The line has one key more than it has moves.
          line.keys = {key_of(attempt % 8, round * 500), key_of(attempt % 8, round * 500 + 1)};
          line.moves = {Move(1)};
          Experience::currentGame.follow(line);
          Experience::currentGame.add({line.keys[0], White, Move(1), -300, 9});
          Experience::currentGame.add({line.keys[1], Black, Move(2), 500, 9});
          Experience::end_game();
          continue;
        }
        store.save(file, false);
        if (round % 4 == 1) {
          char* argv[] = {const_cast<char*>("zelun"), const_cast<char*>("merge"), name.data(), source.data()};
          Experience::merge(4, argv);
        } else if (round % 4 == 2) {
          char* argv[] = {const_cast<char*>("zelun"), const_cast<char*>("defrag"), name.data()};
          Experience::defrag(3, argv);
        }
      }
    });
    // Waits from 0 to just under 40 ms, so the kill can fall in the initial load or in any later
    // step. The seed fixes the delays, not the step they hit.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
    ::kill(child, SIGKILL);
    // Shows that the child was still running and died of this signal, not of a crash. It also
    // makes sure the child is gone before the file is read.
    EXPECT_EQ(wait_child(child), 128 + SIGKILL);

    const Loaded loaded = load_file(file);
    ASSERT_TRUE(loaded.ok) << "attempt " << attempt;
    // Only the base records are required, as the child's own may be cut off before being saved.
    // The file is not rebuilt between attempts, so a loss in one would also show in later ones.
    for (const auto& m : expected) ASSERT_TRUE(loaded.moves.count(m)) << "attempt " << attempt;
  }
}

}  // namespace
