/*
 * Checks the option registry inside the test process: how options are listed, looked up, assigned
 * from text and converted when read. The fixture fills a new map through UCI::init before each
 * test, and the tests then assign strings and read the options back as text, number or truth
 * value. Those options carry the engine's own handlers, so an accepted value can have real
 * effects, such as starting threads. The handler test therefore builds a small map of its own,
 * with a counting function behind it.
 */
#include "uci/ucioption.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "uci/option_listing.h"

namespace {

class OptionRegistry : public ::testing::Test {
 protected:
  void SetUp() override { UCI::init(options); }

  std::vector<std::string> listing() const {
    std::ostringstream ss;
    ss << options;
    std::vector<std::string> lines;
    std::istringstream in(ss.str());
    std::string line;
    // This check also does work: it takes the empty first line off the stream. Without it that
    // line would become entry 0 and shift every index the tests use.
    EXPECT_TRUE(std::getline(in, line) && line.empty()) << "the listing starts with a newline";
    while (std::getline(in, line))
      lines.push_back(line);
    return lines;
  }

  UCI::OptionsMap options;
};

TEST_F(OptionRegistry, ListsEveryOptionInInsertionOrder) {
  EXPECT_EQ(listing(), zelun_test::expected_option_lines());
}

TEST_F(OptionRegistry, NamesIgnoreCase) {
  EXPECT_TRUE(options.count("hash"));
  EXPECT_TRUE(options.count("SYZYGYPATH"));
  // Only case is ignored; a trailing blank makes it another name.
  EXPECT_FALSE(options.count("Hash "));
  options["hash"] = std::string("64");
  EXPECT_EQ(std::string(options["Hash"]), "64");
  EXPECT_EQ(options.size(), 36u);
  // The listing goes on showing the default of 16 after 64 was assigned, since it describes the
  // option and not its current value.
  EXPECT_EQ(listing()[4], "option name Hash type spin default 16 min 1 max 33554432");
}

TEST_F(OptionRegistry, DefaultsConvertToTheirValues) {
  // A number's default is kept as text with six decimals, while an assigned value keeps the text
  // it was given, as "64" above.
  EXPECT_EQ(std::string(options["Hash"]), "16.000000");
  EXPECT_EQ(int(options["Hash"]), 16);
  EXPECT_EQ(int(options["Contempt"]), 24);
  EXPECT_TRUE(bool(options["Use NNUE"]));
  EXPECT_FALSE(bool(options["Ponder"]));
  EXPECT_EQ(std::string(options["SyzygyPath"]), "<empty>");
  EXPECT_EQ(std::string(options["Debug Log File"]), "");
  EXPECT_TRUE(options["Analysis Contempt"] == "Both");
  EXPECT_TRUE(options["Analysis Contempt"] == "both");
}

struct Assignment {
  const char* option;
  const char* value;
  bool accepted;
};

// Each case is judged by reading the text back: an accepted value returns exactly as given, so
// "64abc" stays "64abc", and a rejected one leaves the text from before. "var" is refused because
// it only separates the choices in the listing and is not a choice itself.
TEST_F(OptionRegistry, AssignmentFollowsTheKindsRules) {
  const Assignment cases[] = {
      {"Threads", "0", false},
      {"Threads", "513", false},
      {"MultiPV", "500", true},  // the maximum itself (512 threads would cost gigabytes here)
      {"Threads", "abc", false},
      {"Threads", "", false},
      {"Threads", "nan", false},
      {"Threads", "1e40", false},
      {"Hash", "64abc", true},  // the leading number counts
      {"Contempt", "-100", true},
      {"Contempt", "-101", false},
      {"Ponder", "TRUE", false},
      {"Ponder", "yes", false},
      {"Ponder", "true", true},
      {"Analysis Contempt", "var", false},
      {"Analysis Contempt", "Off var", false},
      {"Analysis Contempt", "Sideways", false},
      {"Analysis Contempt", "white", true},
      {"Analysis Contempt", "Off", true},
      {"SyzygyPath", "", false},
      {"SyzygyPath", "/tb/a:/tb/b", true},
      {"EvalFile", "other.nnue", true},
  };
  for (const auto& c : cases) {
    // A new map for each case makes the text before the assignment the default, whatever earlier
    // cases assigned.
    UCI::OptionsMap fresh;
    UCI::init(fresh);
    const std::string before = fresh[c.option];
    fresh[c.option] = std::string(c.value);
    const std::string expected = c.accepted ? c.value : before;
    EXPECT_EQ(std::string(fresh[c.option]), expected) << c.option << " = '" << c.value << "'";
  }
}

// The text keeps the case it was assigned in; only the comparison ignores it.
TEST_F(OptionRegistry, ComboEqualityIgnoresCase) {
  options["Analysis Contempt"] = std::string("white");
  EXPECT_EQ(std::string(options["Analysis Contempt"]), "white");
  EXPECT_TRUE(options["Analysis Contempt"] == "White");
  EXPECT_FALSE(options["Analysis Contempt"] == "Black");
}

TEST_F(OptionRegistry, SpinValueKeepsItsTextAndConvertsOnRead) {
  // The fraction is kept in the text and cut off only when the option is read as int, so the two
  // reads below differ.
  options["Slow Mover"] = std::string("250.75");
  EXPECT_EQ(std::string(options["Slow Mover"]), "250.75");
  EXPECT_EQ(int(options["Slow Mover"]), 250);
  EXPECT_EQ(listing()[11], "option name Slow Mover type spin default 100 min 10 max 1000");
}

// Shared by both options of the handler test, so its checks see the sum of their calls.
int handlerCalls = 0;
void count_call(const UCI::Option&) { ++handlerCalls; }

TEST(OptionHandler, RunsOnlyAfterAcceptedAssignments) {
  UCI::OptionsMap options;
  // Default 8, range 1 to 16: "0" is below the range and "x" is no number, so neither may reach
  // the handler, while "12" does.
  options["Size"] << UCI::Option(8, 1, 16, count_call);
  options["Reset"] << UCI::Option(count_call);
  // Reset after both options are registered, so only the calls made by assignments are counted.
  handlerCalls = 0;

  options["Size"] = std::string("0");
  options["Size"] = std::string("x");
  EXPECT_EQ(handlerCalls, 0);
  options["Size"] = std::string("12");
  EXPECT_EQ(handlerCalls, 1);

  options["Reset"] = std::string("");
  options["Reset"] = std::string("anything");
  // One call from Size and two from Reset, whose empty text counts as much as any other.
  EXPECT_EQ(handlerCalls, 3) << "a button fires on every assignment";
}

}  // namespace
