// One game of a Chess960 match between two UCI engines: the engines'
// dialogue, the clocks, the rules (from the engine's own Position in its
// Chess960 mode: castling, mate, stalemate, repetition, the fifty-move rule
// and insufficient material) and the adjudication, with the shared match
// runner's rules and words for how a game ended.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/uci_engine.h"
#include "common/uci_info.h"
#include "core/movegen.h"
#include "core/notation.h"
#include "core/position.h"
#include "matches/pgn.h"

namespace Match {

// An engine and its limit per move: a fixed one (nodes, depth or movetime in
// milliseconds) or, with none of them, the match's clock.
struct EngineSetup {
  std::string name, cmd, dir;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> options;
  long long nodes = 0;
  int depth = 0, movetime = 0;
  bool clocked() const { return !nodes && !depth && !movetime; }
};

// Adjudication: a draw when both engines report |score| <= score for
// moveCount plies each after move moveNumber; a loss when the engine to move
// has reported score <= -score for its last moveCount moves.
struct DrawRule {
  int moveNumber, moveCount, score;
};
struct ResignRule {
  int moveCount, score;
};

struct Settings {
  EngineSetup engines[2];
  double baseMs = 10000, incMs = 100;
  int timeMarginMs = 0, maxPlies = 600;
  std::optional<DrawRule> draw;
  std::optional<ResignRule> resign;
};

// How long an engine may take over the dialogue before it counts as gone.
constexpr int UciOkMs = 10000;
constexpr int ReadyOkMs = 30000;
constexpr int FixedLimitMs = 600000;  // a move searched to a node count or depth
constexpr int ClockGraceMs = 5000;    // past its clock or movetime
constexpr int MateScore = 100000;     // a reported mate, for adjudication

// One side of the match: its engine process, started again when it was lost.
class Player {
 public:
  explicit Player(const EngineSetup& s) : setup(s) {}

  // A fresh process, set to Chess960 and the setup's options, ready to play.
  bool start() {
    process = std::make_unique<UciEngine>(UciEngine::Launch{setup.cmd, setup.args, setup.dir, true});
    if (!process->running() || !process->send("uci") || !process->wait_for("uciok", UciOkMs)) return false;
    for (const auto& [name, value] : setup.options) process->send("setoption name " + name + " value " + value);
    process->send("setoption name UCI_Chess960 value true");  // the rules of these games, whatever the options say
    return ready();
  }

  // Before each game: a process that was ended is started again; one that
  // does not get ready is given one more start.
  bool new_game() {
    if (!process || !process->running() || process->closed()) return start() || start();
    process->send("ucinewgame");
    return ready() || start();
  }

  bool ready() { return process->send("isready") && process->wait_for("readyok", ReadyOkMs); }

  const EngineSetup& setup;
  std::unique_ptr<UciEngine> process;
};

enum class Fault { None, TimeLoss, IllegalMove, Crash, NoAnswer };

struct GameResult {
  int winner = -1;  // the engine's index, or -1 for a draw
  std::string reason;
  Fault fault = Fault::None;
  int faultyEngine = -1;
  std::vector<std::string> sanMoves;
};

// Too little material for either side to mate, as the shared runner judges
// it: kings alone, a single minor piece, or bishops all on one colour.
inline bool insufficient_material(const Position& pos) {
  if (pos.pieces(Pawn) || pos.pieces(Rook, Queen)) return false;
  if (pos.count(Knight) + pos.count(Bishop) <= 1) return true;
  const Bitboard bishops = pos.pieces(Bishop);
  return !pos.pieces(Knight) && (!(bishops & DarkSquares) || !(bishops & ~DarkSquares));
}

inline std::string go_command(const EngineSetup& setup, const double clocks[2], double incMs) {
  if (setup.nodes) return "go nodes " + std::to_string(setup.nodes);
  if (setup.depth) return "go depth " + std::to_string(setup.depth);
  if (setup.movetime) return "go movetime " + std::to_string(setup.movetime);
  const auto ms = [](double x) { return std::to_string(std::max(1LL, std::llround(x))); };
  return "go wtime " + ms(clocks[White]) + " btime " + ms(clocks[Black]) + " winc " + ms(incMs) + " binc " + ms(incMs);
}

// Plays one game from fen, engine whiteIdx with White.
inline GameResult play_game(const Settings& settings, Player* players[2], int whiteIdx, const std::string& fen) {
  GameResult game;
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(fen, true, &states.back(), nullptr);
  double clocks[2] = {settings.baseMs, settings.baseMs};  // by colour
  std::string moves;
  std::vector<std::optional<int>> scores[2];  // by engine, each from its own side
  const auto fault = [&](int idx, Fault f, const std::string& why) {
    game.winner = 1 - idx;
    game.fault = f;
    game.faultyEngine = idx;
    game.reason = settings.engines[idx].name + " " + why;
    return game;
  };

  for (;;) {
    const Color stm = pos.side_to_move();
    const int idx = stm == White ? whiteIdx : 1 - whiteIdx;
    const EngineSetup& setup = settings.engines[idx];
    UciEngine& engine = *players[idx]->process;
    engine.send("position fen " + fen + (moves.empty() ? "" : " moves" + moves));
    const auto start = std::chrono::steady_clock::now();
    engine.send(go_command(setup, clocks, settings.incMs));
    const double budgetMs = setup.nodes || setup.depth ? FixedLimitMs
                            : setup.movetime          ? setup.movetime + ClockGraceMs
                                                     : clocks[stm] + ClockGraceMs;
    const auto deadline = start + std::chrono::duration<double, std::milli>(budgetMs);
    std::optional<int> lastScore;
    std::string line;
    bool answered = false;
    for (;;) {
      const double leftMs = std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now()).count();
      if (leftMs <= 0 || !engine.read_line(line, int(std::ceil(leftMs)))) break;
      if (line.rfind("bestmove", 0) == 0) {
        answered = true;
        break;
      }
      if (const auto s = UciInfo::score_of(line)) lastScore = s->mate ? (s->value > 0 ? MateScore : -MateScore) : s->value;
    }
    const double spentMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!answered) {
      const bool crashed = engine.closed();
      engine.kill();
      return crashed ? fault(idx, Fault::Crash, "crashed") : fault(idx, Fault::NoAnswer, "did not answer");
    }
    if (setup.clocked()) {
      clocks[stm] -= spentMs;
      if (clocks[stm] < -settings.timeMarginMs) return fault(idx, Fault::TimeLoss, "loses on time");
      clocks[stm] += settings.incMs;
    }
    std::string_view rest = std::string_view(line).substr(8);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::string word(rest.substr(0, rest.find(' ')));
    const Move m = UCI::to_move(pos, word);
    if (m == NoMove) return fault(idx, Fault::IllegalMove, "plays an illegal move " + word);

    game.sanMoves.push_back(Pgn::san(pos, m));
    states.emplace_back();
    pos.do_move(m, states.back());
    moves += " " + word;
    scores[idx].push_back(lastScore);

    const bool noMoves = MoveList<LegalMoves>(pos).size() == 0;
    const auto end = [&](int winner, const std::string& why) {
      game.winner = winner;
      game.reason = why;
      return game;
    };
    if (noMoves && pos.checkers()) return end(idx, stm == White ? "White mates" : "Black mates");
    if (noMoves) return end(-1, "stalemate");
    if (insufficient_material(pos)) return end(-1, "insufficient material");
    if (pos.state_info()->repetitionDistance < 0) return end(-1, "3-fold repetition");
    if (pos.rule50_count() >= 100) return end(-1, "fifty-move rule");
    if (int(game.sanMoves.size()) >= settings.maxPlies) return end(-1, "adjudication: game too long");
    const auto held = [](const std::vector<std::optional<int>>& s, int count, auto&& holds) {
      if (int(s.size()) < count) return false;
      for (size_t i = s.size() - size_t(count); i < s.size(); ++i)
        if (!s[i] || !holds(*s[i])) return false;
      return true;
    };
    if (const auto& r = settings.resign;
        r && held(scores[idx], r->moveCount, [&](int s) { return s <= -r->score; }))
      return end(1 - idx, "adjudication: " + setup.name + " resigns");
    const int moveNumber = 1 + (pos.game_ply() - (pos.side_to_move() == Black)) / 2;
    if (const auto& d = settings.draw; d && moveNumber > d->moveNumber) {
      const auto small = [&](int s) { return std::abs(s) <= d->score; };
      if (held(scores[0], d->moveCount, small) && held(scores[1], d->moveCount, small))
        return end(-1, "adjudication: draw");
    }
  }
}

}  // namespace Match
