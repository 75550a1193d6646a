// The experience store: what earlier searches found, kept in a file of
// fixed-size records and loaded into per-position chains.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/types.h"

// One record of the experience file (24 bytes, little-endian on disk):
//   0  key      64 bit  position key adjusted for the fifty-move counter
//   8  move     32 bit  move found in that position
//  12  value    32 bit  its value, from the side to move's view
//  16  depth    32 bit  depth of the search that found it
//  20  padding   4 B    written as 00 FF 00 FF, ignored when read
struct ExpEntry {
  Key key;
  int32_t move;
  int32_t value;
  int32_t depth;
  uint8_t padding[4];

  ExpEntry() = default;
  ExpEntry(Key k, Move m, Value v, Depth d);
};
static_assert(sizeof(ExpEntry) == 24, "experience records are 24 bytes");

// A loaded record linked into its position's chain, which is kept best first
// (by value x depth) and holds each move once.
struct ExpEntryEx : ExpEntry {
  ExpEntryEx* next;
};
static_assert(sizeof(ExpEntryEx) == 32, "chained experience records are 32 bytes");

namespace Experience {

constexpr int RecordSize = 24;
constexpr int SignatureSize = 5;
constexpr char Signature[SignatureSize + 1] = "Zelun";
constexpr Depth MinSavedDepth = 4;  // shallower results are never written

// The identity hash: position keys are already uniformly distributed.
struct KeyHash {
  size_t operator()(Key k) const { return size_t(k); }
};

}  // namespace Experience

class ExperienceData {
 public:
  ExperienceData();
  ~ExperienceData();
  ExperienceData(const ExperienceData&) = delete;
  ExperienceData& operator=(const ExperienceData&) = delete;

  // Starts loading a file on a background thread; with wait, returns the result.
  bool load(const std::string& fileName, bool wait);
  // Appends the new entries (or, with all, rewrites the whole store) to a
  // file; false when writing failed (nothing to write is no failure).
  bool save(const std::string& fileName, bool all);
  // The same for the new entries, which are then also linked into the chains
  // as loading the file again would link them, so that searches see them
  // before the next load.
  bool save_and_link(const std::string& fileName);
  void clear();
  void clear_new_exp();

  void add_pv_experience(Key k, Move m, Value v, Depth d);
  void add_multipv_experience(Key k, Move m, Value v, Depth d);

  // Blocks until no load runs; returns whether the last load succeeded.
  bool await_loading();
  // The same, but gives up once stop is raised: true when no load runs any
  // more, false when one was still running as stop rose.
  bool await_loading(const std::atomic<bool>& stop);
  const ExpEntryEx* find(Key k) const;
  // The record of move m in position k (the first of its chain), or null.
  const ExpEntryEx* find(Key k, Move m) const;

  const std::string& file_name() const { return fileName; }
  bool load_result() const { return loadResult; }
  bool has_new_entries() const { return !newPvEntries.empty() || !newMultiPvEntries.empty(); }
  size_t position_count() const { return positions.size(); }
  const std::vector<std::unique_ptr<ExpEntry>>& new_pv_entries() const { return newPvEntries; }
  const std::vector<std::unique_ptr<ExpEntry>>& new_multipv_entries() const { return newMultiPvEntries; }

 private:
  bool _load(const std::string& fileName);
  bool _save(const std::string& fileName, bool all);
  bool append_new(const std::string& fileName, const std::string& path);
  bool rewrite_all(const std::string& fileName, const std::string& path);
  bool link_entry(ExpEntryEx* e);

  std::string fileName;
  std::vector<std::unique_ptr<ExpEntryEx[]>> blocks;
  std::unordered_map<Key, ExpEntryEx*, Experience::KeyHash> positions;
  std::vector<std::unique_ptr<ExpEntry>> newPvEntries;
  std::vector<std::unique_ptr<ExpEntry>> newMultiPvEntries;
  bool loading = false;
  std::atomic<bool> abortLoading{false};
  std::atomic<bool> loadResult{false};
  std::thread loaderThread;
  std::condition_variable loadDone;
  std::mutex loadMutex;
};

namespace Experience {

// The store, owned by this module: made by init (at start-up, when "Experience
// Enabled" or "Experience File" changes, and by the new-game reset when it has
// new entries) and destroyed by unload (at exit, or before init makes a new
// one); null while experience is off. Changed only between searches.
extern ExperienceData* currentExperience;
extern bool experienceEnabled;
// Set by learning on the main search thread and cleared by the command loop.
extern std::atomic<bool> learningPaused;

// Make the current store match the settings: switched off, another file, or
// a file whose last load failed lead to a new store.
void init(bool enabled, const std::string& fileName, bool readOnly);
// Save what is new (unless read-only), then destroy the current store.
void unload(bool readOnly);
// Append the new entries of the current store to its file unless read-only;
// when learning from results, they are linked into the store as well.
void save(bool readOnly);

// The experience options, typed. The option registry (uci/ucioption.cpp)
// owns the options and keeps these in step; the flags may change while a
// search runs, the file name only between searches. Defined with the store.
struct Settings {
  std::atomic<bool> enabled{false};
  std::string fileName;
  std::atomic<bool> readOnly{false};
  std::atomic<bool> book{false};          // "Experience Book"
  std::atomic<bool> bookBestMove{false};  // "Experience Book Best Move"
  std::atomic<int> bookMaxMoves{0};       // "Experience Book Max Moves"
  std::atomic<bool> learnFromResults{false};  // "Experience Learn From Results"
};
extern Settings settings;

// The same, with the settings above.
void init();
void unload();
void reload();
void save();

// While alive, the engine runs as if experience were switched off: searches
// neither read the store nor learn. The store and the learning state come
// back untouched afterwards. The benchmark runs this way so that its node
// count does not depend on what earlier runs learned.
class Suspension {
 public:
  Suspension() : held(currentExperience), paused(learningPaused) { currentExperience = nullptr; }
  ~Suspension() {
    currentExperience = held;
    learningPaused = paused;
  }
  Suspension(const Suspension&) = delete;
  Suspension& operator=(const Suspension&) = delete;

 private:
  ExperienceData* held;
  bool paused;
};

// Command-line maintenance: rewrite one file without duplicates
// (executable, "defrag", file), or merge files into the first one
// (executable, "merge", target, file1, ...). False when the command was
// malformed or a file could not be read or written.
bool defrag(int argc, char* argv[]);
bool merge(int argc, char* argv[]);

}  // namespace Experience
