// The typed settings the subsystems read follow the option registry: they
// take the defaults when the options are registered and every value an
// assignment accepts, converted as a read of the option converts it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "eval/evaluate.h"
#include "experience/experience.h"
#include "search/settings.h"
#include "syzygy/tbprobe.h"
#include "uci/ucioption.h"

namespace {

using Search::AnalysisContempt;

// The map is local, but registering into it writes the settings objects of four subsystems, which
// are shared by the whole test program.
TEST(OptionSettings, RegistrationSetsTheDefaults) {
  // Three settings get values other than their defaults first (0 for 1, false for true, empty for
  // "Zelun.exp"), so that the checks on them can pass only if init really writes the settings.
  Search::settings.multiPV = 0;
  Tablebases::settings.rule50 = false;
  Experience::settings.fileName.clear();
  UCI::OptionsMap options;
  UCI::init(options);

  EXPECT_EQ(Search::settings.multiPV, 1);
  EXPECT_EQ(Search::settings.contempt, 24);
  EXPECT_EQ(Search::settings.analysisContempt, AnalysisContempt::Both);
  EXPECT_EQ(Search::settings.skillLevel, 20);
  EXPECT_EQ(Search::settings.elo, 1350);
  EXPECT_EQ(Search::settings.moveOverhead, 10);
  EXPECT_EQ(Search::settings.slowMover, 100);
  EXPECT_EQ(Search::settings.hashMB, 16u);
  EXPECT_FALSE(Search::settings.ponder);
  EXPECT_EQ(Tablebases::settings.probeDepth, 1);
  EXPECT_TRUE(Tablebases::settings.rule50);
  EXPECT_EQ(Tablebases::settings.probeLimit, 7);
  EXPECT_TRUE(Experience::settings.enabled);
  EXPECT_EQ(Experience::settings.fileName, "Zelun.exp");
  EXPECT_TRUE(Experience::settings.bookBestMove);
  EXPECT_EQ(Experience::settings.bookMaxMoves, 16);
  EXPECT_TRUE(Eval::NNUE::settings.useNetwork);
  // Compared with the constant rather than a spelled-out file name, so a new default network needs
  // no change here; expected_option_lines() does spell it out.
  EXPECT_EQ(Eval::NNUE::settings.evalFile, Eval::NNUE::DefaultEvalFile);
}

// The cases share one map and run in order, and a rejected value shows by the earlier one still
// holding: MultiPV takes 3, then 0 lies below its minimum of 1 and the setting stays 3. Reordering
// the rows would break such pairs.
TEST(OptionSettings, AcceptedValuesReachTheSettingsAndRejectedOnesDoNot) {
  UCI::OptionsMap options;
  UCI::init(options);
  struct Case {
    const char* option;
    const char* value;
    // Called only after the row's assignment, so it reads the setting as that assignment left it.
    std::function<bool()> holds;
  };
  // Rows without an earlier assignment lean on the defaults: Ponder is still false after "TRUE",
  // and SyzygyProbeLimit is still 7 after "abc". "250.75" arrives as 250 because the setting takes
  // the whole-number reading of the text.
  const Case cases[] = {
      {"MultiPV", "3", [] { return Search::settings.multiPV == 3; }},
      {"MultiPV", "0", [] { return Search::settings.multiPV == 3; }},  // out of range
      {"Contempt", "-12", [] { return Search::settings.contempt == -12; }},
      {"Analysis Contempt", "white", [] { return Search::settings.analysisContempt == AnalysisContempt::White; }},
      {"Analysis Contempt", "OFF", [] { return Search::settings.analysisContempt == AnalysisContempt::Off; }},
      {"Analysis Contempt", "var", [] { return Search::settings.analysisContempt == AnalysisContempt::Off; }},
      {"Analysis Contempt", "Black", [] { return Search::settings.analysisContempt == AnalysisContempt::Black; }},
      {"Slow Mover", "250.75", [] { return Search::settings.slowMover == 250; }},
      {"Ponder", "TRUE", [] { return !Search::settings.ponder; }},  // neither true nor false
      {"Ponder", "true", [] { return bool(Search::settings.ponder); }},
      {"UCI_LimitStrength", "true", [] { return bool(Search::settings.limitStrength); }},
      {"UCI_Elo", "2000", [] { return Search::settings.elo == 2000; }},
      {"ShowWDL", "true", [] { return bool(Search::settings.showWDL); }},
      {"nodestime", "7", [] { return Search::settings.nodesTime == 7; }},
      {"syzygyprobedepth", "5", [] { return Tablebases::settings.probeDepth == 5; }},
      {"Syzygy50MoveRule", "false", [] { return !Tablebases::settings.rule50; }},
      {"SyzygyProbeLimit", "abc", [] { return Tablebases::settings.probeLimit == 7; }},
      {"Experience Readonly", "true", [] { return bool(Experience::settings.readOnly); }},
      {"Experience Book Max Moves", "20", [] { return Experience::settings.bookMaxMoves == 20; }},
      {"Experience Learn From Results", "true", [] { return bool(Experience::settings.learnFromResults); }},
  };
  for (const Case& c : cases) {
    options[c.option] = std::string(c.value);
    EXPECT_TRUE(c.holds()) << c.option << " = '" << c.value << "'";
  }
  // The settings outlive this test's map, so they must be put back by hand. The checks above do
  // not end the test when they fail, so this line is reached after a failed case too.
  UCI::init(options);  // back to the defaults for whatever runs next
}

}  // namespace
