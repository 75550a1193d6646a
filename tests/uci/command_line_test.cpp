// The program's own options on the command line, and its manual page.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "book/knowledge_test_support.h"
#include "uci/option_listing.h"

namespace {

struct ProgramRun {
  int status;
  std::string out, err;
};

ProgramRun run_with(const std::string& argument) {
  knowledge_test::ScratchDir dir;
  const std::string errFile = dir.file("stderr");
  const std::string command = std::string("'") + ZELUN_BINARY + "' " + argument + " < /dev/null 2> " + errFile;
  ProgramRun run{-1, "", ""};
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  run.err = knowledge_test::read_file(errFile);
  return run;
}

TEST(CommandLine, HelpAndVersionAnswerAloneAndUnknownOptionsFail) {
  struct Case {
    const char* argument;
    int status;
    const char* outStart;  // what standard output begins with
    const char* errHas;    // what standard error holds
    bool banner;           // whether the engine started
  };
  const Case cases[] = {
      {"--help", 0, "Usage: zelun", "", false},
      {"-h", 0, "Usage: zelun", "", false},
      {"--version", 0, "Zelun AI 1.50", "", false},
      {"-v", 0, "Zelun AI 1.50", "", false},
      {"--x", 2, "", "unknown option --x", false},
      // Anything else is an engine command, as always: an unknown one fails.
      {"-x", 1, "ZZZZZ", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const ProgramRun r = run_with(c.argument);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(c.outStart)) << r.out.substr(0, 200);
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Operating System") != std::string::npos, c.banner);
  }
  const ProgramRun help = run_with("--help");
  for (const char* command : {"bench", "defrag", "merge", "perft"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  EXPECT_NE(run_with("-x").out.find("Unknown command: -x"), std::string::npos);
}

// The page must keep up with the engine: every option it lists is named.
TEST(ManualPage, NamesEveryOption) {
  std::ifstream in(std::string(ZELUN_SOURCE_DIR) + "/docs/zelun.6");
  ASSERT_TRUE(in) << "docs/zelun.6 is missing";
  std::stringstream page;
  page << in.rdbuf();
  for (const std::string& line : zelun_test::expected_option_lines()) {
    const std::string name = line.substr(12, line.find(" type ") - 12);  // after "option name "
    EXPECT_NE(page.str().find(name), std::string::npos) << name;
  }
}

}  // namespace
