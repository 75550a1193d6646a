// What every fuzz target shares: a scratch folder of its own, the engine's
// start-up, quiet output, and the input of the run in progress kept on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A property every input must keep: when it fails, the message names it and
// the run ends as a crash, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::Fuzz::failed(#condition, __FILE__, __LINE__))

namespace Fuzz {

[[noreturn]] void failed(const char* condition, const char* file, int line);

// The scratch folder of this process (made on first use under $TMPDIR,
// removed at exit); every file a target writes goes there.
const std::string& scratch();
// scratch() + "/" + name.
std::string scratch_path(const std::string& name);
// Removes every file and folder inside the scratch folder.
void clear_scratch();

// Writes the bytes to the file, replacing it; false when that failed.
bool write_file(const std::string& path, const uint8_t* data, size_t size);
bool write_file(const std::string& path, std::string_view text);

// Builds the process-wide tables the board, the evaluation and the
// tablebases need (once).
void init_tables();
// The whole engine as main() starts it, with the executable's folder in the
// scratch folder and learning off, so that nothing is written elsewhere.
void start_engine();

// Standard output goes nowhere unless ZELUN_FUZZ_VERBOSE is set: the text is
// still formatted, only not shown. Standard error, where fatal messages go,
// stays.
void quiet_output();

// Keeps the input of the run in progress in the file ZELUN_FUZZ_LAST_INPUT
// names, if any: the engine ends on fatal conditions with _Exit, past
// libFuzzer's own crash report, and that file then holds the input that did it.
void remember_input(const uint8_t* data, size_t size);

// The input cut into parts at each "\n", at most maxParts (the rest joins the last).
std::vector<std::string> split_lines(const uint8_t* data, size_t size, size_t maxParts);

}  // namespace Fuzz
