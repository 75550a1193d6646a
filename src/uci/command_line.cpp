/*
 * Answers the options that concern the program itself, looking at the first argument alone. A
 * recognised or refused option yields an exit status, which main returns at once, before any
 * engine set-up; an empty result lets start-up go on and leaves the arguments to the command loop.
 */
#include "uci/command_line.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "base/misc.h"

namespace {

// Differs from EXIT_FAILURE (1 on the usual platforms), which the loop returns for a command that
// failed.
constexpr int UsageError = 2;

constexpr const char* Usage =
    "Usage: zelun [COMMAND [ARGUMENTS...]]\n"
    "\n"
    "A chess engine for standard chess and Chess960 that speaks the Universal\n"
    "Chess Interface (UCI). A chess GUI starts it and drives it through standard\n"
    "input and output; started without arguments, it reads UCI commands there.\n"
    "\n"
    "Given a command, it runs that one command and exits:\n"
    "  bench [HASH] [THREADS] [LIMIT] [default|current|FILE] [LIMIT TYPE] [EVALUATION]\n"
    "                          search the benchmark positions, report nodes and speed\n"
    "  go perft DEPTH          count the move paths of the initial position to DEPTH\n"
    "  defrag FILE             rewrite an experience file without duplicates\n"
    "  merge TARGET FILE...    merge experience files into TARGET\n"
    "\n"
    "  -h, --help              show this help and exit\n"
    "  -v, --version           show the version and build and exit\n"
    "\n"
    "The manual page zelun(6) lists the UCI commands, the options and the files.\n";

}  // namespace

namespace UCI {

std::optional<int> answer_program_option(int argc, char* argv[]) {
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::cout << Usage << std::flush;
    return EXIT_SUCCESS;
  }
  if (first == "--version" || first == "-v") {
    std::cout << engine_info() << std::flush;
    return EXIT_SUCCESS;
  }
  // Tested after the known options, so it catches every other "--" word. A single dash, as in
  // "-x", passes through and the loop refuses it as an unknown command.
  if (first.starts_with("--")) {
    std::cerr << "zelun: unknown option " << first << " (zelun --help lists the options)" << std::endl;
    return UsageError;
  }
  return std::nullopt;
}

}  // namespace UCI
