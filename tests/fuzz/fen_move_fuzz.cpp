// FEN and move text: the first line is a FEN, read both as standard chess and
// as Chess960; the words after it are moves in coordinate notation, played
// when legal. Every position reached must pass the board's self-check, write
// a FEN that reads back to itself, and keep its key through each move made
// and unmade; the input's bytes, read as raw 16-bit moves, must be judged by
// the move tests without harm.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>

#include "core/movegen.h"
#include "core/notation.h"
#include "core/position.h"
#include "fuzz_support.h"

namespace {

// Every legal move made and unmade, with its check and key predictions.
void try_every_move(Position& pos) {
  const Key key = pos.key();
  const std::string fen = pos.fen();
  for (const ExtMove& m : MoveList<LegalMoves>(pos)) {
    FUZZ_CHECK(pos.pseudo_legal(m.move) && pos.legal(m.move));
    // Text names a legal move that writes the same text. (Not always this
    // move: in standard chess a castling king that is not on the e-file can
    // share its text with a plain king step.)
    const std::string text = UCI::move(m.move, pos.is_chess960());
    FUZZ_CHECK(UCI::move(UCI::to_move(pos, text), pos.is_chess960()) == text);
    const bool givesCheck = pos.gives_check(m.move);
    (void)pos.see_ge(m.move, Value(0));
    StateInfo st;
    pos.do_move(m.move, st, givesCheck);
    FUZZ_CHECK(bool(pos.checkers()) == givesCheck);
    FUZZ_CHECK(pos.pos_is_ok());
    pos.undo_move(m.move);
    FUZZ_CHECK(pos.key() == key);
  }
  FUZZ_CHECK(pos.fen() == fen);
}

// Raw 16-bit values from the input, as a damaged table or file could hand
// them to the search.
void try_raw_moves(Position& pos, const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
    const Move m = Move(data[i] | data[i + 1] << 8);
    if (!pos.pseudo_legal(m) || !pos.legal(m)) continue;
    bool generated = false;
    for (const ExtMove& g : MoveList<LegalMoves>(pos)) generated |= g.move == m;
    FUZZ_CHECK(generated);
  }
}

void run(const std::string& fen, bool chess960, const std::string& moves, const uint8_t* data, size_t size) {
  if (!Position::valid_fen(fen)) return;
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(fen, chess960, &states.back(), nullptr);
  FUZZ_CHECK(pos.pos_is_ok());

  // The FEN the position writes reads back to the same position.
  {
    const std::string written = pos.fen();
    FUZZ_CHECK(Position::valid_fen(written));
    StateInfo st;
    Position again;
    again.set(written, chess960, &st, nullptr);
    FUZZ_CHECK(again.fen() == written && again.key() == pos.key());
    const std::string flipped = pos.flipped_fen();
    if (Position::valid_fen(flipped)) {
      StateInfo fst;
      Position mirror;
      mirror.set(flipped, chess960, &fst, nullptr);
      FUZZ_CHECK(mirror.pos_is_ok());
    }
  }

  try_raw_moves(pos, data, size);
  std::istringstream words(moves);
  int played = 0;
  for (std::string word; words >> word && played < 256;) {
    const Move m = UCI::to_move(pos, word);
    if (m == NoMove) continue;
    states.emplace_back();
    pos.do_move(m, states.back());
    FUZZ_CHECK(pos.pos_is_ok());
    ++played;
  }
  try_every_move(pos);
  (void)pos.is_draw(0);
  (void)pos.has_game_cycle(0);
  (void)pos.has_repeated();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quiet_output();
  Fuzz::init_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = Fuzz::split_lines(data, size, 2);
  const std::string moves = parts.size() > 1 ? parts[1] : "";
  for (bool chess960 : {false, true}) run(parts[0], chess960, moves, data, size);
  return 0;
}
