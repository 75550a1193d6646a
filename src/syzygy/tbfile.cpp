// Finding tablebase files in the configured directories and mapping them.

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/misc.h"
#include "syzygy/tbtables.h"

namespace Tablebases {

std::string TBFile::Paths;

namespace {

constexpr char PathSeparator = ':';

// The first four bytes of every file, by type.
constexpr uint8_t Magic[2][4] = {{0x71, 0xE8, 0x23, 0x5D}, {0xD7, 0x66, 0x0C, 0xA5}};

// A readable regular file: a directory or a named pipe of that name is no
// table, and opening a pipe must not wait for a writer.
bool readable_file(const std::string& name) {
  const int fd = Utility::open_regular_file(name);
  if (fd == -1)
    return false;
  ::close(fd);
  return true;
}

}  // namespace

void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  // Search threads may still be running: leave without running destructors.
  std::_Exit(EXIT_FAILURE);
}

TBFile::TBFile(const std::string& name) {
  std::stringstream dirs(Paths);
  std::string dir;
  while (std::getline(dirs, dir, PathSeparator)) {
    fullName = dir + "/" + name;
    if (readable_file(fullName)) {
      found = true;
      return;
    }
  }
}

const uint8_t* TBFile::map(const uint8_t** base, uint64_t* length, TBType type) const {
  *base = nullptr;
  *length = 0;
  int fd = found ? Utility::open_regular_file(fullName) : -1;
  if (fd == -1)
    return nullptr;

  // A file the engine cannot map whole is a table it cannot use: it says so
  // and searches on without it, as with a damaged header.
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size % 64 != 16) {
    ::close(fd);
    sync_cout << "info string Corrupt tablebase file " << fullName << sync_endl;
    return nullptr;
  }

  void* mem = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mem == MAP_FAILED) {
    sync_cout << "info string Could not mmap() " << fullName << sync_endl;
    return nullptr;
  }
  ::madvise(mem, size_t(st.st_size), MADV_RANDOM);

  const uint8_t* data = static_cast<const uint8_t*>(mem);
  if (std::memcmp(data, Magic[type], 4) != 0) {
    std::cerr << "Corrupted table in file " << fullName << std::endl;
    unmap(data, uint64_t(st.st_size));
    return nullptr;
  }
  *base = data;
  *length = uint64_t(st.st_size);
  return data + 4;
}

void TBFile::unmap(const uint8_t* base, uint64_t length) {
  if (base)
    ::munmap(const_cast<uint8_t*>(base), size_t(length));
}

}  // namespace Tablebases
