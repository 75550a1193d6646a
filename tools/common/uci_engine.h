// A UCI engine child process driven through pipes: the one place where the
// developer tools start, watch and end other processes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class UciEngine {
 public:
  // How to start the program: arguments, a working folder (empty: this
  // process's own) and whether what it writes to its error output is dropped.
  struct Launch {
    std::string path;
    std::vector<std::string> args = {};
    std::string dir = {};
    bool dropErrors = false;
  };

  // Starts the program; running() tells whether that worked. A path without
  // a '/' is looked up on the PATH.
  explicit UciEngine(const std::string& path) : UciEngine(Launch{path}) {}
  explicit UciEngine(const Launch& launch) {
    // Close-on-exec pipes: engines started by other threads must not inherit
    // this engine's ends, or this one would never read end of input when the
    // tool dies, and would outlive it.
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC)) return;
    if (pipe2(fromChild, O_CLOEXEC)) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    if (launch.dropErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!launch.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.dir.c_str());
    std::vector<char*> argv = {const_cast<char*>(launch.path.c_str())};
    for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, launch.path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
    signal(SIGPIPE, SIG_IGN);  // a dead engine's pipe fails a write instead of ending the tool
  }

  // Asks the engine to quit and gives it QuitGraceMs to do so before ending it.
  ~UciEngine() {
    if (pid > 0) {
      send("quit");
      close(in);
      in = -1;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(QuitGraceMs);
      int status;
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
          kill();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
  }

  UciEngine(const UciEngine&) = delete;
  UciEngine& operator=(const UciEngine&) = delete;

  bool running() const { return pid > 0; }
  // Whether its output has ended: the process died, or closed it.
  bool closed() const { return outputClosed; }

  bool send(const std::string& line) {
    if (in < 0) return false;
    std::string s = line + "\n";
    return write(in, s.data(), s.size()) == ssize_t(s.size());
  }

  // Reads one line (without a trailing carriage return); false on end of
  // output (closed() then tells) or after timeoutMs without one.
  bool read_line(std::string& line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t nl = buffer.find('\n');
      if (nl != std::string::npos) {
        line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      if (outputClosed) return false;
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char chunk[4096];
      ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) {
        outputClosed = true;
        return false;
      }
      buffer.append(chunk, size_t(n));
    }
  }

  // Reads lines until one starts with prefix, within timeoutMs in all (an
  // engine that keeps talking without the answer still runs out of time);
  // every line read is passed to seen.
  template <typename F>
  bool wait_for(const std::string& prefix, int timeoutMs, F&& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0 || !read_line(line, left)) return false;
      seen(line);
      if (line.rfind(prefix, 0) == 0) return true;
    }
  }

  bool wait_for(const std::string& prefix, int timeoutMs) {
    return wait_for(prefix, timeoutMs, [](const std::string&) {});
  }

  // Ends the process at once (one that stopped answering or broke the rules
  // of the dialogue) and collects it.
  void kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    pid = -1;
  }

 private:
  static constexpr int QuitGraceMs = 2000;

  pid_t pid = -1;
  int in = -1, out = -1;
  bool outputClosed = false;
  std::string buffer;
};
