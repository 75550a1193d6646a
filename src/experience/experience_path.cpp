#include "experience/experience_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/misc.h"
#include "base/platform.h"

namespace {

constexpr const char* DataSubfolder = "zelun";

bool is_bare(const std::string& name) { return !name.empty() && !Platform::has_folder_part(name); }

std::string absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  const std::string relative = path.starts_with("./") ? path.substr(2) : path;
  std::error_code failed;
  const std::filesystem::path here = std::filesystem::current_path(failed);
  return failed ? path : (here / relative).string();
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// $XDG_DATA_HOME/zelun, else $HOME/.local/share/zelun; empty without a home.
// A relative XDG_DATA_HOME is ignored, as the convention asks.
std::string user_data_folder() {
  const std::string xdg = environment("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg + "/" + DataSubfolder;
  const std::string home = environment("HOME");
  if (home.empty() || home.front() != '/') return "";
  return home + "/.local/share/" + DataSubfolder;
}

}  // namespace

namespace Experience {

std::string file_path(const std::string& name, bool makeFolder) {
  const std::string beside = absolute(Utility::map_path(name));
  if (!is_bare(name) || Platform::folder_writable(Platform::folder_of(beside))) return beside;
  const std::string data = user_data_folder();
  if (data.empty()) return beside;
  // A folder that cannot be made shows in the write's own message.
  std::error_code ignored;
  if (makeFolder) std::filesystem::create_directories(data, ignored);
  return data + "/" + name;
}

}  // namespace Experience
