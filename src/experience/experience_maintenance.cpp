// Rewriting experience files from a merged store of their own: duplicates
// and superseded records go, shallow records are dropped.
#include <string>
#include <vector>

#include "base/misc.h"
#include "base/platform.h"
#include "base/print_line.h"
#include "experience/experience.h"
#include "experience/experience_file.h"
#include "experience/experience_path.h"

using Knowledge::print_line;

namespace Experience {

bool defrag(int argc, char* argv[]) {
  if (argc != 3) {
    print_line("info string Error : Incorrect defrag command");
    print_line("info string Syntax: defrag [filename]");
    return false;
  }
  const std::string path = file_path(Utility::unquote(argv[2]), false);
  print_line("\nDefragmenting experience file: " + path);

  // No other engine may append between reading the file and replacing it.
  FolderLock lock(path);
  ExperienceData store;
  return store.load(path, true) && store.save(path, true);
}

bool merge(int argc, char* argv[]) {
  if (argc <= 3) {
    print_line("info string Error : Incorrect merge command");
    print_line("info string Syntax: merge <filename> <filename1> [filename2] ... [filenameX]");
    print_line("info string The first <filename> is also the target experience file which will contain all the merged data");
    print_line("info string The files <filename1> ... <filenameX> are the other experience files to be merged");
    return false;
  }
  std::vector<std::string> paths;
  for (int i = 2; i < argc; ++i) paths.push_back(file_path(Utility::unquote(argv[i]), i == 2));
  const std::string& target = paths.front();

  std::string block = "\nMerging experience files: ";
  for (const std::string& p : paths) block += "\n\t" + p;
  block += "\nTarget file: " + target + "\n";
  print_line(block);

  FolderLock lock(target);
  // A target that does not exist yet is made by the merge; any other file
  // that fails to load is left out, and the merge reports failure.
  const bool newTarget = Platform::kind_of(target) == Platform::FileKind::Missing;
  ExperienceData store;
  bool ok = true;
  for (size_t i = 0; i < paths.size(); ++i)
    if (!store.load(paths[i], true) && !(i == 0 && newTarget)) ok = false;
  return store.save(target, true) && ok;
}

}  // namespace Experience
