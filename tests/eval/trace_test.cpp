// The "eval" breakdown: exact layout, the in-check line, and its agreement
// with the evaluation it explains.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "eval/classical.h"
#include "eval/evaluate.h"
#include "eval_test_support.h"

namespace {

using EvalTest::Board;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EvaluationTrace, InCheckPrintsTheFixedLine) {
  // The black rook on e2 checks the king on e1, so the trace must be this single line, without a
  // table.
  Board b("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1");
  EXPECT_EQ(Eval::trace(b.pos), "Final evaluation: none (in check)");
}

TEST(EvaluationTrace, SpecialisedEndgameGivesAnEmptyTable) {
  // Rook against bare king: 1276 + 90 + 0 + 10000 = 11366, 54.64 pawns
  Board b("7k/8/8/8/8/8/8/R3K3 w - - 0 1");
  // Both cells are eleven characters wide, as is the row of dashes, which keeps the columns
  // aligned.
  const std::string zero = " 0.00  0.00";
  const std::string dashes = " ----  ----";
  // Terms that exist only as a difference show dashes under both sides and a figure under Total.
  // The labels come already padded to twelve characters, which puts the first bar at index 13.
  auto row = [&](const char* label, bool whiteOnly) {
    return std::string(label) + " | " + (whiteOnly ? dashes + " | " + dashes : zero + " | " + zero) +
           " | " + zero + "\n";
  };
  // The table stays at zero, even its total, while both evaluation lines show the endgame's value:
  // 11366 / 208 = 54.64.
  const std::string expected =
      "     Term    |    White    |    Black    |    Total   \n"
      "             |   MG    EG  |   MG    EG  |   MG    EG \n"
      " ------------+-------------+-------------+------------\n" +
      row("    Material", true) + row("   Imbalance", true) + row("       Pawns", false) +
      row("     Knights", false) + row("     Bishops", false) + row("       Rooks", false) +
      row("      Queens", false) + row("    Mobility", false) + row(" King safety", false) +
      row("     Threats", false) + row("      Passed", false) + row("       Space", false) +
      row("    Winnable", true) +
      " ------------+-------------+-------------+------------\n" + row("       Total", true) +
      "\nClassical evaluation: 54.64 (white side)\n"
      "\nFinal evaluation:     54.64 (white side)\n";
  EXPECT_EQ(Eval::trace(b.pos), expected);
}

TEST(EvaluationTrace, LayoutOfAGeneralPosition) {
  Board b("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 5 4");
  const std::vector<std::string> lines = lines_of(Eval::trace(b.pos));

  // Eighteen table lines (two headings, a rule, thirteen terms, a rule, the total), then a blank
  // line, the classical value, another blank and the final value. It is an ASSERT because the
  // checks below index up to 21.
  ASSERT_EQ(lines.size(), 22u);
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}) {
    // A row is a label of 12, three cells of 11 and three separators of 3 characters: 12 + 33 + 9
    // = 54.
    EXPECT_EQ(lines[i].size(), 54u) << lines[i];
    EXPECT_EQ(lines[i][13], i == 2 || i == 16 ? '+' : '|') << lines[i];
    EXPECT_EQ(lines[i][27], i == 2 || i == 16 ? '+' : '|') << lines[i];
    EXPECT_EQ(lines[i][41], i == 2 || i == 16 ? '+' : '|') << lines[i];
  }
  EXPECT_EQ(lines[18], "");
  // With a start index of 0, rfind can match only at the beginning, so this tests the prefix.
  EXPECT_EQ(lines[19].rfind("Classical evaluation: ", 0), 0u);
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(lines[21].rfind("Final evaluation:     ", 0), 0u);

  // Black to move: the text shows White's view of the evaluation
  const Value v = -Eval::evaluate(b.pos);
  std::ostringstream expected;
  expected.setf(std::ios::fixed);
  expected.precision(2);
  // Dividing by 208 gives pawns; two fixed decimals match the printed format.
  expected << "Final evaluation:     " << double(v) / 208.0 << " (white side)";
  EXPECT_EQ(lines[21], expected.str());
}

TEST(EvaluationTrace, TotalsMatchTheTermSums) {
  Board b("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 5 4");
  (void)Eval::trace(b.pos);
  // The total's halves are the input halves plus the winnable adjustment
  Score sum = Trace::scores[Trace::TermMaterial][White] + Trace::scores[Trace::TermImbalance][White];
  // Each of these terms has a score per side, so White's minus Black's enters the sum. Material,
  // imbalance and winnable are already differences in the White slot and are added once, without a
  // Black part.
  for (int t : {int(Pawn), int(Knight), int(Bishop), int(Rook), int(Queen), int(King),
                int(Trace::TermMobility), int(Trace::TermThreats), int(Trace::TermPassed),
                int(Trace::TermSpace)})
    sum += Trace::scores[t][White] - Trace::scores[t][Black];
  sum += Trace::scores[Trace::TermWinnable][White];
  EXPECT_EQ(sum, Trace::scores[Trace::TermTotal][White]);
}

}  // namespace
