/*
 * Gives the fuzz targets their process-wide state and file handling. The scratch folder, the table
 * set-up, the silent output buffer and the saved input's descriptor sit in function-local statics,
 * made on first use and kept from one input to the next. The first path asked for creates the
 * folder; clear_scratch empties it but leaves it standing, and an exit handler deletes it.
 * start_engine runs init_tables itself, so a target needs only one of the two.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <streambuf>

#include "base/misc.h"
#include "book/polybook.h"
#include "core/bitboard.h"
#include "core/position.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/psqt.h"
#include "experience/experience.h"
#include "search/search.h"
#include "search/thread.h"
#include "syzygy/tbprobe.h"
#include "uci/uci.h"
#include "uci/ucioption.h"

namespace fs = std::filesystem;

namespace Fuzz {

namespace {

void remove_scratch() {
  std::error_code ec;
  fs::remove_all(scratch(), ec);
}

class NullBuffer : public std::streambuf {
 protected:
  // Returning anything but eof reports success, so the stream never enters a failed state; not_eof
  // covers a c that is itself eof.
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

void failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

const std::string& scratch() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelun-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  // Registered after folder is built: exit runs these in reverse order, so the handler still finds
  // the string alive.
  static const bool removedAtExit = std::atexit(remove_scratch) == 0;
  (void)removedAtExit;
  return folder;
}

std::string scratch_path(const std::string& name) { return scratch() + "/" + name; }

void clear_scratch() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch(), ec)) fs::remove_all(entry.path(), ec);
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  // write may take fewer bytes than asked, so the loop resumes at done; with size 0 it is skipped
  // and the file is left empty.
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // close comes first in the test so that the descriptor is released even after a failed write.
  return ::close(fd) == 0 && ok;
}

bool write_file(const std::string& path, std::string_view text) {
  return write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void init_tables() {
  static const bool done = [] {
    PSQT::init();
    Bitboards::init();
    Position::init();
    Bitbases::init();
    Endgames::init();
    return true;
  }();
  (void)done;
}

void start_engine() {
  // A bare file name (the experience file, for one) lands in the executable's folder.
  static std::string program = scratch_path("zelun");
  Utility::init(program.c_str());
  UCI::init(Options);
  Options["Experience Enabled"] = "false";
  init_tables();
  Experience::init();
  Threads.set(size_t(Options[UCI::OptionName::Threads]));
  polybook.init(std::string(Options[UCI::OptionName::BookFile]));
  polybook2.init(std::string(Options[UCI::OptionName::BookFile2]));
  UCI::new_game();
  Eval::NNUE::init();
}

void quiet_output() {
  if (std::getenv("ZELUN_FUZZ_VERBOSE")) return;
  static NullBuffer nothing;
  std::cout.rdbuf(&nothing);
}

void remember_input(const uint8_t* data, size_t size) {
  static const int fd = [] {
    const char* path = std::getenv("ZELUN_FUZZ_LAST_INPUT");
    return path && *path ? ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
  }();
  if (fd < 0) return;
  // The descriptor stays open across inputs, so a shorter input would otherwise keep the tail of a
  // longer one.
  if (::ftruncate(fd, 0) != 0) return;
  for (size_t done = 0; done < size;) {
    // pwrite takes its offset explicitly, so each input starts at byte 0 without a seek.
    const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
    if (n <= 0) return;
    done += size_t(n);
  }
}

std::vector<std::string> split_lines(const uint8_t* data, size_t size, size_t maxParts) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    // With maxParts 2, "a\nb\nc" gives "a" and "b\nc"; empty input still gives one empty part, so
    // parts[0] exists.
    if (data[i] == '\n' && parts.size() < maxParts) parts.emplace_back();
    else parts.back().push_back(char(data[i]));
  }
  return parts;
}

}  // namespace Fuzz
