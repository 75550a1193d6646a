#include <sys/stat.h>

#include "base/misc.h"

namespace Utility {

std::string myFolder;

void init(const char* programPath) {
  const std::string path = programPath ? programPath : "";
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos)
    myFolder = path.substr(0, slash);
}

std::string unquote(const std::string& s) {
  if (s.size() > 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

std::string map_path(const std::string& name) {
  if (!name.empty() && !myFolder.empty() && name.find('/') == std::string::npos)
    return myFolder + "/" + name;
  return name;
}

bool file_exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace Utility
