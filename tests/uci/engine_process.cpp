/*
 * Runs a program as a child process whose standard input and output are two pipes, and reads its
 * output line by line under deadlines. Bytes reach the buffer `pending` only through drain, which
 * sending, reading and waiting for the exit all share, so output that arrives during a send or an
 * exit wait is kept for later reads. read_line cuts lines off that buffer, and wait_for,
 * read_until, exchange and read_all are loops over it or wrappers around those loops. The free
 * functions at the end combine these calls and manage temporary folders.
 */
#include "uci/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace zelun_test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait for ever". Fractions are cut off,
// so 0.9 ms left already counts as expired.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

// Resetting to -1 lets close_input and the destructor both run; a second close could otherwise hit
// a descriptor number reused in the meantime.
void close_fd(int& fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

}  // namespace

EngineProcess::EngineProcess(const EngineOptions& options) {
  // A write to an engine that has already gone must fail, not kill the test.
  signal(SIGPIPE, SIG_IGN);

  // The destructor does not run when the constructor throws.
  const auto fail = [this](const char* what) {
    if (!scratch.empty())
      remove_tree(scratch);
    throw std::runtime_error(what);
  };

  std::string program = options.binary;
  std::string workDir = options.workingDirectory;
  if (program.empty() || workDir.empty()) {
    scratch = make_temp_dir();
    if (program.empty()) {
      // The engine takes its own folder from the path it was started by.
      program = scratch + "/zelun";
      if (symlink(ZELUN_BINARY, program.c_str()) != 0)
        fail("cannot link the engine into its scratch folder");
    }
    if (workDir.empty())
      workDir = scratch;
  }

  int in[2], out[2];
  // Close-on-exec keeps these ends out of other engines: a stray copy of a write end would stop
  // its reader from ever seeing the end of input. The copies dup2 makes lack the flag, so the
  // child's standard streams survive execv.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
    fail("cannot create pipes for the engine");

  // Built before the fork, since the child must not allocate. argv points into these strings, so
  // they must not change afterwards.
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : argStrings)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* dir = workDir.c_str();

  pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]})
      close(fd);
    fail("cannot start the engine");
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    if (options.mergeStderr)
      dup2(out[1], STDERR_FILENO);
    if (chdir(dir) != 0)
      _exit(126);
    if (options.addressSpaceLimit) {
      const rlimit limit{rlim_t(options.addressSpaceLimit), rlim_t(options.addressSpaceLimit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    // wait_exit shows a failed start as 127, and a folder or memory limit that could not be set as
    // 126.
    _exit(127);
  }

  // While the parent held a write end of the output pipe, drain would never see the end of output.
  close(in[0]);
  close(out[1]);
  toEngine = in[1];
  fromEngine = out[0];
  // With a full pipe, write now fails with EAGAIN instead of blocking, which gives send_raw its
  // chance to drain.
  fcntl(toEngine, F_SETFL, O_NONBLOCK);
  if (options.classical)
    send(ClassicalEvaluation);
}

EngineProcess::~EngineProcess() {
  close_fd(toEngine);
  close_fd(fromEngine);
  // After wait_exit has reaped the child, its pid may belong to another process, so it must not be
  // signalled.
  if (pid > 0 && !exitStatus) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (!scratch.empty())
    remove_tree(scratch);
}

bool EngineProcess::send(std::string_view line) { return send_raw(std::string(line) + "\n"); }

// One deadline covers the whole text, however many partial writes it takes: if 65536 of 100000
// bytes go through, the next write offers the other 34464.
bool EngineProcess::send_raw(std::string_view bytes) {
  const auto deadline = Clock::now() + DefaultTimeout;
  while (!bytes.empty() && toEngine >= 0) {
    const ssize_t n = write(toEngine, bytes.data(), bytes.size());
    if (n > 0)
      bytes.remove_prefix(size_t(n));
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    else if (remaining_ms(deadline) == 0)
      return false;
    else
      // The pipe is full: keep draining the engine's output so that it can
      // go on reading instead of blocking on its own writes.
      drain(10);
  }
  return bytes.empty();
}

void EngineProcess::drain(int timeoutMs) {
  // Sleeping keeps wait_exit from spinning, as poll returns at once on a pipe whose writer has
  // gone.
  if (outputClosed) {
    usleep(useconds_t(timeoutMs) * 1000);
    return;
  }
  pollfd fd{fromEngine, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0)
    return;
  char buffer[65536];
  const ssize_t got = read(fromEngine, buffer, sizeof buffer);
  if (got > 0)
    pending.append(buffer, size_t(got));
  else if (got == 0 || errno != EINTR)
    outputClosed = true;
}

void EngineProcess::close_input() { close_fd(toEngine); }

// Lines already buffered are returned even with a zero timeout. On timeout an unfinished line
// stays in `pending` for the next call.
std::optional<std::string> EngineProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto newline = pending.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      return line;
    }
    // Text after the last newline still counts as a final line.
    if (outputClosed) {
      if (pending.empty())
        return std::nullopt;
      std::string last;
      last.swap(pending);
      return last;
    }
    if (remaining_ms(deadline) == 0)
      return std::nullopt;
    drain(remaining_ms(deadline));
  }
}

std::optional<std::string> EngineProcess::wait_for(std::string_view prefix, std::chrono::milliseconds timeout,
                                                   std::vector<std::string>* seen) {
  const auto deadline = Clock::now() + timeout;
  // The deadline is shared by all lines, so an engine that keeps printing cannot extend the wait.
  while (auto line = read_line(std::chrono::milliseconds(remaining_ms(deadline)))) {
    if (seen)
      seen->push_back(*line);
    if (line->starts_with(prefix))
      return line;
  }
  return std::nullopt;
}

std::vector<std::string> EngineProcess::read_until(std::string_view prefix, std::chrono::milliseconds timeout) {
  std::vector<std::string> lines;
  wait_for(prefix, timeout, &lines);
  return lines;
}

std::optional<std::vector<std::string>> EngineProcess::exchange(std::string_view command,
                                                                std::chrono::milliseconds timeout) {
  if ((!command.empty() && !send(command)) || !send("isready"))
    return std::nullopt;
  std::vector<std::string> lines;
  if (!wait_for("readyok", timeout, &lines))
    return std::nullopt;
  // wait_for also records the line it matched, so the last entry is "readyok" itself.
  lines.pop_back();
  return lines;
}

std::vector<std::string> EngineProcess::read_all(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<std::string> lines;
  while (auto line = read_line(std::chrono::milliseconds(remaining_ms(deadline))))
    lines.push_back(*line);
  return lines;
}

std::optional<int> EngineProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The status is kept because a child can be reaped only once; later calls return it directly. An
  // engine ended by SIGKILL (9) gives 137.
  while (!exitStatus) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid)
      exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else if (remaining_ms(deadline) == 0)
      return std::nullopt;
    else
      drain(10);  // keeps the engine's output flowing while it shuts down
  }
  return exitStatus;
}

std::vector<std::string> run_engine(const std::vector<std::string>& input, const EngineOptions& options) {
  EngineProcess engine(options);
  for (const auto& line : input)
    engine.send(line);
  // Closing the input first lets the engine finish; otherwise read_all could wait out its full
  // timeout.
  engine.close_input();
  auto lines = engine.read_all();
  engine.wait_exit();
  return lines;
}

// Output left unread before the call is returned too, and a leftover "bestmove" would end the
// reading early.
std::vector<std::string> go(EngineProcess& engine, std::string_view limits) {
  engine.send("go " + std::string(limits));
  return engine.read_until("bestmove");
}

std::string best_move(const std::vector<std::string>& lines) {
  if (lines.empty() || !lines.back().starts_with("bestmove "))
    return "";
  // "bestmove " is 9 characters long: "bestmove e2e4 ponder e7e5" gives "e2e4". Without a second
  // space the whole rest is the move.
  const std::string rest = lines.back().substr(9);
  return rest.substr(0, rest.find(' '));
}

std::string make_temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelun-test-XXXXXX";
  // mkdtemp writes the final name over the X's in place.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a temporary directory");
  return pattern;
}

void remove_tree(const std::string& path) {
  // File system errors are dropped rather than thrown, since the destructor calls this.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace zelun_test
