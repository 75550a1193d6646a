// Writing experience files. Every write happens under the folder lock, so
// engines sharing a file take turns, and in a way that a process killed at
// any moment leaves a file that still loads with every earlier record.
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/misc.h"
#include "base/print_line.h"
#include "experience/experience.h"
#include "experience/experience_file.h"
#include "experience/experience_path.h"

using Knowledge::print_line;
using namespace Experience;

namespace {

constexpr mode_t NewFileMode = 0644;
constexpr size_t WriteChunkBytes = 1 << 20;

// Encodes the entries of a list that are deep enough to keep.
std::string encode_new(const std::vector<std::unique_ptr<ExpEntry>>& list, size_t& count) {
  std::string bytes;
  count = 0;
  for (const auto& e : list)
    if (e && e->depth >= MinSavedDepth) {
      unsigned char rec[RecordSize];
      encode_entry(*e, rec);
      bytes.append(reinterpret_cast<const char*>(rec), RecordSize);
      ++count;
    }
  return bytes;
}

bool copy_file(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NewFileMode);
  bool ok = out >= 0;
  char buf[1 << 16];
  off_t offset = 0;
  for (ssize_t n; ok && (n = ::read(in, buf, sizeof buf)) != 0; offset += n)
    ok = n > 0 && write_at(out, buf, size_t(n), offset);
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// The file as it was, kept under the backup name. A hard link costs nothing
// and leaves the file itself in place until its replacement is ready.
bool make_backup(const std::string& path, const std::string& backup) {
  return ::link(path.c_str(), backup.c_str()) == 0 || copy_file(path, backup);
}

}  // namespace

bool ExperienceData::save(const std::string& f, bool all) {
  await_loading();
  if (!has_new_entries() && (!all || positions.empty())) return true;
  // Written under the full path, which every message then names.
  const std::string path = file_path(f, true);
  FolderLock lock(path);
  return _save(path, all);
}

bool ExperienceData::_save(const std::string& f, bool all) {
  return all ? rewrite_all(f, Utility::map_path(f)) : append_new(f, Utility::map_path(f));
}

// Appends the new entries. The file is first lengthened to its final size
// and the records are then written into place: a process killed half-way
// leaves zero-filled or partly written records, whose depth is below the
// saved minimum, so the file keeps a whole number of records and loads.
bool ExperienceData::append_new(const std::string& f, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, NewFileMode);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    print_line("info string Failed to open experience file [" + f + "] for writing");
    return false;
  }

  off_t size = 0;
  if (file_state(fd, size) == FileState::Damaged) {
    // Appending to a file that fails to load would lose every later record
    // too: keep the damaged file aside and start a new one.
    ::close(fd);
    const std::string aside = path + ".bak";
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      print_line("info string Experience file [" + f + "] is damaged and could not be moved aside");
      return false;
    }
    print_line("info string Experience file [" + f + "] is damaged: moved to " + aside +
               ", starting a new file");
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, NewFileMode);
    if (fd < 0) {
      print_line("info string Failed to open experience file [" + f + "] for writing");
      return false;
    }
    size = 0;
  }

  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  if (size == 0) {
    if (!write_at(fd, Signature, SignatureSize, 0)) {
      print_line("info string Failed to write signature to experience file [" + f + "]");
      return false;
    }
    size = SignatureSize;
  }

  size_t pvCount, multiPvCount;
  const std::string pv = encode_new(newPvEntries, pvCount);
  const std::string multiPv = encode_new(newMultiPvEntries, multiPvCount);
  const std::string pvFailed = "info string Failed to save new PV experience entry to experience file [" + f + "]";
  const std::string multiPvFailed =
      "info string Failed to save new MultiPV experience entry to experience file [" + f + "]";

  if (::ftruncate(fd, size + off_t(pv.size() + multiPv.size())) != 0) {
    print_line(pv.empty() ? multiPvFailed : pvFailed);
    return false;
  }
  if (!write_at(fd, pv.data(), pv.size(), size)) {
    [[maybe_unused]] const int undone = ::ftruncate(fd, size);
    print_line(pvFailed);
    return false;
  }
  if (!write_at(fd, multiPv.data(), multiPv.size(), size + off_t(pv.size()))) {
    [[maybe_unused]] const int undone = ::ftruncate(fd, size);
    print_line(multiPvFailed);
    return false;
  }

  clear_new_exp();
  print_line("info string Saved " + std::to_string(pvCount) + " PV and " + std::to_string(multiPvCount) +
             " MultiPV entries to experience file: " + f);
  return true;
}

// Writes the whole store into a new file beside the old one and puts it in
// place with one rename, after the old file has been kept as the backup. The
// file under its own name is complete at every moment.
bool ExperienceData::rewrite_all(const std::string& f, const std::string& path) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NewFileMode);
  if (fd < 0) {
    print_line("info string Failed to open experience file [" + f + "] for writing");
    return false;
  }
  auto fail = [&](const std::string& message) {
    ::close(fd);
    ::unlink(temp.c_str());
    print_line(message);
    return false;
  };

  if (!write_at(fd, Signature, SignatureSize, 0))
    return fail("info string Failed to write signature to experience file [" + f + "]");

  const std::string pvFailed = "info string Failed to save new PV experience entry to experience file [" + f + "]";
  off_t offset = SignatureSize;
  size_t positionCount = 0, entryCount = 0;
  std::string buffer;
  bool ok = true;
  for (const auto& [key, head] : positions) {
    ++positionCount;
    for (const ExpEntryEx* e = head; e; e = e->next)
      if (e->depth >= MinSavedDepth) {
        unsigned char rec[RecordSize];
        encode_entry(*e, rec);
        buffer.append(reinterpret_cast<const char*>(rec), RecordSize);
        ++entryCount;
      }
    if (buffer.size() >= WriteChunkBytes) {
      ok = ok && write_at(fd, buffer.data(), buffer.size(), offset);
      offset += off_t(buffer.size());
      buffer.clear();
    }
  }
  if (!ok || !write_at(fd, buffer.data(), buffer.size(), offset)) return fail(pvFailed);
  offset += off_t(buffer.size());

  size_t pvCount, multiPvCount;
  const std::string pv = encode_new(newPvEntries, pvCount);
  const std::string multiPv = encode_new(newMultiPvEntries, multiPvCount);
  if (!write_at(fd, pv.data(), pv.size(), offset)) return fail(pvFailed);
  offset += off_t(pv.size());
  if (!write_at(fd, multiPv.data(), multiPv.size(), offset) || ::fsync(fd) != 0)
    return fail("info string Failed to save new MultiPV experience entry to experience file [" + f + "]");
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    print_line("info string Failed to save new MultiPV experience entry to experience file [" + f + "]");
    return false;
  }

  if (Utility::file_exists(path)) {
    const std::string backup = path + ".bak";
    struct stat st;
    if (::lstat(backup.c_str(), &st) == 0 && std::remove(backup.c_str()) != 0)
      print_line("info string Could not deleted existing backup file: " + backup);
    else if (!make_backup(path, backup))
      print_line("info string Could not create backup of current experience file");
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    print_line("info string Failed to open experience file [" + f + "] for writing");
    return false;
  }

  clear_new_exp();
  print_line("info string Saved " + std::to_string(positionCount) + " position(s) and " +
             std::to_string(entryCount) + " moves to experience file: " + f);
  return true;
}
