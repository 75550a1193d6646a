#include "experience/experience.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>

#include "base/misc.h"
#include "base/platform.h"
#include "base/print_line.h"
#include "experience/experience_file.h"
#include "experience/experience_path.h"

using Knowledge::print_line;

namespace Experience {

ExperienceData* currentExperience = nullptr;
bool experienceEnabled = true;
std::atomic<bool> learningPaused{false};

}  // namespace Experience

using namespace Experience;

namespace {

constexpr size_t ReadChunkRecords = 1 << 14;
// How often a wait for the load that a stop may end looks at the stop flag.
constexpr std::chrono::milliseconds StopPollInterval{1};

// A chain is ordered by this figure. The product wraps like 32-bit
// arithmetic so that damaged records cannot overflow it.
int32_t chain_score(const ExpEntry& e) { return int32_t(int64_t(e.value) * e.depth); }

// A record that no search can have written (a damaged file, or a foreign
// one with the right signature) is kept out of the chains, so the search
// never takes an impossible score or depth for a hint.
bool plausible(const ExpEntry& e) {
  return e.depth >= 0 && e.depth <= MaxSearchPly && e.value >= -MateValue && e.value <= MateValue &&
         e.move >= 0 && e.move <= 0xFFFF;
}

std::string two_decimals(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

}  // namespace

ExpEntry::ExpEntry(Key k, Move m, Value v, Depth d)
    : key(k), move(m), value(v), depth(d), padding{0x00, 0xFF, 0x00, 0xFF} {}

ExperienceData::ExperienceData() { positions.max_load_factor(1.0f); }

ExperienceData::~ExperienceData() { clear(); }

bool ExperienceData::await_loading() {
  std::unique_lock<std::mutex> lock(loadMutex);
  loadDone.wait(lock, [this] { return !loading; });
  // The loader has done its work; only its exit remains. Waiters join it
  // one at a time, under the mutex.
  if (loaderThread.joinable()) loaderThread.join();
  return loadResult;
}

bool ExperienceData::await_loading(const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(loadMutex);
  while (loading) {
    if (stop) return false;
    loadDone.wait_for(lock, StopPollInterval);
  }
  if (loaderThread.joinable()) loaderThread.join();
  return true;
}

bool ExperienceData::load(const std::string& f, bool wait) {
  await_loading();
  fileName = f;
  loadResult = false;
  {
    std::lock_guard<std::mutex> lock(loadMutex);
    loading = true;
    loaderThread = std::thread([this, f] {
      const bool result = _load(f);
      loadResult = result;
      std::lock_guard<std::mutex> done(loadMutex);
      loading = false;
      // The command thread and the main search thread may both be waiting.
      loadDone.notify_all();
    });
  }
  return wait ? await_loading() : true;
}

bool ExperienceData::_load(const std::string& f) {
  // Messages name the file by the full path it was looked for under.
  const std::string path = Experience::file_path(f, false);
  // Not blocking on open: a named pipe must not hang the loader.
  long long size = 0;
  const int fd = Utility::open_regular_file(path, &size);
  if (fd < 0) {
    print_line("info string Could not open experience file: " + path);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { Platform::close_file(fd); }
  } closer{fd};

  if (size == 0) {
    print_line("info string The experience file [" + path + "] is empty");
    return false;
  }
  const long long expSize = size - SignatureSize;
  const long long n = expSize / RecordSize;
  if (expSize % RecordSize != 0) {
    print_line("info string Experience file [" + path + "] is corrupted. Size: " + std::to_string(size) +
               ", exp-size: " + std::to_string(expSize) + ", exp-count: " + std::to_string(n));
    return false;
  }

  char sig[SignatureSize];
  if (Platform::read_some(fd, sig, SignatureSize) != SignatureSize) {
    print_line("info string Failed to read " + std::to_string(SignatureSize) +
               " bytes for experience signature verification");
    return false;
  }
  if (std::memcmp(sig, Signature, SignatureSize) != 0) {
    print_line("info string Experience file [" + path + "] signature missmatch ");
    return false;
  }

  std::unique_ptr<ExpEntryEx[]> block(new (std::nothrow) ExpEntryEx[size_t(n)]);
  if (!block && n > 0) {
    print_line("info string Failed to allocate " + std::to_string(n * (long long)sizeof(ExpEntryEx)) +
               " bytes for stored experience data from file [" + path + "]");
    return false;
  }

  const size_t p0 = positions.size();
  positions.reserve(p0 + size_t(n));
  std::unique_ptr<unsigned char[]> chunk(new unsigned char[ReadChunkRecords * RecordSize]);
  long long duplicates = 0;
  long long i = 0;
  bool readFailed = false;
  while (i < n && !abortLoading && !readFailed) {
    const size_t want = size_t(std::min<long long>(n - i, ReadChunkRecords));
    size_t got = 0;
    while (got < want * RecordSize) {
      const long long r = Platform::read_some(fd, chunk.get() + got, want * RecordSize - got);
      if (r <= 0) break;
      got += size_t(r);
    }
    const size_t whole = got / RecordSize;
    for (size_t j = 0; j < whole && !abortLoading; ++j, ++i) {
      ExpEntryEx& e = block[size_t(i)];
      e.next = nullptr;
      decode_entry(chunk.get() + j * RecordSize, e);
      if (plausible(e) && !link_entry(&e)) ++duplicates;
    }
    if (whole < want && !abortLoading) {
      // The file shrank while it was read. Entries already linked stay
      // valid because the block is kept.
      readFailed = true;
      print_line("info string Failed to read " + std::to_string(RecordSize) + " bytes of experience entry " +
                 std::to_string(i + 1) + " of " + std::to_string(n));
    }
  }

  blocks.push_back(std::move(block));
  if (abortLoading || readFailed) return false;

  std::ostringstream msg;
  msg << "info string " << path;
  if (p0 == 0)
    msg << " -> Total moves: " << n << ". Total positions: " << positions.size()
        << ". Duplicate moves: " << duplicates
        << ". Fragmentation: " << two_decimals(n ? double(duplicates) * 100 / double(n) : 0.0) << "%";
  else
    msg << " -> Total new moves: " << n << ". Total new positions: " << positions.size() - p0
        << ". Duplicate moves: " << duplicates;
  print_line(msg.str());
  return true;
}

bool ExperienceData::link_entry(ExpEntryEx* e) {
  auto [it, inserted] = positions.try_emplace(e->key, e);
  if (inserted) return true;

  for (ExpEntryEx* x = it->second; x; x = x->next)
    if (x->move == e->move) {
      if (x->depth == e->depth)
        x->value = int32_t((int64_t(x->value) + e->value) / 2);
      else if (x->depth < e->depth) {
        x->value = e->value;
        x->depth = e->depth;
      }
      return false;
    }

  const int32_t s = chain_score(*e);
  ExpEntryEx** link = &it->second;
  while (*link && chain_score(**link) >= s) link = &(*link)->next;
  e->next = *link;
  *link = e;
  return true;
}

const ExpEntryEx* ExperienceData::find(Key k) const {
  const auto it = positions.find(k);
  return it == positions.end() ? nullptr : it->second;
}

const ExpEntryEx* ExperienceData::find(Key k, Move m) const {
  const ExpEntryEx* e = find(k);
  while (e && Move(e->move) != m) e = e->next;
  return e;
}

void ExperienceData::add_pv_experience(Key k, Move m, Value v, Depth d) {
  newPvEntries.push_back(std::make_unique<ExpEntry>(k, m, v, d));
}

void ExperienceData::add_multipv_experience(Key k, Move m, Value v, Depth d) {
  newMultiPvEntries.push_back(std::make_unique<ExpEntry>(k, m, v, d));
}

bool ExperienceData::save_and_link(const std::string& f) {
  await_loading();
  std::vector<ExpEntry> written;  // in the order the file receives them
  for (const auto* list : {&newPvEntries, &newMultiPvEntries})
    for (const auto& e : *list)
      if (e && e->depth >= MinSavedDepth) written.push_back(*e);
  if (!save(f, false)) return false;
  if (written.empty()) return true;

  // Without the memory the records are still saved, and seen after a load.
  std::unique_ptr<ExpEntryEx[]> block(new (std::nothrow) ExpEntryEx[written.size()]);
  if (!block) return true;
  for (size_t i = 0; i < written.size(); ++i) {
    ExpEntryEx& e = block[i];
    static_cast<ExpEntry&>(e) = written[i];
    e.next = nullptr;
    if (plausible(e)) link_entry(&e);
  }
  blocks.push_back(std::move(block));
  return true;
}

void ExperienceData::clear_new_exp() {
  newPvEntries.clear();
  newMultiPvEntries.clear();
}

void ExperienceData::clear() {
  abortLoading = true;
  await_loading();
  abortLoading = false;
  blocks.clear();
  positions.clear();
  clear_new_exp();
}

namespace Experience {

void init(bool enabled, const std::string& f, bool readOnly) {
  experienceEnabled = enabled;
  if (!enabled) {
    unload(readOnly);
    return;
  }
  if (currentExperience) {
    // Wait for a load in progress so that asking for the file being loaded
    // does not start it over.
    if (currentExperience->file_name() == f && currentExperience->await_loading()) return;
    unload(readOnly);
  }
  currentExperience = new ExperienceData();
  currentExperience->load(f, false);
}

void unload(bool readOnly) {
  save(readOnly);
  delete currentExperience;
  currentExperience = nullptr;
}

void save(bool readOnly) {
  if (!currentExperience || !currentExperience->has_new_entries() || readOnly) return;
  // Learning from results needs what the engine learns at once, not only
  // after the file is loaded again.
  if (settings.learnFromResults)
    currentExperience->save_and_link(currentExperience->file_name());
  else
    currentExperience->save(currentExperience->file_name(), false);
}

}  // namespace Experience
