// What the engine asks of the operating system, behind one interface: file
// tests and opens, positional reads and writes, folder locks, read-only file
// mapping, threads with a set stack size, aligned and large-page memory, the
// clocks, the executable's folder and ending the process. platform_posix.cpp
// answers on Linux (and other POSIX systems), platform_windows.cpp on
// Windows; nothing else in the engine names a system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

// ---------------------------------------------------------------- paths

#if defined(_WIN32)
// A drive letter holds ':', so lists of folders are separated by ';'.
constexpr char PathListSeparator = ';';
constexpr const char* FolderSeparators = "/\\";
#else
constexpr char PathListSeparator = ':';
constexpr const char* FolderSeparators = "/";
#endif

// True when the name holds a folder part ("/" anywhere; on Windows also "\"
// or a drive letter's ':').
bool has_folder_part(const std::string& name);

// The folder a file's path names: "." for a bare name, "/" for a file at the
// root, else everything before the last folder separator.
inline std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of(FolderSeparators);
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// True when the path names its place from a file system's root ("/..."; on
// Windows also a drive's "C:\\..." or "C:/..." and a share's "\\\\...").
bool is_absolute_path(const std::string& path);

// The folder under which this user's programs keep their data, or empty:
// $XDG_DATA_HOME, else $HOME/.local/share (a relative value is ignored, as
// that convention asks); on Windows %LOCALAPPDATA%.
std::string user_data_home();

// The folder of the running executable, from the path it was started by
// (everything before the last folder separator; on Linux, for a bare name
// found through PATH, the folder the system started it from), or empty.
std::string executable_folder(const char* programPath);

// ---------------------------------------------------------------- files

// Descriptors are the C library's; every file is opened in binary mode and
// is not inherited by programs the engine might start.
using FileOffset = int64_t;

enum OpenFlags : unsigned {
  ReadOnly = 0,
  ReadWrite = 1u << 0,
  WriteOnly = 1u << 1,
  Create = 1u << 2,    // made when missing (readable and writable by its owner, readable by others)
  Truncate = 1u << 3,  // emptied when present
  // Returns at once where an open would wait (a named pipe without a
  // writer or reader, a device); a regular file opens as always.
  NoWait = 1u << 4,
};

enum class FileKind { Missing, Regular, Device, Other };

// A descriptor, or -1.
int open_file(const std::string& path, unsigned flags);
bool close_file(int fd);
// What is at the path (following links) / what a descriptor refers to, with
// a regular file's size when `size` is given.
FileKind kind_of(const std::string& path, FileOffset* size = nullptr);
FileKind kind_of(int fd, FileOffset* size = nullptr);
// True when anything, even a dangling link, is at the path.
bool path_exists(const std::string& path);
// Whether this process may create files in the folder (root may anywhere
// but on a read-only file system).
bool folder_writable(const std::string& folder);

// Reads up to `size` bytes at the file position: the count, 0 at the end,
// -1 on an error (an interrupted read is retried).
long long read_some(int fd, void* data, size_t size);
// Reads up to `size` bytes at the offset. Where the file position is left is
// the system's (Windows moves it, POSIX does not): a descriptor read this way
// is not read with read_some as well.
long long read_at(int fd, void* data, size_t size, FileOffset offset);
// Writes every byte at the offset; false on an error.
bool write_at(int fd, const void* data, size_t size, FileOffset offset);
bool resize_file(int fd, FileOffset size);
// Waits until the file's contents are on the disk.
bool sync_file(int fd);

bool remove_file(const std::string& path);
// Moves `from` to `to`, replacing a file there, in one step.
bool rename_file(const std::string& from, const std::string& to);
// A second name for an existing file; false where the system or the file
// system has none (the caller then copies).
bool hard_link(const std::string& existing, const std::string& newName);

// An exclusive lock on a folder, held until unlock_folder, that engines in
// other processes taking the same lock wait for. -1 when the folder cannot
// be opened.
long long lock_folder(const std::string& folder);
void unlock_folder(long long lock);

// The whole of an open regular file of `size` bytes, mapped read-only for
// random access; the descriptor may be closed afterwards. Null on failure.
const void* map_file(int fd, size_t size);
void unmap_file(const void* data, size_t size);

// ---------------------------------------------------------------- threads

// A system thread with a stack of its own size, for the deep recursion of
// the search (the standard library's threads do not let one choose).
struct ThreadHandle {
  uintptr_t value = 0;
};
// Starts routine(arg) on a new thread; false when the system cannot make one.
bool start_thread(ThreadHandle& handle, size_t stackSize, void (*routine)(void*), void* arg);
void join_thread(ThreadHandle& handle);

// ---------------------------------------------------------------- memory

// At least `size` bytes aligned to `alignment` (a power of two), or null;
// released by aligned_free.
void* aligned_alloc(size_t size, size_t alignment);
void aligned_free(void* block);

// The same for the large tables read at random during search (the
// transposition table, the network's weights): on large pages where the
// system and the account allow, otherwise on ordinary ones. Released by
// large_page_free.
void* large_page_alloc(size_t size, size_t alignment);
void large_page_free(void* block);

// Bytes of memory the process can still take: what the system reports as
// available, within the limit of the process's control group where there is
// one; the largest number when the system does not say.
uint64_t available_memory();

// ---------------------------------------------------------------- clocks

// Milliseconds of a clock that never goes back.
int64_t monotonic_ms();
// Seconds of the calendar clock.
int64_t calendar_seconds();

// ---------------------------------------------------------------- the process

// Sets up the standard streams: on Windows the output is binary, so lines
// end in "\n" alone as on Linux.
void init_console();
// Ends the process at once with the status: no destructors, no exit
// handlers (other threads may still be running).
[[noreturn]] void exit_now(int status);

}  // namespace Platform
