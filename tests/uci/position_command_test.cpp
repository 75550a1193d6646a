// "position", "d", "flip" and move text through the real engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "uci/engine_process.h"

namespace {

using zelun_test::EngineProcess;

// Drives one engine process through text commands and reads the position back from its board
// display. GoogleTest builds a new fixture for each test, so a position or option set in one test
// does not reach the next.
class Board : public ::testing::Test {
 protected:
  // Waiting for the first answer takes the start-up output out of the way, so later exchanges hold
  // only their own lines. If it fails, GoogleTest does not run the test body.
  void SetUp() override { ASSERT_TRUE(engine.exchange("")); }

  // Returns the lines printed before readyok. A missing readyok is recorded as a failure but does
  // not stop the test; the empty vector returned then equals "no output", so it is the recorded
  // failure that tells the two apart.
  std::vector<std::string> ask(const std::string& command) {
    auto lines = engine.exchange(command);
    EXPECT_TRUE(lines) << "no readyok after: " << command;
    return lines.value_or(std::vector<std::string>{});
  }

  // The "Fen: " line of the board display.
  std::string fen() {
    // Asks the engine anew on each call, so the result reflects every command sent before it; the
    // five characters cut off are "Fen: ".
    for (const auto& line : ask("d"))
      if (line.starts_with("Fen: "))
        return line.substr(5);
    ADD_FAILURE() << "the board display has no Fen line";
    return "";
  }

  // Perft runs on the main search thread; its output ends with the total.
  std::vector<std::string> perft(const std::string& command) {
    engine.send(command);
    // Reads up to the total instead of going through ask(), since the total is what marks the end
    // here. The check looks at the last line as well as for emptiness, because reading may stop
    // without the total having come.
    auto lines = engine.read_until("Nodes searched:");
    EXPECT_FALSE(lines.empty() || !lines.back().starts_with("Nodes searched:")) << command;
    return lines;
  }

  // The moves "go perft 1" lists, in order.
  std::vector<std::string> perft1_moves() {
    std::vector<std::string> moves;
    // At depth 1 each move counts one leaf, as in "a2a3: 1", where the colon is at 4 and the size
    // is 7. Requiring the line to end right after the 1 drops totals such as "Nodes searched: 12".
    for (const auto& line : perft("go perft 1"))
      if (const auto colon = line.find(": 1"); colon != std::string::npos && colon + 3 == line.size())
        moves.push_back(line.substr(0, colon));
    return moves;
  }

  EngineProcess engine;
};

TEST_F(Board, StartsInTheInitialPosition) {
  const auto lines = ask("d");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"),
            lines.end());
  // Pins the position key of the start position, so a change in how keys are computed shows up
  // here and needs a new value.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Key: B4D30CD15A43432D"), lines.end());
  // The line ends after the blank because no piece gives check.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Checkers: "), lines.end());
}

// Moves are played up to the first one that cannot be read or is not legal, and the rest is
// dropped: after "x9" or "e1e3" the move g1f3 is not played, so White is still to move at move 2.
// In the king case two quiet moves raise the halfmove clock from 0 to 2 and the move number from 1
// to 2. A capital promotion letter is accepted, and runs of blanks count as one.
TEST_F(Board, PositionCommandsSetTheRootPosition) {
  struct Case {
    const char* command;
    const char* fen;
  };
  const Case cases[] = {
      {"position startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"position startpos moves e2e4 e7e5 x9 g1f3",
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {"position startpos moves e2e4 e7e5 e1e3 g1f3", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {"position fen 8/8/8/8/8/8/8/K6k w - - 0 1 moves", "8/8/8/8/8/8/8/K6k w - - 0 1"},
      {"position fen 8/8/8/8/8/8/8/K6k w - - 0 1 moves a1b1 h1g1", "8/8/8/8/8/8/8/1K4k1 w - - 2 2"},
      {"position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8N", "N3k3/8/8/8/8/8/8/4K3 b - - 0 1"},
      {"position   fen   8/8/8/8/8/8/8/K6k   b   -   -   5   9", "8/8/8/8/8/8/8/K6k b - - 5 9"},
  };
  for (const auto& c : cases) {
    ask(c.command);
    EXPECT_EQ(fen(), c.fen) << c.command;
  }
}

// These lines are dropped without any output. The keyword is case-sensitive, so "FEN" is not taken
// for "fen", and "moves" without a position before it plays nothing on the current board.
TEST_F(Board, IgnoredPositionCommandsKeepThePreviousPosition) {
  const std::string kept = "8/8/8/8/8/8/8/K6k w - - 0 1";
  ask("position fen " + kept);
  for (const char* command : {"position", "position start", "position moves e2e4", "position FEN 8/8/8/8/8/8/8/k6K w"})
    EXPECT_EQ(ask(command), std::vector<std::string>{}) << command;
  EXPECT_EQ(fen(), kept);
}

TEST_F(Board, MalformedFenIsReportedAndKeepsThePreviousPosition) {
  const std::string kept = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
  const char* malformed[] = {
      "position fen rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  // nine on a rank
      "position fen 8/8/8/8/8/8/8/8/K6k w - - 0 1",                             // a ninth rank
      "position fen 8/8/8/8/8/8/8/7k w - - 0 1",                                // no White king
      "position fen 8/8/8/8/8/8/8/K5kk w - - 0 1",                              // two Black kings
      "position fen",
      "position fen moves e2e4",
  };
  // The position to be kept is reached by moves rather than by a FEN, so a rejected command must
  // preserve the records of those moves as well as the board.
  ask("position startpos moves e2e4 e7e5");
  for (const char* command : malformed) {
    const auto lines = ask(command);
    // Exactly one line of report is expected; stopping here on any other count keeps lines[0]
    // below within bounds.
    ASSERT_EQ(lines.size(), 1u) << command;
    EXPECT_TRUE(lines[0].starts_with("info string ")) << command << " -> " << lines[0];
    EXPECT_EQ(fen(), kept) << command;
  }
  ask("position startpos moves e2e4 e7e5 g1f3");  // the old chain still serves new moves
  EXPECT_EQ(fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2");
}

// A flip mirrors the ranks and swaps the colours and the side to move: White's pawn on e4 with
// Black to move becomes Black's pawn on e5 with White to move. A second flip restores the
// position, the counters included.
TEST_F(Board, FlipMirrorsTheColours) {
  ask("position startpos moves e2e4");
  ask("flip");
  EXPECT_EQ(fen(), "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  ask("flip");
  EXPECT_EQ(fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
}

// A flip moves the position onto records of its own: the search started before
// it keeps reading the en passant set-up of the position it was given (which
// that flip freed under it before).
TEST_F(Board, FlipDuringASearchLeavesTheSearchItsRecords) {
  // Flipped once, the en passant capture d5xe6 open to White here becomes d4xe3 for Black.
  const std::string fen0 = "rnbqkbnr/pppp1ppp/8/3Pp3/8/8/PPP1PPPP/RNBQKBNR w KQkq e6 0 3";
  ask("position fen " + fen0);
  engine.send("go depth 1");
  ASSERT_TRUE(engine.wait_for("bestmove"));
  ask("flip");
  // Only the en passant capture may be searched, and it is legal only while the position's en
  // passant square is known, so the best move shows whether the search still had its records. The
  // search is infinite, so it is still waiting for "stop" when the next flip arrives.
  engine.send("go infinite searchmoves d4e3");
  engine.send("flip");
  engine.send("stop");
  const auto best = engine.wait_for("bestmove");
  ASSERT_TRUE(best);
  EXPECT_TRUE(best->starts_with("bestmove d4e3")) << *best;
  // The two flips cancel out, which brings back the first FEN with its en passant square.
  EXPECT_EQ(fen(), fen0);
}

// Standard chess writes castling as the king's own two-square step, e1g1, while Chess960 writes it
// as the king moving onto its rook, e1h1. The option decides both what perft prints and what
// "moves" accepts.
TEST_F(Board, CastlingTextFollowsTheChess960Option) {
  const std::string fen960 = "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";

  ask(fen960);
  auto moves = perft1_moves();
  EXPECT_NE(std::find(moves.begin(), moves.end(), "e1g1"), moves.end());
  EXPECT_EQ(std::find(moves.begin(), moves.end(), "e1h1"), moves.end());
  ask(fen960 + " moves e1h1");
  EXPECT_TRUE(fen().starts_with("r3k2r/8/8/8/8/8/8/R3K2R w ")) << "e1h1 is no move in standard chess";
  ask(fen960 + " moves e1g1");
  EXPECT_TRUE(fen().starts_with("r3k2r/8/8/8/8/8/8/R4RK1 b ")) << fen();

  // The position is given again after the option, in the same exchange, so both the listing and
  // the moves below are taken under the new setting.
  ask("setoption name UCI_Chess960 value true\n" + fen960);
  moves = perft1_moves();
  EXPECT_NE(std::find(moves.begin(), moves.end(), "e1h1"), moves.end());
  EXPECT_NE(std::find(moves.begin(), moves.end(), "e1a1"), moves.end());
  // The text names the rook's square, but the pieces land where castling puts them: White's king
  // on g1 and rook on f1, Black's king on c8 and rook on d8.
  ask(fen960 + " moves e1h1 e8a8");
  EXPECT_TRUE(fen().starts_with("2kr3r/8/8/8/8/8/8/R4RK1 w ")) << fen();
}

TEST_F(Board, PerftCountsTheMoveTree) {
  auto lines = perft("position startpos\ngo perft 1");
  const std::vector<std::string> first = {"a2a3: 1", "b2b3: 1"};
  // Twenty moves, an empty line and the total make 22 lines, so the indices below are within
  // bounds. Index 19 is the last move, after the 16 pawn moves and the three other knight moves.
  ASSERT_GE(lines.size(), 22u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), first);
  EXPECT_EQ(lines[19], "g1h3: 1");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Nodes searched: 20"), lines.end());

  // Sent without a new position command, so it also shows that the first perft left the start
  // position in place; 8902 is the known count for three plies.
  lines = perft("go perft 3");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Nodes searched: 8902"), lines.end());
}

}  // namespace

namespace {

TEST_F(Board, EvalShowsTheBreakdownAndLeavesThePositionAlone) {
  const std::string start = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
  // With the network switched off the test needs no network file and the classical evaluation has
  // to announce itself.
  ask("setoption name Use NNUE value false\nposition startpos moves e2e4 e7e5");
  const auto lines = ask("eval");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info string classical evaluation enabled"), lines.end());
  // Only the start of the line is checked, so tuning the evaluation does not break the test.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Final evaluation:"); }));
  EXPECT_EQ(fen(), start);
}

}  // namespace
