// The debug log: the standard streams read and write through buffers that copy
// the dialogue into the log file, each whole line prefixed with its direction.
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/misc.h"

namespace {

// The log file and what both directions share: the mutex that keeps its lines
// whole, and whether a write to it has failed.
struct LogFile {
  std::ofstream file;
  std::string name;
  std::mutex mutex;
  // The first failed write stops the logging; the interface is told once,
  // on standard output after the next whole block of output.
  bool failed = false;
  bool failureUnreported = false;

  void check(bool written) {
    if (written || failed) return;
    failed = failureUnreported = true;
  }
};

class Tie : public std::streambuf {
 public:
  Tie(std::streambuf* underlying, LogFile& logFile, const char* linePrefix, bool isOutput)
      : buf(underlying), log(logFile), prefix(linePrefix), output(isOutput) {}

  std::streambuf* underlying() const { return buf; }

  // Writes a line still waiting for its newline, as the log closes.
  void finish() {
    std::lock_guard<std::mutex> lock(log.mutex);
    if (!pending.empty())
      write_line();
  }

 protected:
  int sync() override {
    {
      std::lock_guard<std::mutex> lock(log.mutex);
      if (!log.failed) log.check(log.file.rdbuf()->pubsync() == 0);
      // Output is flushed at the end of each block its writer prints whole,
      // so the report can follow it without splitting a line.
      if (output && log.failureUnreported && pending.empty()) {
        const std::string report = "info string Could not write debug log file " + log.name + ", logging stopped\n";
        buf->sputn(report.data(), std::streamsize(report.size()));
        log.failureUnreported = false;
      }
    }
    return buf->pubsync();
  }
  int overflow(int c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    return record(buf->sputc(traits_type::to_char_type(c)));
  }
  int underflow() override { return buf->sgetc(); }
  int uflow() override { return record(buf->sbumpc()); }

 private:
  // Input is read on the command thread while search threads print, so each
  // direction gathers its line and the log file receives whole lines only,
  // under the log's own mutex: a command typed during a search never lands
  // in the middle of an "info" line.
  int record(int c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return c;  // end of input or a failed write: nothing to record
    std::lock_guard<std::mutex> lock(log.mutex);
    pending.push_back(traits_type::to_char_type(c));
    if (pending.back() == '\n')
      write_line();
    return c;
  }
  void write_line() {
    std::streambuf* file = log.file.rdbuf();
    if (!log.failed)
      log.check(file->sputn(prefix, 3) == 3 &&
                file->sputn(pending.data(), std::streamsize(pending.size())) == std::streamsize(pending.size()));
    pending.clear();
  }

  std::streambuf* buf;
  LogFile& log;
  const char* prefix;
  const bool output;  // the standard output's side, which reports a failed write
  std::string pending;  // the current line, not yet in the log
};

// Opening a named pipe for writing waits for a reader, which would hang the
// command loop: the log goes to a regular file (made here when missing) or a
// device, never to a pipe or socket.
bool opens_without_blocking(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  const bool usable = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode));
  ::close(fd);
  return usable;
}

class DebugLog {
 public:
  DebugLog() : in(std::cin.rdbuf(), log, ">> ", false), out(std::cout.rdbuf(), log, "<< ", true) {}
  ~DebugLog() { start(""); }

  void start(const std::string& fileName) {
    if (!fileName.empty() && !log.file.is_open()) {
      if (opens_without_blocking(fileName)) log.file.open(fileName, std::ios::out | std::ios::trunc);
      if (!log.file.is_open()) {
        std::cerr << "Unable to open debug log file " << fileName << std::endl;
        // A search may have left the experience loader running.
        end_process(EXIT_FAILURE);
      }
      log.name = fileName;
      log.failed = log.failureUnreported = false;
      std::cin.rdbuf(&in);
      std::cout.rdbuf(&out);
    } else if (fileName.empty() && log.file.is_open()) {
      std::cout.rdbuf(out.underlying());
      std::cin.rdbuf(in.underlying());
      in.finish();
      out.finish();
      log.file.close();
    }
  }

 private:
  LogFile log;
  Tie in, out;
};

}  // namespace

void Logger::start(const std::string& fileName) {
  static DebugLog log;
  log.start(fileName);
}
