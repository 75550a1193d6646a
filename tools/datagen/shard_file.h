// A self-play data file and its game index, so that a run can be continued.
//
// Games are numbered from 0 for each seed and written in that order. Beside
// "NAME.bin" the generator keeps "NAME.games", one line per state of the data
// file: "NEXT RECORDS" says that the file held RECORDS records when game NEXT
// was the next one to write. The first line is written when the file is
// opened, each later one after a game's records have been flushed, so a line
// never claims records that are not in the file. On a new run the file is cut
// back to the last such line (dropping a partial record and the records of a
// game whose line was not written) and play goes on with game NEXT: nothing is
// lost that the index counts, and no game is written twice.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/training_data.h"

namespace Shards {

// A data file without an index (written by an older generator, or whose
// index was lost) goes on with games from this number, so that none of them
// repeats a game of the numbered sequence that may already be in the file.
constexpr uint64_t UnindexedFirstGame = uint64_t(1) << 32;

// The index beside a data file: "x.bin" -> "x.games", other names get ".games" appended.
inline std::string index_path(const std::string& dataFile) {
  const std::string ext = ".bin";
  const bool hasBin = dataFile.size() > ext.size() && dataFile.compare(dataFile.size() - ext.size(), ext.size(), ext) == 0;
  return (hasBin ? dataFile.substr(0, dataFile.size() - ext.size()) : dataFile) + ".games";
}

struct IndexLine {
  uint64_t nextGame;
  long long records;
};

// The index lines that parse and whose record counts never decrease; a torn
// last line is ignored.
inline std::vector<IndexLine> read_index(const std::string& indexFile) {
  std::vector<IndexLine> lines;
  std::ifstream in(indexFile);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ss(line);
    IndexLine l;
    std::string rest;
    if (!(ss >> l.nextGame >> l.records) || (ss >> rest) || l.records < 0) break;
    if (!lines.empty() && (l.records < lines.back().records || l.nextGame < lines.back().nextGame)) break;
    lines.push_back(l);
  }
  return lines;
}

inline long long whole_records(const std::string& dataFile) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(dataFile, ec);
  return ec ? 0 : (long long)(bytes / sizeof(Training::Record));
}

// One writer per data file: a second generator on the same file would go on
// from the same state and append the same numbered games again, interleaved
// with the first one's. The lock lasts as long as this object, and the system
// drops it when the process dies however it ends.
class WriterLock {
 public:
  explicit WriterLock(const std::string& dataFile) {
    fd_ = ::open(dataFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      busy_ = errno == EWOULDBLOCK;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  bool held() const { return fd_ >= 0; }
  bool busy() const { return busy_; }  // another process holds it

 private:
  int fd_ = -1;
  bool busy_ = false;
};

// Where a run on this data file starts.
struct Progress {
  long long records = 0;  // records kept in the file
  uint64_t nextGame = 0;  // the next game to play
  bool ok = true;         // false: the index claims more records than the file holds
};

// Brings a data file and its index to the last state the index vouches for,
// the index ending with the line of that state, and says where to go on. A
// complete file, or one that does not match its index, is left as it is.
inline Progress resume(const std::string& dataFile, long long target) {
  Progress p;
  const long long held = whole_records(dataFile);
  const std::string indexFile = index_path(dataFile);
  std::vector<IndexLine> lines = read_index(indexFile);
  while (!lines.empty() && lines.back().records > held) lines.pop_back();
  if (!lines.empty())
    p.records = lines.back().records, p.nextGame = lines.back().nextGame;
  else if (held > 0 && std::filesystem::exists(indexFile) && std::filesystem::file_size(indexFile) > 0)
    p.ok = false;
  else  // no index: keep every whole record
    p.records = held, p.nextGame = held > 0 ? UnindexedFirstGame : 0;
  if (!p.ok || p.records >= target) return p;

  if (std::filesystem::exists(dataFile))
    std::filesystem::resize_file(dataFile, uintmax_t(p.records) * sizeof(Training::Record));
  if (lines.empty()) lines.push_back({p.nextGame, p.records});
  std::ofstream index(indexFile, std::ios::trunc);
  for (const auto& l : lines) index << l.nextGame << ' ' << l.records << '\n';
  return p;
}

}  // namespace Shards
