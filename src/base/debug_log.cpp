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

class Tie : public std::streambuf {
 public:
  Tie(std::streambuf* underlying, std::streambuf* logBuffer, const char* linePrefix, std::mutex& logMutex)
      : buf(underlying), logBuf(logBuffer), prefix(linePrefix), mutex(logMutex) {}

  std::streambuf* underlying() const { return buf; }

  // Writes a line still waiting for its newline, as the log closes.
  void finish() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!pending.empty())
      write_line();
  }

 protected:
  int sync() override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      logBuf->pubsync();
    }
    return buf->pubsync();
  }
  int overflow(int c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    return log(buf->sputc(traits_type::to_char_type(c)));
  }
  int underflow() override { return buf->sgetc(); }
  int uflow() override { return log(buf->sbumpc()); }

 private:
  // Input is read on the command thread while search threads print, so each
  // direction gathers its line and the log file receives whole lines only,
  // under the log's own mutex: a command typed during a search never lands
  // in the middle of an "info" line.
  int log(int c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return c;  // end of input or a failed write: nothing to record
    std::lock_guard<std::mutex> lock(mutex);
    pending.push_back(traits_type::to_char_type(c));
    if (pending.back() == '\n')
      write_line();
    return c;
  }
  void write_line() {
    logBuf->sputn(prefix, 3);
    logBuf->sputn(pending.data(), std::streamsize(pending.size()));
    pending.clear();
  }

  std::streambuf* buf;
  std::streambuf* logBuf;
  const char* prefix;
  std::mutex& mutex;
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
  DebugLog() : in(std::cin.rdbuf(), file.rdbuf(), ">> ", mutex), out(std::cout.rdbuf(), file.rdbuf(), "<< ", mutex) {}
  ~DebugLog() { start(""); }

  void start(const std::string& fileName) {
    if (!fileName.empty() && !file.is_open()) {
      if (opens_without_blocking(fileName)) file.open(fileName, std::ios::out | std::ios::trunc);
      if (!file.is_open()) {
        std::cerr << "Unable to open debug log file " << fileName << std::endl;
        // A search may have left the experience loader running.
        end_process(EXIT_FAILURE);
      }
      std::cin.rdbuf(&in);
      std::cout.rdbuf(&out);
    } else if (fileName.empty() && file.is_open()) {
      std::cout.rdbuf(out.underlying());
      std::cin.rdbuf(in.underlying());
      in.finish();
      out.finish();
      file.close();
    }
  }

 private:
  std::ofstream file;
  std::mutex mutex;
  Tie in, out;
};

}  // namespace

void Logger::start(const std::string& fileName) {
  static DebugLog log;
  log.start(fileName);
}
