#include "base/misc.h"
#include "base/platform.h"

namespace Utility {

std::string myFolder;

void init(const char* programPath) { myFolder = Platform::executable_folder(programPath); }

std::string unquote(const std::string& s) {
  if (s.size() > 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

std::string map_path(const std::string& name) {
  if (!name.empty() && !myFolder.empty() && !Platform::has_folder_part(name))
    return myFolder + "/" + name;
  return name;
}

bool file_exists(const std::string& path) { return Platform::kind_of(path) == Platform::FileKind::Regular; }

int open_regular_file(const std::string& path, long long* size) {
  const int fd = Platform::open_file(path, Platform::ReadOnly | Platform::NoWait);
  Platform::FileOffset fileSize = 0;
  if (fd >= 0 && Platform::kind_of(fd, &fileSize) != Platform::FileKind::Regular) {
    Platform::close_file(fd);
    return -1;
  }
  if (fd >= 0 && size) *size = fileSize;
  return fd;
}

bool read_regular_file(const std::string& path, std::string& content) {
  const int fd = open_regular_file(path);
  if (fd < 0) return false;
  content.clear();
  char chunk[1 << 16];
  long long n;
  while ((n = Platform::read_some(fd, chunk, sizeof chunk)) > 0) content.append(chunk, size_t(n));
  Platform::close_file(fd);
  return n == 0;
}

}  // namespace Utility
