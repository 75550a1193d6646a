#include "experience/experience_path.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/misc.h"

namespace {

constexpr const char* DataSubfolder = "zelun";
constexpr mode_t DataFolderMode = 0700;  // a user's data folders are private

bool is_bare(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  const std::string relative = path.starts_with("./") ? path.substr(2) : path;
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) + "/" + relative : path;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// $XDG_DATA_HOME/zelun, else ~/.local/share/zelun; empty when the user has no
// home. A relative XDG_DATA_HOME is ignored, as the convention asks.
std::string user_data_folder() {
  const std::string xdg = environment("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg + "/" + DataSubfolder;
  std::string home = environment("HOME");
  if (home.empty())
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) home = user->pw_dir;
  if (home.empty() || home.front() != '/') return "";
  return home + "/.local/share/" + DataSubfolder;
}

// Makes the folder and any missing folder above it.
void make_folders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), DataFolderMode) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

namespace Experience {

std::string file_path(const std::string& name, bool makeFolder) {
  const std::string beside = absolute(Utility::map_path(name));
  if (!is_bare(name) || ::access(folder_of(beside).c_str(), W_OK) == 0) return beside;
  const std::string data = user_data_folder();
  if (data.empty()) return beside;
  if (makeFolder) make_folders(data);
  return data + "/" + name;
}

}  // namespace Experience
