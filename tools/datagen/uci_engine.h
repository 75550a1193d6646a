// A UCI engine child process driven through pipes, for the developer tools.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

class UciEngine {
 public:
  // Starts the program; running() tells whether that worked.
  explicit UciEngine(const std::string& path) {
    // Close-on-exec pipes: engines started by other threads must not inherit
    // this engine's ends, or this one would never read end of input when the
    // tool dies, and would outlive it.
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) || pipe2(fromChild, O_CLOEXEC)) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
    signal(SIGPIPE, SIG_IGN);
  }

  ~UciEngine() {
    if (pid > 0) {
      send("quit");
      close(in);
      int status;
      waitpid(pid, &status, 0);
    }
    close(out);
  }

  UciEngine(const UciEngine&) = delete;
  UciEngine& operator=(const UciEngine&) = delete;

  bool running() const { return pid > 0; }

  bool send(const std::string& line) {
    std::string s = line + "\n";
    return write(in, s.data(), s.size()) == ssize_t(s.size());
  }

  // Reads one line; false on end of output or after timeoutMs without one.
  bool read_line(std::string& line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t nl = buffer.find('\n');
      if (nl != std::string::npos) {
        line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return true;
      }
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char chunk[4096];
      ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, size_t(n));
    }
  }

  // Reads lines until one starts with prefix; every line read is passed to seen.
  template <typename F>
  bool wait_for(const std::string& prefix, int timeoutMs, F&& seen) {
    std::string line;
    while (read_line(line, timeoutMs)) {
      seen(line);
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  bool wait_for(const std::string& prefix, int timeoutMs) {
    return wait_for(prefix, timeoutMs, [](const std::string&) {});
  }

 private:
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string buffer;
};
