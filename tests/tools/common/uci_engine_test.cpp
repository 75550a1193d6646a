// The tools' engine child process: a child must hold only its own pipes, so
// that every other child still reads end of input when the tool dies; it
// starts as a match runner asks and tells an ended child from a silent one.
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

// What a match runner starts an engine with: its arguments, whole, and a
// working folder; its end of output is told apart from a silent child, and
// a silent child can be ended; a wait for an answer ends on time.
TEST(UciEngine, StartsWithArgumentsInAFolderAndTellsAnEndFromSilence) {
  const fs::path dir = fs::temp_directory_path() / ("zelun_launch_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "child.sh";
  std::ofstream(script) << "#!/bin/sh\npwd\nfor a in \"$@\"; do echo \"[$a]\"; done\necho noise >&2\n";
  fs::permissions(script, fs::perms::owner_all);
  {
    UciEngine child(UciEngine::Launch{script.string(), {"two words", "-x"}, dir.string(), true});
    ASSERT_TRUE(child.running());
    std::vector<std::string> lines;
    std::string line;
    while (child.read_line(line, 10000)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{fs::canonical(dir).string(), "[two words]", "[-x]"}));
    EXPECT_TRUE(child.closed());
  }
  UciEngine silent("/bin/cat");
  std::string line;
  EXPECT_FALSE(silent.read_line(line, 50));
  EXPECT_FALSE(silent.closed());
  silent.kill();
  EXPECT_FALSE(silent.running());
  EXPECT_FALSE(UciEngine((dir / "missing").string()).running());
  // A child that keeps talking without the awaited answer runs out of time
  // all the same.
  UciEngine chatty("/usr/bin/yes");
  EXPECT_FALSE(chatty.wait_for("uciok", 200));
  EXPECT_TRUE(chatty.running());
  fs::remove_all(dir);
}

}  // namespace
