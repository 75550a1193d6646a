// Where an experience file lives. A bare name belongs in the executable's
// folder; when that folder cannot be written (an engine installed system-wide),
// it goes to the user's data folder instead, for reading and writing alike, so
// that what the engine learns is kept.
#pragma once

#include <string>

namespace Experience {

// The full path a file name leads to: a bare name in the executable's folder
// while that folder is writable, else in $XDG_DATA_HOME/zelun (or
// $HOME/.local/share/zelun); any other name as given, made absolute. With
// makeFolder, a user data folder that does not exist yet is made.
std::string file_path(const std::string& name, bool makeFolder);

}  // namespace Experience
