/*
 * Pins the text and the path rules of the base helpers: engine name, compiler report, system
 * banner, quote removal, path mapping and the regular-file check. The text tests fix the labels
 * and layout and leave build-dependent parts, such as author names and compiler details, open.
 * Path mapping depends on the global Utility::myFolder, so its tests share a fixture that puts the
 * old value back. The file check works in a temporary folder that it creates and removes itself.
 */
#include "base/misc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "uci/engine_process.h"

namespace {

TEST(EngineInfo, UciFormNamesTheAuthors) {
  const std::string info = engine_info(true);
  // The text starts at the engine name, without "id name ", while its second line carries its own
  // "id author " prefix.
  EXPECT_TRUE(info.starts_with("Zelun AI 1.50 \nid author ")) << info;
  EXPECT_GT(info.size(), std::string("Zelun AI 1.50 \nid author ").size());
  // The first line has 14 characters, so its newline sits at index 14; searching from 15 skips
  // that one and finds any further line break.
  EXPECT_EQ(info.find('\n', 15), std::string::npos) << "two lines only";
}

TEST(EngineInfo, ConsoleFormCarriesCompilerAndBuildDate) {
  const std::string info = engine_info(false);
  EXPECT_TRUE(info.starts_with("Zelun AI 1.50  by ")) << info;
  EXPECT_NE(info.find(compiler_info()), std::string::npos);
  const std::regex date(R"(\nBuild date/time    : \d{4}-[A-Z][a-z]{2}-\d{2} \d{2}:\d{2}:\d{2}\n$)");
  EXPECT_TRUE(std::regex_search(info, date)) << info;
}

TEST(CompilerInfo, DescribesThisBuild) {
  const std::string text = compiler_info();
  EXPECT_TRUE(text.starts_with("\nCompiled by ")) << text;
  EXPECT_NE(text.find("\nCompilation settings include: "), std::string::npos);
#if defined(__x86_64__) || defined(__aarch64__)
  EXPECT_NE(text.find(" 64bit"), std::string::npos);
#endif
#if defined(__POPCNT__)
  EXPECT_NE(text.find(" POPCNT"), std::string::npos);
#endif
  EXPECT_NE(text.find(std::string("\n__VERSION__ macro expands to: ") + __VERSION__ + "\n"), std::string::npos);
}

TEST(SystemBanner, HasAlignedLabelsAndEndsWithAnEmptyLine) {
  const std::string banner = system_banner();
  EXPECT_TRUE(banner.starts_with("Operating System (OS) : N/A\nCPU Brand             : N/A\n"));
  EXPECT_NE(banner.find("L1/L2/L3 cache size   : N/A/N/A/N/A\n"), std::string::npos);
  EXPECT_TRUE(banner.ends_with("Memory installed (RAM): N/A\n\n"));
}

TEST(Unquote, RemovesOneMatchingPairOfQuotes) {
  // Only an outer pair of the same quote character goes, and only if something stands between:
  // "''" and a lone quote stay as they are, and "\"'x'\"" keeps its inner quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"'book.bin'", "book.bin"}, {"\"book.bin\"", "book.bin"}, {"\"a b\"", "a b"},
      {"'", "'"},                 {"''", "''"},                 {"\"\"", "\"\""},
      {"'x\"", "'x\""},           {"plain", "plain"},           {"\"'x'\"", "'x'"},
      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(Utility::unquote(in), out) << in;
}

class MapPath : public ::testing::Test {
 protected:
  void TearDown() override { Utility::myFolder = saved; }
  // Taken when the fixture is constructed, before the test body changes the global.
  std::string saved = Utility::myFolder;
};

TEST_F(MapPath, PlacesBareNamesBesideTheExecutable) {
  // Emptied first, so that the folder checked below can only come from the path given to init.
  Utility::myFolder.clear();
  Utility::init("/opt/engine/prog");
  EXPECT_EQ(Utility::myFolder, "/opt/engine");
  EXPECT_EQ(Utility::map_path("book.bin"), "/opt/engine/book.bin");
  EXPECT_EQ(Utility::map_path("dir/book.bin"), "dir/book.bin");
  EXPECT_EQ(Utility::map_path("/abs/book.bin"), "/abs/book.bin");
  EXPECT_EQ(Utility::map_path(""), "");
}

// With no folder known for the executable, names stay as given (relative to
// the working directory).
TEST_F(MapPath, LeavesNamesAloneWithoutAFolder) {
  Utility::myFolder.clear();
  EXPECT_EQ(Utility::map_path("book.bin"), "book.bin");
}

TEST(FileExists, AcceptsOnlyRegularFiles) {
  const std::string dir = zelun_test::make_temp_dir();
  const std::string file = dir + "/a.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the checks.
  std::ofstream(file) << "x";
  EXPECT_TRUE(Utility::file_exists(file));
  EXPECT_FALSE(Utility::file_exists(dir));
  EXPECT_FALSE(Utility::file_exists(dir + "/missing.bin"));
  zelun_test::remove_tree(dir);
}

}  // namespace
