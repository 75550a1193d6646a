// Command lines of the loop, run on a live engine: the input is up to eight
// lines, fed to UCI::loop as a GUI would type them, the search given a few
// milliseconds after each line before the next one arrives. Every input
// starts from the same engine: options at their start-up values (learning
// off), an empty scratch folder.
//
// Commands whose cost grows with their numbers are held to sizes that keep
// a run short (a larger one is dropped, not run): Hash up to 64 MB, Threads
// up to 4, bench at depth 2, 2,000 nodes, 2 ms, perft 2 or 100 ms clocks. The
// files the engine writes (debug log, experience file) are kept in the
// scratch folder: their names lose every '/' and go there; "." and ".." are
// dropped, as is an EvalFile other than the default: the engine ends, as it
// documents, on a debug log it cannot open and on a go or eval without a
// usable network (network files have a target of their own). "$DATA" stands
// for the shared test data folder, so that inputs can name its books and
// tablebases.
#include <cctype>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "eval/evaluate.h"
#include "experience/experience.h"
#include "fuzz_support.h"
#include "search/thread.h"
#include "uci/uci.h"
#include "uci/ucioption.h"

namespace {

constexpr size_t MaxLines = 8;
constexpr std::chrono::milliseconds SearchTime{10};  // after each line, at most
constexpr double MaxHashMB = 64, MaxThreads = 4;

std::vector<std::pair<std::string, std::string>> startValues;
std::string dataFolder;

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream is(line);
  std::vector<std::string> words;
  for (std::string w; is >> w;) words.push_back(w);
  return words;
}

// The leading number of a word, or 0 when it has none (the engine rejects those).
double number(const std::vector<std::string>& words, size_t i, double absent) {
  return i < words.size() ? std::strtod(words[i].c_str(), nullptr) : absent;
}

// The line as it is run, or nothing when it would be too costly.
bool prepare(std::string& line) {
  for (size_t at; (at = line.find("$DATA")) != std::string::npos;) line.replace(at, 5, dataFolder);
  const std::vector<std::string> w = words_of(line);
  if (w.empty()) return true;
  if (w[0] == "setoption") {
    size_t v = 2;
    std::string name;
    for (; v < w.size() && w[v] != "value"; ++v) name += (name.empty() ? "" : " ") + lower(w[v]);
    const double value = number(w, v + 1, 0);
    if ((name == "hash" && value > MaxHashMB) || (name == "threads" && value > MaxThreads)) return false;
    std::string text;
    for (size_t i = v + 1; i < w.size(); ++i) text += (text.empty() ? "" : " ") + w[i];
    if (name == "evalfile") return text == Eval::NNUE::DefaultEvalFile;
    if (name == "debug log file" || name == "experience file") {
      for (char& c : text)
        if (c == '/') c = '_';
      if (text == "." || text == "..") return false;
      if (name == "debug log file" && !text.empty()) text = Fuzz::scratch_path(text);
      line.resize(0);
      for (size_t i = 0; i <= v && i < w.size(); ++i) line += w[i] + " ";
      line += text;
    }
    return true;
  }
  if (w[0] == "bench") {
    if (number(w, 1, 16) > MaxHashMB || number(w, 2, 1) > MaxThreads) return false;
    const std::string type = w.size() > 5 ? w[5] : "depth";
    const double limit = number(w, 3, 13);
    const double cap = type == "nodes" ? 2000 : type == "wtime" || type == "btime" ? 100 : type == "eval" ? 1e300 : 2;
    return limit <= cap;
  }
  return true;
}

// Hands the loop one line at a time; before each line after the first, the
// running search gets up to SearchTime to finish.
class LineFeed : public std::streambuf {
 public:
  void reset(std::vector<std::string> input) {
    lines = std::move(input);
    next = 0;
    current.clear();
    setg(nullptr, nullptr, nullptr);
  }

 protected:
  int_type underflow() override {
    if (next == lines.size()) return traits_type::eof();
    if (next > 0) wait_for_search();
    current = lines[next++] + "\n";
    setg(current.data(), current.data(), current.data() + current.size());
    return traits_type::to_int_type(current[0]);
  }

 private:
  static void wait_for_search() {
    MainThread* mt = Threads.main();
    std::unique_lock<std::mutex> lock(mt->mutex);
    mt->wakeup.wait_for(lock, SearchTime, [mt] { return !mt->searching; });
  }

  std::vector<std::string> lines;
  size_t next = 0;
  std::string current;
};

LineFeed feed;

void restore_start_values() {
  for (const auto& [name, value] : startValues)
    if (std::string(Options[name]) != value) Options[name] = value;
}

void shut_down() {
  Threads.main()->wait_until_idle();
  Experience::unload();
  Threads.set(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quiet_output();
  Fuzz::start_engine();
  for (const auto& [name, option] : Options) startValues.emplace_back(name, std::string(option));
  const char* data = std::getenv("ZELUN_TEST_DATA");
  dataFolder = data && *data ? data : ZELUN_DEFAULT_TEST_DATA;
  std::atexit(shut_down);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::remember_input(data, size);
  restore_start_values();
  Fuzz::clear_scratch();

  std::vector<std::string> parts = Fuzz::split_lines(data, size, MaxLines + 1), lines;
  parts.resize(std::min(parts.size(), MaxLines));  // lines past the eighth are not sent
  for (std::string& line : parts)
    if (prepare(line)) lines.push_back(std::move(line));
  feed.reset(std::move(lines));
  std::cin.rdbuf(&feed);
  std::cin.clear();

  char program[] = "zelun";
  char* argv[] = {program, nullptr};
  UCI::loop(1, argv);
  Threads.main()->wait_until_idle();
  return 0;
}
