// An engine installed where it cannot write keeps what it learns in the
// user's data folder, and finds it there again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "experience/experience_test_support.h"
#include "uci/engine_process.h"

namespace {

using namespace knowledge_test;
using zelun_test::EngineOptions;
using zelun_test::EngineProcess;

// Permission bits do not stop root: as root the engine runs as this user.
constexpr uid_t Nobody = 65534;
// Both ids must equal Nobody, which is made the owner of the home folder; the trailing space lets
// this text go straight in front of a command.
constexpr const char* DropToNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

class InstalledEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0 && std::system("setpriv --version > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "running as root without setpriv: a read-only folder would not stop the engine writing";
    namespace fs = std::filesystem;
    // As root the engine runs as Nobody, who must pass through this folder to reach both the
    // binary and the home.
    fs::permissions(scratch.path, fs::perms(0755));
    fs::create_directory(installed);
    fs::create_directory(home);
    fs::copy_file(ZELUN_BINARY, installed + "/zelun");
    // This has to follow the copy: without root, nothing more can be created in the folder once
    // its write bits are gone.
    fs::permissions(installed, fs::perms(0555));
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(home.c_str(), Nobody, Nobody), 0);
      // Runs as the same user as the engine will, so a closed folder anywhere above the scratch
      // folder shows up here as a skip, not later as a failed start.
      if (std::system((DropToNobody + std::string("test -x '") + installed + "/zelun'").c_str()) != 0)
        GTEST_SKIP() << "the unprivileged user cannot reach the scratch folder " << scratch.path
                     << " (set TMPDIR to a folder everyone can enter)";
    }
  }
  void TearDown() override {
    // Deleting the copied binary needs write permission on its folder. Errors are ignored because
    // this also runs after a skip in SetUp, when the folder may not exist yet.
    std::error_code ignored;
    std::filesystem::permissions(installed, std::filesystem::perms(0755), ignored);
  }

  // Starts the installed engine with a scratch HOME and XDG_DATA_HOME as
  // given (unset when empty), through a script that sets them.
  std::unique_ptr<EngineProcess> start(const std::string& xdgDataHome) {
    const std::string script = scratch.file("run.sh");
    // Each step replaces the one before, so the process started here ends up being the engine
    // itself. Without root and with an empty argument the line reads: exec env -u XDG_DATA_HOME
    // HOME='<home>' '<installed>/zelun' "$@".
    std::ofstream(script) << "#!/bin/sh\nexec " << (::geteuid() == 0 ? DropToNobody : "")
                          << "env -u XDG_DATA_HOME HOME='" << home << "' "
                          << (xdgDataHome.empty() ? "" : "XDG_DATA_HOME='" + xdgDataHome + "' ") << "'"
                          << installed << "/zelun' \"$@\"\n";
    std::filesystem::permissions(script, std::filesystem::perms(0755));
    EngineOptions options = zelun_test::classical_options();
    options.binary = script;
    options.workingDirectory = home;
    return std::make_unique<EngineProcess>(options);
  }

  // One search that teaches the engine something, then "quit": the lines
  // printed from the start to the end.
  std::vector<std::string> learn_once(const std::string& xdgDataHome) {
    auto engine = start(xdgDataHome);
    // Without an answer the placeholder stands in for the lines, so the caller's prefix checks
    // fail instead of an empty optional being read.
    auto lines = engine->exchange("").value_or(std::vector<std::string>{"<no readyok>"});
    engine->send("position startpos");
    auto searched = zelun_test::go(*engine, "depth 6");
    engine->send("quit");
    auto rest = engine->read_all();
    EXPECT_EQ(engine->wait_exit(), 0);
    lines.insert(lines.end(), searched.begin(), searched.end());
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
  }

  // Declared first because the two paths below are initialised from it.
  ScratchDir scratch;
  const std::string installed = scratch.file("bin");
  const std::string home = scratch.file("home");
};

TEST_F(InstalledEngine, LearnsIntoTheUserDataFolderAndReadsItBack) {
  struct Case {
    const char* what;
    std::string xdgDataHome;
    std::string file;
  };
  // Each case has a file of its own, so the second case also begins with nothing stored although
  // both share one home.
  const Case cases[] = {
      {"no XDG_DATA_HOME", "", home + "/.local/share/zelun/Zelun.exp"},
      {"XDG_DATA_HOME set", home + "/data", home + "/data/zelun/Zelun.exp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto first = learn_once(c.xdgDataHome);
    EXPECT_TRUE(has_prefix(first, "info string Could not open experience file: " + c.file));
    EXPECT_TRUE(has_prefix(first, "info string Saved 1 PV and 0 MultiPV entries to experience file: " + c.file));
    EXPECT_EQ(records_of(read_file(c.file)).size(), 1u);

    // The total is still 1 because it counts what was read from the file, not what this second run
    // learns.
    const auto second = learn_once(c.xdgDataHome);
    EXPECT_TRUE(has_prefix(second, "info string " + c.file + " -> Total moves: 1. Total positions: 1."))
        << "the second start did not read what the first learnt";
  }
  // Checked after both cases, so it covers all four starts.
  EXPECT_FALSE(std::filesystem::exists(installed + "/Zelun.exp"));
}

}  // namespace
