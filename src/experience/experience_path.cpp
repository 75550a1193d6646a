#include "experience/experience_path.h"

#include <filesystem>
#include <system_error>

#include "base/misc.h"
#include "base/platform.h"

namespace {

constexpr const char* DataSubfolder = "zelun";

bool is_bare(const std::string& name) { return !name.empty() && !Platform::has_folder_part(name); }

std::string absolute(const std::string& path) {
  if (path.empty() || Platform::is_absolute_path(path)) return path;
  const std::string relative = path.starts_with("./") ? path.substr(2) : path;
  std::error_code failed;
  const std::filesystem::path here = std::filesystem::current_path(failed);
  return failed ? path : (here / relative).string();
}

// The engine's own folder in the user's data folder; empty without one.
std::string user_data_folder() {
  const std::string home = Platform::user_data_home();
  return home.empty() ? "" : home + "/" + DataSubfolder;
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
