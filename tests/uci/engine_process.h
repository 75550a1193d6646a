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
//
// Each engine runs from a scratch folder of its own, removed with the
// EngineProcess: it is started through a link placed there and works there,
// so the experience file ("Zelun.exp"), books and logs given by bare names
// land in that folder, never in the build folder, and no engine reads what an
// earlier test's engine learnt. Its options keep their defaults.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelun_test {

using namespace std::chrono_literals;

// Sent first by engines that must search without a network file: with the
// classical evaluation a search behaves the same whether or not the build
// embeds a network.
inline constexpr std::string_view ClassicalEvaluation = "setoption name Use NNUE value false";

struct EngineOptions {
  std::vector<std::string> args;  // command-line arguments after the program name
  std::string workingDirectory;   // empty: the engine's scratch folder
  bool mergeStderr = false;       // read standard error through the same pipe as standard output
  bool classical = false;         // send ClassicalEvaluation before anything else
  // Empty: the engine under test, linked into the scratch folder. A test that
  // names its own program controls the engine's folder itself.
  std::string binary;
  // Bytes of address space the engine may take (0: no limit), to see it meet
  // a machine that cannot give what it is asked for.
  uint64_t addressSpaceLimit = 0;
};

// The options of an engine that searches with the classical evaluation.
inline EngineOptions classical_options() {
  EngineOptions options;
  options.classical = true;
  return options;
}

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

  // The engine's scratch folder (its own folder and working directory unless
  // the options named others); empty when it has none.
  const std::string& folder() const { return scratch; }

 private:
  // Waits up to the time given for output and appends what arrives to `pending`.
  void drain(int timeoutMs);

  pid_t pid = -1;
  int toEngine = -1;
  int fromEngine = -1;
  std::string pending;  // output read but not yet returned as lines
  bool outputClosed = false;
  std::optional<int> exitStatus;
  std::string scratch;
};

// Runs the engine with the given input lines followed by the end of input and
// returns everything it printed, banner included.
std::vector<std::string> run_engine(const std::vector<std::string>& input,
                                    const EngineOptions& options = {});

// Sends "go" with the limits and returns the lines up to and including its
// "bestmove" (the lines read so far when none comes in time).
std::vector<std::string> go(EngineProcess& engine, std::string_view limits);
// The move named by the "bestmove" line that closes the lines; empty when
// they do not end with one.
std::string best_move(const std::vector<std::string>& lines);

// A fresh empty directory under the system's temporary folder.
std::string make_temp_dir();
void remove_tree(const std::string& path);

}  // namespace zelun_test
