// The tools' engine child process: a child must hold only its own pipes, so
// that every other child still reads end of input when the tool dies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/uci_engine.h"

namespace {

namespace fs = std::filesystem;

// The descriptors open in a child: a shell script that lists its own.
std::vector<std::string> child_descriptors(const fs::path& script) {
  UciEngine child(script.string());
  EXPECT_TRUE(child.running());
  std::vector<std::string> fds;
  std::string line;
  while (child.read_line(line, 10000)) fds.push_back(line);
  return fds;
}

TEST(UciEngine, ChildrenDoNotInheritOtherChildrensPipes) {
  const fs::path script = fs::temp_directory_path() / ("zelun_fds_" + std::to_string(getpid()) + ".sh");
  std::ofstream(script) << "#!/bin/sh\nls /proc/$$/fd\n";
  fs::permissions(script, fs::perms::owner_all);

  const std::vector<std::string> alone = child_descriptors(script);
  ASSERT_FALSE(alone.empty());
  UciEngine other("/bin/cat");
  ASSERT_TRUE(other.running());
  EXPECT_EQ(child_descriptors(script), alone);
  fs::remove(script);
}

}  // namespace
