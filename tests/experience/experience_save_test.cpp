// Writing the store back: appending new results, rewriting whole files with a
// backup, and keeping the stored file whole when anything goes wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/misc.h"
#include "experience/experience_test_support.h"

namespace {

using namespace knowledge_test;

// These tests fill an ExperienceData store, save it, and compare the file byte for byte with what
// exp_file builds. A save with "all" false appends the new entries, while one with "all" true
// rewrites the file through a ".tmp" file and keeps the old one as ".bak". Failures are forced
// with a file size limit, unusable paths and damaged files; the stored data must then survive, and
// the new entries must stay in the store for another try. The ExperienceControl tests go through
// Experience::init and save instead, which act on one process-wide store.
constexpr Key K1 = 0x1111222233334444ULL;
constexpr Key K2 = 0x5555666677778888ULL;
constexpr int E2E4 = 796, D2D4 = 731, G1F3 = 405;

// A file with many positions, large enough that a size limit below it still
// leaves room for the captured output of the test.
std::vector<Record> many_records() {
  // The keys differ, so nothing merges, and depth 10 is enough for each record to be written back.
  // The file comes to 5 + 1000 * 24 = 24005 bytes.
  std::vector<Record> records;
  for (int i = 0; i < 1000; ++i) records.push_back({K1 + Key(i) * 7919, E2E4, i, 10});
  return records;
}

// While alive, no file of this process may grow beyond the given size.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored
    // the write fails with an error, which is what the code under test has to handle.
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without special rights.
    rlimit limit = old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the signal handler returns, so no write can meet the limit while
  // the default action is in force.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Captured output goes to a file too and may have hit the limit; a failed std::cout would stay
    // silent for the tests that follow.
    std::cout.clear();
  }

 private:
  rlimit old;
  void (*oldHandler)(int);
};

class ExperienceSave : public ::testing::Test {
 protected:
  // The "true" makes the load finish before the call returns. Its result and output are dropped on
  // purpose, since several tests start from a missing or damaged file.
  void load(ExperienceData& store, const std::string& path) {
    output_of([&] { store.load(path, true); });
  }
  // Returns the lines printed by the save, which is how these tests tell success from failure.
  std::vector<std::string> save(ExperienceData& store, const std::string& path, bool all) {
    return output_of([&] { store.save(path, all); });
  }
  ScratchDir dir;
  const std::string file = dir.file("test.exp");
  // Must match the name the store itself gives to backups.
  const std::string backup = file + ".bak";
};

// Depth 3 is dropped and depth 4 is kept, so the first save writes two of the three entries, PV
// before MultiPV.
TEST_F(ExperienceSave, AppendsDeepEnoughNewEntriesAfterTheSignature) {
  ExperienceData store;
  load(store, file);  // missing: an empty store that still learns
  store.add_pv_experience(K1, Move(E2E4), 25, 12);
  store.add_pv_experience(K2, Move(D2D4), -7, 3);  // too shallow to keep
  store.add_multipv_experience(K1, Move(G1F3), 10, 4);
  EXPECT_EQ(save(store, file, false),
            std::vector<std::string>{"info string Saved 1 PV and 1 MultiPV entries to experience file: " + file});
  // The entry that was too shallow is gone from the new ones as well, so it is not tried again at
  // each save.
  EXPECT_FALSE(store.has_new_entries());
  const std::string bytes = read_file(file);
  EXPECT_EQ(bytes, exp_file({{K1, E2E4, 25, 12}, {K1, G1F3, 10, 4}}));
  // The signature takes 5 bytes, and the padding fills bytes 20 to 23 of the 24-byte record. The
  // explicit length 4 is needed because the text begins with a zero byte.
  EXPECT_EQ(bytes.substr(5 + 20, 4), std::string("\x00\xFF\x00\xFF", 4)) << "padding bytes";

  // The second save must add only this entry; writing the earlier ones again would fill the file
  // with duplicates.
  store.add_pv_experience(K2, Move(E2E4), 5, 8);
  save(store, file, false);
  EXPECT_EQ(read_file(file), exp_file({{K1, E2E4, 25, 12}, {K1, G1F3, 10, 4}, {K2, E2E4, 5, 8}}));
}

// Saving an empty store to a missing path must not leave behind a file holding just a signature.
TEST_F(ExperienceSave, NothingNewWritesNothing) {
  ExperienceData store;
  load(store, file);
  EXPECT_TRUE(save(store, file, false).empty());
  EXPECT_FALSE(Utility::file_exists(file));
}

// For K1, 40 at depth 10 replaces 30 at depth 8, and D2D4 with depth 3 is left out, so four
// records shrink to two. The older backup gives way to the file being replaced.
TEST_F(ExperienceSave, RewriteKeepsEachChainOnceAndBacksUpTheOldFile) {
  const std::string old = exp_file({{K1, E2E4, 30, 8}, {K1, E2E4, 40, 10}, {K1, D2D4, 5, 3}, {K2, G1F3, 7, 9}});
  write_file(file, old);
  write_file(backup, "an older backup");
  ExperienceData store;
  load(store, file);
  EXPECT_EQ(save(store, file, true),
            std::vector<std::string>{"info string Saved 2 position(s) and 2 moves to experience file: " + file});
  EXPECT_EQ(read_file(backup), old);
  auto records = records_of(read_file(file));
  // Sorting by key alone is enough, as each key has one record left.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
  EXPECT_EQ(records, (std::vector<Record>{{K1, E2E4, 40, 10}, {K2, G1F3, 7, 9}}));
  EXPECT_FALSE(Utility::file_exists(file + ".tmp"));
}

TEST_F(ExperienceSave, FailedAppendLeavesTheFileAsItWasAndKeepsTheEntries) {
  const auto records = many_records();
  const std::string old = exp_file(records);
  write_file(file, old);
  ExperienceData store;
  load(store, file);
  store.add_pv_experience(K2, Move(E2E4), 5, 8);
  std::vector<std::string> lines;
  {
    // The append needs 24 bytes but only 10 fit, so it breaks off inside the record. The partial
    // record has to be removed again, or the file size would no longer fit whole records and the
    // next load would reject it.
    FileSizeLimit limit(old.size() + 10);
    lines = save(store, file, false);
  }
  EXPECT_EQ(lines, std::vector<std::string>{"info string Failed to save new PV experience entry to experience file [" +
                                            file + "]"});
  EXPECT_EQ(read_file(file), old);
  EXPECT_TRUE(store.has_new_entries());
  save(store, file, false);  // room again: the kept entries arrive
  EXPECT_EQ(read_file(file), old + exp_record({K2, E2E4, 5, 8}));
}

TEST_F(ExperienceSave, FailedRewriteLeavesFileAndBackupUntouched) {
  const std::string old = exp_file(many_records());
  write_file(file, old);
  write_file(backup, "an older backup");
  ExperienceData store;
  load(store, file);
  store.add_multipv_experience(K2, Move(D2D4), 1, 20);
  std::vector<std::string> lines;
  {
    // Half of the old size is too little for the new ".tmp" file. The stored file is already
    // larger than the limit, but the limit only stops growth and leaves existing files as they
    // are.
    FileSizeLimit limit(old.size() / 2);
    lines = save(store, file, true);
  }
  ASSERT_EQ(lines.size(), 1u);
  // Only the start is compared, so the test does not depend on which kind of entry was being
  // written when the space ran out.
  EXPECT_TRUE(lines[0].starts_with("info string Failed to save new ")) << lines[0];
  EXPECT_EQ(read_file(file), old);
  EXPECT_EQ(read_file(backup), "an older backup");
  EXPECT_FALSE(Utility::file_exists(file + ".tmp"));
  EXPECT_TRUE(store.has_new_entries());
}

TEST_F(ExperienceSave, UnwritablePlacesAreReported) {
  const std::string pipe = dir.file("pipe.exp");
  // Opening a pipe for writing normally blocks until a reader comes, so the save has to refuse it
  // rather than hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& nowhere : {dir.file("missing-folder/test.exp"), dir.path, pipe}) {
    ExperienceData store;
    store.add_pv_experience(K1, Move(E2E4), 5, 8);
    EXPECT_EQ(save(store, nowhere, false),
              std::vector<std::string>{"info string Failed to open experience file [" + nowhere + "] for writing"});
    EXPECT_TRUE(store.has_new_entries());
  }
  // The same error must come from a full rewrite, which takes another path through the save than
  // the append above.
  const std::string nowhere = dir.file("missing-folder/test.exp");
  ExperienceData store;
  store.add_pv_experience(K1, Move(E2E4), 5, 8);
  EXPECT_EQ(save(store, nowhere, true),
            std::vector<std::string>{"info string Failed to open experience file [" + nowhere + "] for writing"});
}

TEST_F(ExperienceSave, DamagedFileIsSetAsideInsteadOfAppendedTo) {
  // The samples are a signature with one byte too many, a file shorter than the signature, and a
  // file of valid size whose signature differs in case. Each round replaces the backup of the
  // round before.
  for (const std::string& damaged : {std::string("Zelun!"), std::string("Zel"), "zelun" + exp_record({K1, 1, 2, 9})}) {
    write_file(file, damaged);
    ExperienceData store;
    load(store, file);
    store.add_pv_experience(K2, Move(E2E4), 5, 8);
    const auto lines = save(store, file, false);
    // The second line is the usual report of the save that follows the move.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "info string Experience file [" + file + "] is damaged: moved to " + backup +
                            ", starting a new file");
    EXPECT_EQ(read_file(backup), damaged);
    EXPECT_EQ(read_file(file), exp_file({{K2, E2E4, 5, 8}}));
    ExperienceData reloaded;
    EXPECT_TRUE(output_of([&] { EXPECT_TRUE(reloaded.load(file, true)); }).size() == 1);
  }
}

// The namespace entry points, which manage the one current store.
class ExperienceControl : public ExperienceSave {
 protected:
  // The current store and the enabled flag outlive a test, so they are reset for the next one.
  // This destructor runs before the members of the base class are destroyed, so the scratch folder
  // object still exists during the unload.
  ~ExperienceControl() override {
    output_of([] { Experience::unload(true); });
    Experience::experienceEnabled = true;
  }
  // Waits for the load inside the capture, so that its report is among the returned lines. With
  // "enabled" false there is no current store, hence the null check.
  std::vector<std::string> init(const std::string& name, bool readOnly = false, bool enabled = true) {
    return output_of([&] {
      Experience::init(enabled, name, readOnly);
      if (Experience::currentExperience) Experience::currentExperience->await_loading();
    });
  }
};

TEST_F(ExperienceControl, SameFileIsNotReloadedAnotherOneIsAfterSaving) {
  write_file(file, exp_file({{K1, E2E4, 30, 8}}));
  const std::string other = dir.file("other.exp");
  EXPECT_EQ(init(file).size(), 1u);
  // Kept to show that the second init leaves the very same store in place instead of building an
  // equal one.
  ExperienceData* first = Experience::currentExperience;
  EXPECT_TRUE(init(file).empty()) << "a loaded file is kept";
  EXPECT_EQ(Experience::currentExperience, first);

  Experience::currentExperience->add_pv_experience(K2, Move(D2D4), 3, 9);
  // The order matters: the unsaved entry must reach the old file before the store for the other
  // file takes over.
  const auto lines = init(other);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "info string Saved 1 PV and 0 MultiPV entries to experience file: " + file);
  EXPECT_EQ(lines[1], "info string Could not open experience file: " + other);
  EXPECT_EQ(read_file(file), exp_file({{K1, E2E4, 30, 8}, {K2, D2D4, 3, 9}}));
}

TEST_F(ExperienceControl, ReadonlyKeepsNewEntriesInMemory) {
  init(file);
  Experience::currentExperience->add_pv_experience(K1, Move(E2E4), 3, 9);
  // A read-only save must neither write nor forget: the entry stays new, and the ordinary save
  // below still finds it.
  EXPECT_TRUE(output_of([] { Experience::save(true); }).empty());
  EXPECT_TRUE(Experience::currentExperience->has_new_entries());
  EXPECT_FALSE(Utility::file_exists(file));
  output_of([] { Experience::save(false); });
  EXPECT_EQ(read_file(file), exp_file({{K1, E2E4, 3, 9}}));
}

TEST_F(ExperienceControl, SwitchingOffSavesAndDropsTheStore) {
  init(file);
  Experience::currentExperience->add_pv_experience(K1, Move(E2E4), 3, 9);
  // Turning the feature off must save first, because the entry exists only in the store that is
  // about to be dropped.
  init(file, false, false);
  EXPECT_EQ(Experience::currentExperience, nullptr);
  EXPECT_FALSE(Experience::experienceEnabled);
  EXPECT_EQ(read_file(file), exp_file({{K1, E2E4, 3, 9}}));
}

}  // namespace
