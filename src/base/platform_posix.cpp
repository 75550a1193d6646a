// The platform layer on Linux and other POSIX systems.
#if !defined(_WIN32)

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/platform.h"

namespace Platform {

namespace {

constexpr mode_t NewFileMode = 0644;
// Both the alignment and the size unit of large blocks, so that whole huge pages can back them.
constexpr size_t HugePageSize = 2 * 1024 * 1024;

// The size is written for a regular file only; for other kinds the caller's variable keeps its old
// value.
FileKind kind_from(const struct stat& st, FileOffset* size) {
  if (S_ISREG(st.st_mode)) {
    if (size) *size = FileOffset(st.st_size);
    return FileKind::Regular;
  }
  return S_ISCHR(st.st_mode) ? FileKind::Device : FileKind::Other;
}

// With a unit of 4096, 4097 becomes 8192, while 4096 and 0 stay as they are.
size_t round_up(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

// A pthread routine takes a single pointer, so the function and its argument travel together in
// one heap block.
struct ThreadStart {
  void (*routine)(void*);
  void* arg;
};

void* run_thread(void* start) {
  // The new thread owns the block: it copies the contents and frees it before the routine runs,
  // which may take long.
  const ThreadStart s = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  s.routine(s.arg);
  return nullptr;
}

}  // namespace

bool has_folder_part(const std::string& name) { return name.find('/') != std::string::npos; }

bool is_absolute_path(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string user_data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && is_absolute_path(xdg)) return xdg;
  const char* home = std::getenv("HOME");
  // An unset, empty or relative XDG_DATA_HOME leads here; if HOME fails the same test the result
  // is empty.
  return home && is_absolute_path(home) ? std::string(home) + "/.local/share" : "";
}

std::string executable_folder(const char* programPath) {
  std::string path = programPath ? programPath : "";
#if defined(__linux__)
  // Started through PATH (a bare name): the folder the system found it in,
  // so that an installed engine finds its files beside itself, not in the
  // GUI's working directory.
  if (!path.empty() && path.find('/') == std::string::npos) {
    char found[4096];
    const ssize_t length = ::readlink("/proc/self/exe", found, sizeof found);
    // readlink adds no terminating null and cuts a long path silently. A result that fills the
    // buffer may be cut, so it is dropped and the bare name stays.
    if (length > 0 && size_t(length) < sizeof found) path.assign(found, size_t(length));
  }
#endif
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int open_file(const std::string& path, unsigned flags) {
  // ReadOnly is 0 and cannot be tested as a bit, so it is what remains when neither write flag is
  // set. ReadWrite wins if both are.
  int mode = flags & ReadWrite ? O_RDWR : flags & WriteOnly ? O_WRONLY : O_RDONLY;
  if (flags & Create) mode |= O_CREAT;
  if (flags & Truncate) mode |= O_TRUNC;
  if (flags & NoWait) mode |= O_NONBLOCK;
  return ::open(path.c_str(), mode | O_CLOEXEC, NewFileMode);
}

bool close_file(int fd) { return ::close(fd) == 0; }

// A failed stat for another reason, such as a folder that may not be searched, also counts as
// Missing.
FileKind kind_of(const std::string& path, FileOffset* size) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? kind_from(st, size) : FileKind::Missing;
}

FileKind kind_of(int fd, FileOffset* size) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? kind_from(st, size) : FileKind::Missing;
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool folder_writable(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

// Only an interrupted call is repeated; a short count is returned as it is, so a caller wanting
// all the bytes must loop.
long long read_some(int fd, void* data, size_t size) {
  ssize_t n;
  do n = ::read(fd, data, size);
  while (n < 0 && errno == EINTR);
  return n;
}

long long read_at(int fd, void* data, size_t size, FileOffset offset) {
  ssize_t n;
  do n = ::pread(fd, data, size, off_t(offset));
  while (n < 0 && errno == EINTR);
  return n;
}

bool write_at(int fd, const void* data, size_t size, FileOffset offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // pwrite may take only part of the data. If 6 of 10 bytes at offset 100 are written, the next
    // round writes 4 at offset 106.
    const ssize_t n = ::pwrite(fd, p, size, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without progress the loop would never end, so a zero count is treated as an error.
    if (n == 0) return false;
    p += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

bool resize_file(int fd, FileOffset size) { return ::ftruncate(fd, off_t(size)) == 0; }

bool sync_file(int fd) { return ::fsync(fd) == 0; }

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool rename_file(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool hard_link(const std::string& existing, const std::string& newName) {
  return ::link(existing.c_str(), newName.c_str()) == 0;
}

// The descriptor is itself the lock's handle. The kernel drops the lock when the descriptor is
// closed, so an engine that dies does not leave the folder locked.
long long lock_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0)
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
  return fd;
}

void unlock_folder(long long lock) {
  // Accepts the -1 of a failed lock_folder, so callers need not test for it.
  if (lock < 0) return;
  ::flock(int(lock), LOCK_UN);
  ::close(int(lock));
}

const void* map_file(int fd, size_t size) {
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  // mmap signals failure with MAP_FAILED, which is not null; a size of 0 fails this way too.
  if (data == MAP_FAILED) return nullptr;
  ::madvise(data, size, MADV_RANDOM);
  return data;
}

// The size must be the one given to map_file, or part of the mapping would stay.
void unmap_file(const void* data, size_t size) {
  if (data) ::munmap(const_cast<void*>(data), size);
}

bool start_thread(ThreadHandle& handle, size_t stackSize, void (*routine)(void*), void* arg) {
  auto* start = new (std::nothrow) ThreadStart{routine, arg};
  if (!start) return false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackSize);
  pthread_t thread;
  const int failed = pthread_create(&thread, &attr, run_thread, start);
  pthread_attr_destroy(&attr);
  // No thread took over the block, so it is freed here; after a success run_thread frees it, and
  // touching it here would be a race.
  if (failed) {
    delete start;
    return false;
  }
  // The handle keeps the pthread_t as an integer; a system where it does not fit is refused at
  // compile time.
  static_assert(sizeof(pthread_t) <= sizeof(handle.value));
  handle.value = uintptr_t(thread);
  return true;
}

// A started thread is joined once only, as its pthread_t is invalid afterwards.
void join_thread(ThreadHandle& handle) { pthread_join(pthread_t(handle.value), nullptr); }

// The size is rounded up because aligned_alloc may demand a multiple of the alignment: 100 bytes
// at 64 become 128.
void* aligned_alloc(size_t size, size_t alignment) { return std::aligned_alloc(alignment, round_up(size, alignment)); }

void aligned_free(void* block) { std::free(block); }

void* large_page_alloc(size_t size, size_t alignment) {
  if (size < HugePageSize) return aligned_alloc(size, alignment);
  // A request of 5 MiB becomes 6 MiB, three whole huge pages.
  const size_t rounded = round_up(size, HugePageSize);
  void* memory = std::aligned_alloc(HugePageSize, rounded);
#if defined(MADV_HUGEPAGE)
  // Only a hint: without huge pages the block works the same, only slower.
  if (memory) ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  return memory;
}

// Both paths of large_page_alloc end in std::aligned_alloc, so one free serves either.
void large_page_free(void* block) { std::free(block); }

uint64_t available_memory() {
  // The largest number means "unknown", and also lets std::min below take a group limit unchanged.
  uint64_t available = std::numeric_limits<uint64_t>::max();
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key, rest; meminfo >> key;) {
    if (key == "MemAvailable:") {
      uint64_t kb;
      // The file counts in units of 1024 bytes: 2048 there gives 2097152.
      if (meminfo >> kb) available = kb * 1024;
      break;
    }
    std::getline(meminfo, rest);
  }
  // A container's limit: the control group's ceiling less what it uses now
  // (the unified hierarchy names the group on the line "0::PATH").
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    if (!line.starts_with("0::")) continue;
    // Dropping the three characters "0::" turns "0::/a/b" into "/sys/fs/cgroup/a/b".
    const std::string dir = "/sys/fs/cgroup" + line.substr(3);
    uint64_t limit, used;
    // An unlimited group holds the word "max", which does not parse as a number, so the value
    // found so far stands. Use above the limit gives 0 instead of wrapping round to a huge number.
    if (std::ifstream(dir + "/memory.max") >> limit && std::ifstream(dir + "/memory.current") >> used)
      available = std::min(available, limit > used ? limit - used : 0);
  }
  return available;
}

int64_t monotonic_ms() {
  using namespace std::chrono;
  // The clock's starting point is arbitrary, so only differences between two readings mean
  // anything.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t calendar_seconds() { return int64_t(std::time(nullptr)); }

void init_console() {}

// _Exit need not flush C streams, so output that matters is flushed before the call.
void exit_now(int status) { std::_Exit(status); }

}  // namespace Platform

#endif  // !_WIN32
