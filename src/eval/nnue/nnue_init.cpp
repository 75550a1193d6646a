// Which network file the options ask for, where it is found, and the check
// before a search that it really is the one loaded.
#include <cstdlib>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "base/misc.h"
#include "base/platform.h"
#include "eval/dispatch.h"
#include "eval/evaluate.h"
#include "eval/nnue/embedded_network.h"
#include "eval/nnue/evaluate_nnue.h"

#ifndef ZELUN_NETWORK_HOST
#define ZELUN_NETWORK_HOST "https://zelun-ai.org"
#endif

namespace Eval::NNUE {

namespace {

// Reads the embedded bytes in place, without a copy.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer(const unsigned char* data, std::size_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }
};

// Reads a regular file through a descriptor opened without blocking, so that
// a named pipe (or any other file that is no network) cannot hang the loop.
class NetworkFileBuffer : public std::streambuf {
 public:
  explicit NetworkFileBuffer(const std::string& path) : fd(Utility::open_regular_file(path)) {}
  ~NetworkFileBuffer() override {
    if (fd >= 0) Platform::close_file(fd);
  }
  NetworkFileBuffer(const NetworkFileBuffer&) = delete;
  NetworkFileBuffer& operator=(const NetworkFileBuffer&) = delete;

  bool is_open() const { return fd >= 0; }

 protected:
  int_type underflow() override {
    const long long n = Platform::read_some(fd, chunk, sizeof chunk);
    if (n <= 0) return traits_type::eof();
    setg(chunk, chunk, chunk + n);
    return traits_type::to_int_type(chunk[0]);
  }

 private:
  int fd = -1;
  char chunk[1 << 16];
};

}  // namespace

Settings settings;

bool load_network(const std::string& name, const std::string& defaultName) {
  std::vector<std::string> paths{name};
  if (const std::string mapped = Utility::map_path(name); mapped != name) paths.push_back(mapped);
  for (const std::string& path : paths) {
    NetworkFileBuffer buffer(path);
    std::istream file(&buffer);
    if (buffer.is_open() && load_eval(name, file)) return true;
  }
  const auto embedded = embedded_network();
  if (name != defaultName || embedded.empty()) return false;
  MemoryBuffer buffer(embedded.data(), embedded.size());
  std::istream stream(&buffer);
  return load_eval(name, stream);
}

void init() {
  useNNUE = settings.useNetwork;
  if (!useNNUE) return;
  const std::string name = settings.evalFile;
  if (name == eval_file_loaded && is_loaded()) return;
  if (load_network(name, DefaultEvalFile)) eval_file_loaded = name;
}

void verify() {
  const std::string name = settings.evalFile;
  // A name that merely equals the "None" placeholder is no loaded network.
  if (useNNUE && (name != eval_file_loaded || !is_loaded())) {
    const std::string lines[] = {
        "If the UCI option \"Use NNUE\" is set to true, network evaluation parameters compatible with the engine must be available.",
        "The option is set to true, but the network file " + name + " was not loaded successfully.",
        "The UCI option EvalFile might need to specify the full path, including the directory name, to the network file.",
        "The default net can be downloaded from: " ZELUN_NETWORK_HOST "/api/nn/" + std::string(DefaultEvalFile),
        "The engine will be terminated now."};
    std::string text;
    for (const std::string& line : lines) text += "info string ERROR: " + line + "\n";
    // The command loop and the other threads are still running.
    end_process(EXIT_FAILURE, text);
  }
  if (useNNUE)
    sync_cout << "info string NNUE evaluation using " << name << " enabled" << sync_endl;
  else
    sync_cout << "info string classical evaluation enabled" << sync_endl;
}

}  // namespace Eval::NNUE
