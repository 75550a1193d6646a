// The options of the program itself (--help, --version), answered before the
// engine starts; every other command line runs as an engine command.
#pragma once

#include <optional>

namespace UCI {

// The exit status when the first argument is an option of the program: 0
// after the usage or the version, 2 for an unknown "--" option (said on
// standard error). Nothing when the arguments are for the engine.
std::optional<int> answer_program_option(int argc, char* argv[]);

}  // namespace UCI
