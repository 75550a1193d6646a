// The platform layer on Windows (built with MinGW-w64).
#if defined(_WIN32)

#include <atomic>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <new>
#include <string>
#include <process.h>
#include <sys/stat.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "base/platform.h"

namespace Platform {

namespace {

constexpr size_t HugePageSize = 2 * 1024 * 1024;
// VirtualAlloc places every block at a multiple of this.
constexpr size_t AllocationGranularity = 64 * 1024;

HANDLE os_handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

FileKind kind_from(const struct _stat64& st, FileOffset* size) {
  if ((st.st_mode & _S_IFMT) == _S_IFREG) {
    if (size) *size = FileOffset(st.st_size);
    return FileKind::Regular;
  }
  return (st.st_mode & _S_IFMT) == _S_IFCHR ? FileKind::Device : FileKind::Other;
}

size_t round_up(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

OVERLAPPED at_offset(FileOffset offset) {
  OVERLAPPED o{};
  o.Offset = DWORD(uint64_t(offset) & 0xFFFFFFFFu);
  o.OffsetHigh = DWORD(uint64_t(offset) >> 32);
  return o;
}

struct ThreadStart {
  void (*routine)(void*);
  void* arg;
};

unsigned __stdcall run_thread(void* start) {
  const ThreadStart s = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  s.routine(s.arg);
  return 0;
}

// Large pages need the "Lock pages in memory" right, which an account has
// only when an administrator grants it; it must then be switched on.
bool may_use_large_pages() {
  static const bool allowed = [] {
    if (GetLargePageMinimum() == 0) return false;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &tp.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
  }();
  return allowed;
}

}  // namespace

bool has_folder_part(const std::string& name) { return name.find_first_of("/\\:") != std::string::npos; }

bool is_absolute_path(const std::string& path) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2]);
}

std::string user_data_home() {
  const char* local = std::getenv("LOCALAPPDATA");
  return local && is_absolute_path(local) ? local : "";
}

// The module's own path: a program started through PATH has no folder in
// its first argument.
std::string executable_folder(const char* programPath) {
  char buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, DWORD(sizeof buffer));
  std::string path = n > 0 && n < sizeof buffer ? std::string(buffer, n) : programPath ? programPath : "";
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Windows has no named pipes in its file system, so no open waits: NoWait
// needs nothing.
int open_file(const std::string& path, unsigned flags) {
  int mode = flags & ReadWrite ? _O_RDWR : flags & WriteOnly ? _O_WRONLY : _O_RDONLY;
  if (flags & Create) mode |= _O_CREAT;
  if (flags & Truncate) mode |= _O_TRUNC;
  return _open(path.c_str(), mode | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool close_file(int fd) { return _close(fd) == 0; }

FileKind kind_of(const std::string& path, FileOffset* size) {
  struct _stat64 st;
  return _stat64(path.c_str(), &st) == 0 ? kind_from(st, size) : FileKind::Missing;
}

FileKind kind_of(int fd, FileOffset* size) {
  struct _stat64 st;
  return _fstat64(fd, &st) == 0 ? kind_from(st, size) : FileKind::Missing;
}

bool path_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool folder_writable(const std::string& folder) {
  // A folder's read-only flag means nothing here and its access rights sit in
  // its security descriptor: the sure test is to create a file in it.
  static std::atomic<unsigned> probes{0};
  const std::string probe = folder + "\\zelun-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(probes++) + ".tmp";
  const HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

long long read_some(int fd, void* data, size_t size) {
  return _read(fd, data, unsigned(size > size_t(INT_MAX) ? size_t(INT_MAX) : size));
}

long long read_at(int fd, void* data, size_t size, FileOffset offset) {
  OVERLAPPED o = at_offset(offset);
  DWORD got = 0;
  const DWORD want = DWORD(size > 0x40000000u ? 0x40000000u : size);
  if (!ReadFile(os_handle(fd), data, want, &got, &o)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

bool write_at(int fd, const void* data, size_t size, FileOffset offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED o = at_offset(offset);
    DWORD written = 0;
    const DWORD chunk = DWORD(size > 0x40000000u ? 0x40000000u : size);
    if (!WriteFile(os_handle(fd), p, chunk, &written, &o) || written == 0) return false;
    p += written;
    size -= written;
    offset += written;
  }
  return true;
}

bool resize_file(int fd, FileOffset size) { return _chsize_s(fd, size) == 0; }

bool sync_file(int fd) { return _commit(fd) == 0; }

bool remove_file(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool rename_file(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool hard_link(const std::string& existing, const std::string& newName) {
  return CreateHardLinkA(newName.c_str(), existing.c_str(), nullptr) != 0;
}

// A folder cannot be locked on Windows: the lock is a mutex named after the
// folder's full path, which every engine of this session shares.
long long lock_folder(const std::string& folder) {
  char full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(folder.c_str(), DWORD(sizeof full), full, nullptr);
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (n == 0 || n >= sizeof full || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  // File names are compared without case; a mutex name holds no '\'.
  uint64_t hash = 14695981039346656037ull;
  for (DWORD i = 0; i < n; ++i) {
    char c = full[i] == '\\' ? '/' : full[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '/' && i + 1 == n) break;
    hash = (hash ^ uint8_t(c)) * 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "Local\\Zelun folder lock %016llx", static_cast<unsigned long long>(hash));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (!mutex) return -1;
  // An engine that died holding the lock leaves it abandoned, and so free.
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return -1;
  }
  return static_cast<long long>(reinterpret_cast<intptr_t>(mutex));
}

void unlock_folder(long long lock) {
  if (lock < 0) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(static_cast<intptr_t>(lock));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

const void* map_file(int fd, size_t size) {
  HANDLE mapping = CreateFileMappingA(os_handle(fd), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return nullptr;
  const void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
  CloseHandle(mapping);  // the view keeps the mapping alive
  return data;
}

void unmap_file(const void* data, size_t /*size*/) {
  if (data) UnmapViewOfFile(data);
}

bool start_thread(ThreadHandle& handle, size_t stackSize, void (*routine)(void*), void* arg) {
  auto* start = new (std::nothrow) ThreadStart{routine, arg};
  if (!start) return false;
  const uintptr_t thread =
      _beginthreadex(nullptr, unsigned(stackSize), run_thread, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    delete start;
    return false;
  }
  handle.value = thread;
  return true;
}

void join_thread(ThreadHandle& handle) {
  HANDLE thread = reinterpret_cast<HANDLE>(handle.value);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  handle.value = 0;
}

void* aligned_alloc(size_t size, size_t alignment) { return _aligned_malloc(round_up(size, alignment), alignment); }

void aligned_free(void* block) { _aligned_free(block); }

// Large blocks come straight from VirtualAlloc, on large pages when allowed;
// small ones, and those needing more than its alignment, from the heap.
void* large_page_alloc(size_t size, size_t alignment) {
  if (size >= HugePageSize && alignment <= AllocationGranularity) {
    if (may_use_large_pages()) {
      const size_t rounded = round_up(size, GetLargePageMinimum());
      if (void* memory = VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE))
        return memory;
    }
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  }
  return aligned_alloc(size, alignment);
}

// A heap block never starts where its allocation does (the heap's own
// bookkeeping lies before it); a VirtualAlloc block always does.
void large_page_free(void* block) {
  if (!block) return;
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(block, &info, sizeof info) && info.AllocationBase == block)
    VirtualFree(block, 0, MEM_RELEASE);
  else
    _aligned_free(block);
}

uint64_t available_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  // A 64-bit process's address space is no tighter than the memory.
  return status.ullAvailPhys;
}

int64_t monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t calendar_seconds() { return int64_t(std::time(nullptr)); }

// Input stays in text mode, which drops the '\r' a Windows interface sends.
void init_console() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void exit_now(int status) { std::_Exit(status); }

}  // namespace Platform

#endif  // _WIN32
