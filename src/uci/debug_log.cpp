// The debug log: the standard streams read and write through buffers that copy
// every character into the log file, prefixing each line with its direction.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "uci/misc.h"
#include "uci/ucioption.h"

namespace {

class Tie : public std::streambuf {
 public:
  Tie(std::streambuf* underlying, std::streambuf* logBuffer, int& lastLogged, std::mutex& logMutex)
      : buf(underlying), logBuf(logBuffer), last(lastLogged), mutex(logMutex) {}

  std::streambuf* underlying() const { return buf; }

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
    return log(buf->sputc(traits_type::to_char_type(c)), "<< ");
  }
  int underflow() override { return buf->sgetc(); }
  int uflow() override { return log(buf->sbumpc(), ">> "); }

 private:
  // Input is read on the command thread while search threads print, so the
  // two directions meet in the log file only under the log's own mutex.
  int log(int c, const char* prefix) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return c;  // end of input or a failed write: nothing to record
    std::lock_guard<std::mutex> lock(mutex);
    if (last == '\n')
      logBuf->sputn(prefix, 3);
    last = logBuf->sputc(traits_type::to_char_type(c));
    return c;
  }

  std::streambuf* buf;
  std::streambuf* logBuf;
  int& last;
  std::mutex& mutex;
};

class DebugLog {
 public:
  DebugLog()
      : in(std::cin.rdbuf(), file.rdbuf(), lastLogged, mutex),
        out(std::cout.rdbuf(), file.rdbuf(), lastLogged, mutex) {}
  ~DebugLog() { start(""); }

  void start(const std::string& fileName) {
    if (!fileName.empty() && !file.is_open()) {
      file.open(fileName, std::ios::out | std::ios::trunc);
      if (!file.is_open()) {
        std::cerr << "Unable to open debug log file " << fileName << std::endl;
        std::exit(EXIT_FAILURE);
      }
      std::cin.rdbuf(&in);
      std::cout.rdbuf(&out);
    } else if (fileName.empty() && file.is_open()) {
      std::cout.rdbuf(out.underlying());
      std::cin.rdbuf(in.underlying());
      file.close();
    }
  }

 private:
  std::ofstream file;
  int lastLogged = '\n';
  std::mutex mutex;
  Tie in, out;
};

}  // namespace

void Logger::start(const std::string& fileName) {
  static DebugLog log;
  log.start(fileName);
}

void on_logger(const UCI::Option& option) { Logger::start(std::string(option)); }
