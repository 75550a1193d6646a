// Drives the real engine binary through pipes, for end-to-end tests.
//
//   EngineProcess engine;                       // starts ZELUN_BINARY
//   engine.send("uci");
//   auto lines = engine.read_until("uciok");    // every line up to and including "uciok"
//   auto board = engine.exchange("position startpos\nd");  // lines before "readyok"
//   ASSERT_TRUE(board);
//   engine.close_input();                       // end of input acts like "quit"
//   EXPECT_EQ(engine.wait_exit(), 0);
//
// Every read has a timeout so that a hanging engine fails the test instead of
// blocking it; the timeouts are generous because sanitizer builds are slow.
// The destructor kills and reaps an engine that is still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelun_test {

using namespace std::chrono_literals;

struct EngineOptions {
  std::vector<std::string> args;  // command-line arguments after the program name
  std::string workingDirectory;   // empty: the test's own working directory
  bool mergeStderr = false;       // read standard error through the same pipe as standard output
  std::string binary = ZELUN_BINARY;
};

class EngineProcess {
 public:
  static constexpr std::chrono::milliseconds DefaultTimeout = 60s;

  EngineProcess() : EngineProcess(EngineOptions{}) {}
  explicit EngineProcess(const EngineOptions& options);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Writes the text and a newline to the engine's standard input. Returns
  // false once the engine no longer reads (input closed or process gone).
  bool send(std::string_view line);
  // Writes raw bytes, unchanged (for malformed input such as NUL bytes).
  bool send_raw(std::string_view bytes);
  void close_input();

  // The next line of output without its newline; nothing on timeout or at
  // the end of output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = DefaultTimeout);
  // Reads until a line starts with the prefix and returns that line; every
  // line read on the way is appended to `seen` when given.
  std::optional<std::string> wait_for(std::string_view prefix,
                                      std::chrono::milliseconds timeout = DefaultTimeout,
                                      std::vector<std::string>* seen = nullptr);
  // Every line up to and including the first that starts with the prefix;
  // the lines read so far when it does not come in time.
  std::vector<std::string> read_until(std::string_view prefix,
                                      std::chrono::milliseconds timeout = DefaultTimeout);
  // Sends the command (one line, or several separated by newlines), then
  // "isready", and returns the lines printed before "readyok": the answer to
  // the command, or to the start-up when the command is empty. Nothing when
  // "readyok" does not come in time.
  std::optional<std::vector<std::string>> exchange(std::string_view command,
                                                   std::chrono::milliseconds timeout = DefaultTimeout);
  // All remaining output until the engine closes its standard output.
  std::vector<std::string> read_all(std::chrono::milliseconds timeout = DefaultTimeout);

  // Waits for the process to end: its exit status, 128 + the signal number
  // when a signal ended it, or nothing on timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = DefaultTimeout);

 private:
  // Waits up to the time given for output and appends what arrives to `pending`.
  void drain(int timeoutMs);

  pid_t pid = -1;
  int toEngine = -1;
  int fromEngine = -1;
  std::string pending;  // output read but not yet returned as lines
  bool outputClosed = false;
  std::optional<int> exitStatus;
};

// Runs the engine with the given input lines followed by the end of input and
// returns everything it printed, banner included.
std::vector<std::string> run_engine(const std::vector<std::string>& input,
                                    const EngineOptions& options = {});

// A fresh empty directory under the system's temporary folder.
std::string make_temp_dir();
void remove_tree(const std::string& path);

}  // namespace zelun_test
