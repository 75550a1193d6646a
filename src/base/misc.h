// The ground floor: small services every subsystem leans on (identification
// and banner, the compiler report, the output lock, the debug log and the path
// helpers). It includes nothing of the engine above it.
#pragma once

#include <cstdint>
#include <iostream>
#include <string>

// Identification: "Zelun AI 1.50 ..." in the UCI form (with the "id author"
// line) or the console form (with the compiler report and the build date).
std::string engine_info(bool to_uci = false);
std::string compiler_info();
void show_logo();
// The start-up block of system information lines, ending with an empty line.
std::string system_banner();

namespace SysInfo {
std::string os_info();
std::string processor_brand();
// Bytes of memory the process can still take: what the system reports as
// available, within the limit of the process's control group; the largest
// number when the system does not say.
uint64_t available_memory();
}  // namespace SysInfo

// Writing LockOutput to a stream takes the process-wide output lock, writing
// UnlockOutput releases it; nothing is printed. Every line any thread prints
// goes between the two so lines never interleave:
//   sync_cout << "info depth " << d << sync_endl;
// The lock is not recursive: never nest a sync_cout inside another.
enum SyncCout { LockOutput, UnlockOutput };
std::ostream& operator<<(std::ostream& os, SyncCout request);

#define sync_cout std::cout << LockOutput
#define sync_endl std::endl << UnlockOutput

// Prints the last lines (whole lines, each with its newline), flushes the
// standard streams and the debug log behind them, and ends the process at
// once with the status, all under the output lock: nothing another thread
// prints comes between or after. Other threads may still be running, so no
// destructors run under them. The caller must not hold the output lock.
[[noreturn]] void end_process(int status, const std::string& lastLines = "");

// The debug log copies the whole dialogue into a file: lines read from the
// interface start with ">> ", lines the engine writes with "<< ".
namespace Logger {
// A non-empty name opens the log when none is open (a failure to open ends the
// process); an empty name closes an open log; anything else changes nothing.
// The first write that fails stops the logging, with one "info string" line.
void start(const std::string& fileName);
}  // namespace Logger

namespace Utility {
// Folder of the executable (everything before the last '/'), or empty; set
// once by init at start-up, then only read.
extern std::string myFolder;

void init(const char* programPath);
// The text without one pair of enclosing quotes (single or double).
std::string unquote(const std::string& s);
// A bare file name is placed in the executable's folder; paths stay as given.
std::string map_path(const std::string& name);
// True when a regular file exists at the path.
bool file_exists(const std::string& path);
// A descriptor for reading the regular file at the path, or -1, and its size
// in bytes when asked. The open does not block, so a named pipe given as a
// file cannot hang the caller.
int open_regular_file(const std::string& path, long long* size = nullptr);
// The whole content of the regular file at the path, opened as above; false
// when it cannot be opened or read.
bool read_regular_file(const std::string& path, std::string& content);
}  // namespace Utility
