/*
 * Places bare file names in the program's folder and reads regular files whole. init stores the
 * folder that map_path uses, so it must run first; until then names come back unchanged.
 */
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

int open_regular_file(const std::string& path, long long* size) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here. The type test
  // runs on the open descriptor, so it describes the very file that will be read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  if (fd >= 0 && size) *size = st.st_size;
  return fd;
}

bool read_regular_file(const std::string& path, std::string& content) {
  const int fd = open_regular_file(path);
  if (fd < 0) return false;
  content.clear();
  char chunk[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) != 0) {
    // An interrupted read is retried; any other error returns false and may leave content partly
    // filled.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    content.append(chunk, size_t(n));
  }
  ::close(fd);
  return n == 0;
}

}  // namespace Utility
