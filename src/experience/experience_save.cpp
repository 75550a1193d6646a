// Writing experience files. Every write happens under the folder lock, so
// engines sharing a file take turns, and in a way that a process killed at
// any moment leaves a file that still loads with every earlier record.
#include "base/misc.h"
#include "base/platform.h"
#include "base/print_line.h"
#include "experience/experience.h"
#include "experience/experience_file.h"
#include "experience/experience_path.h"

using Knowledge::print_line;
using namespace Experience;
using Platform::FileOffset;
using Platform::write_at;

namespace {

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
  const int in = Platform::open_file(from, Platform::ReadOnly);
  if (in < 0) return false;
  const int out = Platform::open_file(to, Platform::WriteOnly | Platform::Create | Platform::Truncate);
  bool ok = out >= 0;
  char buf[1 << 16];
  FileOffset offset = 0;
  for (long long n; ok && (n = Platform::read_some(in, buf, sizeof buf)) != 0; offset += n)
    ok = n > 0 && write_at(out, buf, size_t(n), offset);
  Platform::close_file(in);
  if (out >= 0 && !Platform::close_file(out)) ok = false;
  if (!ok) Platform::remove_file(to);
  return ok;
}

// The file as it was, kept under the backup name. A hard link costs nothing
// and leaves the file itself in place until its replacement is ready.
bool make_backup(const std::string& path, const std::string& backup) {
  return Platform::hard_link(path, backup) || copy_file(path, backup);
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
  int fd = Platform::open_file(path, Platform::ReadWrite | Platform::Create | Platform::NoWait);
  if (fd >= 0 && Platform::kind_of(fd) != Platform::FileKind::Regular) {
    Platform::close_file(fd);
    fd = -1;
  }
  if (fd < 0) {
    print_line("info string Failed to open experience file [" + f + "] for writing");
    return false;
  }

  FileOffset size = 0;
  if (file_state(fd, size) == FileState::Damaged) {
    // Appending to a file that fails to load would lose every later record
    // too: keep the damaged file aside and start a new one.
    Platform::close_file(fd);
    const std::string aside = path + ".bak";
    if (!Platform::rename_file(path, aside)) {
      print_line("info string Experience file [" + f + "] is damaged and could not be moved aside");
      return false;
    }
    print_line("info string Experience file [" + f + "] is damaged: moved to " + aside +
               ", starting a new file");
    fd = Platform::open_file(path, Platform::ReadWrite | Platform::Create | Platform::Truncate);
    if (fd < 0) {
      print_line("info string Failed to open experience file [" + f + "] for writing");
      return false;
    }
    size = 0;
  }

  struct Closer {
    int fd;
    ~Closer() { Platform::close_file(fd); }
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

  if (!Platform::resize_file(fd, size + FileOffset(pv.size() + multiPv.size()))) {
    print_line(pv.empty() ? multiPvFailed : pvFailed);
    return false;
  }
  if (!write_at(fd, pv.data(), pv.size(), size)) {
    Platform::resize_file(fd, size);
    print_line(pvFailed);
    return false;
  }
  if (!write_at(fd, multiPv.data(), multiPv.size(), size + FileOffset(pv.size()))) {
    Platform::resize_file(fd, size);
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
  const int fd = Platform::open_file(temp, Platform::WriteOnly | Platform::Create | Platform::Truncate);
  if (fd < 0) {
    print_line("info string Failed to open experience file [" + f + "] for writing");
    return false;
  }
  auto fail = [&](const std::string& message) {
    Platform::close_file(fd);
    Platform::remove_file(temp);
    print_line(message);
    return false;
  };

  if (!write_at(fd, Signature, SignatureSize, 0))
    return fail("info string Failed to write signature to experience file [" + f + "]");

  const std::string pvFailed = "info string Failed to save new PV experience entry to experience file [" + f + "]";
  FileOffset offset = SignatureSize;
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
      offset += FileOffset(buffer.size());
      buffer.clear();
    }
  }
  if (!ok || !write_at(fd, buffer.data(), buffer.size(), offset)) return fail(pvFailed);
  offset += FileOffset(buffer.size());

  size_t pvCount, multiPvCount;
  const std::string pv = encode_new(newPvEntries, pvCount);
  const std::string multiPv = encode_new(newMultiPvEntries, multiPvCount);
  if (!write_at(fd, pv.data(), pv.size(), offset)) return fail(pvFailed);
  offset += FileOffset(pv.size());
  if (!write_at(fd, multiPv.data(), multiPv.size(), offset) || !Platform::sync_file(fd))
    return fail("info string Failed to save new MultiPV experience entry to experience file [" + f + "]");
  if (!Platform::close_file(fd)) {
    Platform::remove_file(temp);
    print_line("info string Failed to save new MultiPV experience entry to experience file [" + f + "]");
    return false;
  }

  if (Utility::file_exists(path)) {
    const std::string backup = path + ".bak";
    if (Platform::path_exists(backup) && !Platform::remove_file(backup))
      print_line("info string Could not deleted existing backup file: " + backup);
    else if (!make_backup(path, backup))
      print_line("info string Could not create backup of current experience file");
  }
  if (!Platform::rename_file(temp, path)) {
    Platform::remove_file(temp);
    print_line("info string Failed to open experience file [" + f + "] for writing");
    return false;
  }

  clear_new_exp();
  print_line("info string Saved " + std::to_string(positionCount) + " position(s) and " +
             std::to_string(entryCount) + " moves to experience file: " + f);
  return true;
}
