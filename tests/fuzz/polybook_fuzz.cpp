// A Polyglot book: the input is the file. It is loaded, then asked for a move
// along a game from the initial position that follows the book while it has
// moves (and the first legal move when it has none). A promotion the book
// holds is handed over unchecked, for the caller to find it is no root move;
// whatever the answer, the position must come back as it was.
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "book/polybook.h"
#include "core/movegen.h"
#include "core/position.h"
#include "fuzz_support.h"

namespace {
constexpr int GamePlies = 24;
const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quiet_output();
  Fuzz::init_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::remember_input(data, size);
  const std::string path = Fuzz::scratch_path("book.bin");
  FUZZ_CHECK(Fuzz::write_file(path, data, size));

  for (bool bestMove : {false, true}) {
    PolyBook book;
    book.init(path);
    book.set_random_state(1);
    book.set_best_book_move(bestMove);

    std::deque<StateInfo> states(1);
    Position pos;
    pos.set(StartFen, false, &states.back(), nullptr);
    for (int ply = 0; ply < GamePlies; ++ply) {
      const MoveList<LegalMoves> legal(pos);
      if (legal.size() == 0) break;
      const Key key = pos.key();
      Move m = book.probe(pos);
      FUZZ_CHECK(pos.key() == key && pos.pos_is_ok());
      if (!legal.contains(m)) m = legal.begin()->move;
      states.emplace_back();
      pos.do_move(m, states.back());
    }
  }
  return 0;
}
