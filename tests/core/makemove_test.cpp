// Making and unmaking moves: incremental state against state built from text.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/movegen.h"
#include "core/notation.h"
#include "core_test_support.h"

namespace {

using CoreTest::Board;

// Plays moves given as text, keeping a state record per move.
struct Game {
  // A deque, since emplace_back at the end leaves earlier elements where they are. The position
  // keeps a pointer to its current record, so a container that moved its elements would leave that
  // pointer dangling.
  std::deque<StateInfo> states{1};
  Position pos;

  // The tables are set up before the text is read, and the position starts on the first record of
  // the deque.
  explicit Game(const std::string& fen, bool chess960 = false) {
    CoreTest::init_tables();
    pos.set(fen, chess960, &states.back(), nullptr);
  }
  // ASSERT_NE returns from play() only, so the calling test goes on after a failed move, with the
  // position as it stood before that move.
  void play(const std::string& moves) {
    std::istringstream ss(moves);
    for (std::string text; ss >> text;) {
      // Each text is read against the current position, so the moves have to be parsed one by one
      // as they are played. That is also how "e1g1" becomes a castling move and "e5f6" an en
      // passant capture.
      const Move m = UCI::to_move(pos, text);
      ASSERT_NE(m, NoMove) << text << " in " << pos.fen();
      states.emplace_back();
      pos.do_move(m, states.back());
    }
  }
};

// The fields a move copies forward, compared field by field.
void expect_same_copied_state(const StateInfo& a, const StateInfo& b, const std::string& where) {
  // EXPECT rather than ASSERT, so that one bad move reports every field that differs.
  EXPECT_EQ(a.pawnHash, b.pawnHash) << where;
  EXPECT_EQ(a.materialHash, b.materialHash) << where;
  EXPECT_EQ(a.pieceMaterial[White], b.pieceMaterial[White]) << where;
  EXPECT_EQ(a.pieceMaterial[Black], b.pieceMaterial[Black]) << where;
  EXPECT_EQ(a.castleRights, b.castleRights) << where;
  EXPECT_EQ(a.enPassantSquare, b.enPassantSquare) << where;
}

// Each random game is checked twice: on the way forward against a board built from the text, and
// on the way back against the text and key noted before each move.
TEST(MakeMove, RandomGamesMatchPositionsSetFromText) {
  CoreTest::init_tables();
  const std::pair<const char*, bool> starts[] = {
      {StartFEN, false},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1", true},
      {"rk2r3/pppppppp/8/8/8/8/PPPPPPPP/RK2R3 w EAea - 0 1", true}};
  // A fixed seed repeats the same games on each run, so a failure can be reproduced.
  SeededRandom rng(77);

  for (const auto& [fen, chess960] : starts)
    for (int game = 0; game < 40; ++game) {
      // Sized once and never grown, so the records keep their addresses. Record 0 belongs to the
      // start and records 1 to 199 to the plies, which caps a game at 199 moves.
      std::vector<StateInfo> states(200);
      std::vector<Move> played;
      std::vector<std::string> fens;
      std::vector<Key> keys;
      Position pos;
      pos.set(fen, chess960, &states[0], nullptr);

      for (size_t ply = 1; ply < states.size(); ++ply) {
        const MoveList<LegalMoves> moves(pos);
        // Mate or stalemate ends the game early. The break also keeps the modulo below from
        // dividing by zero, and the moves played so far are still unwound.
        if (!moves.size()) break;
        const Move m = *(moves.begin() + rng.rand<uint64_t>() % moves.size());
        // Text and key are noted before the move, so the last entries describe the position that
        // undoing the last move must bring back.
        fens.push_back(pos.fen());
        keys.push_back(pos.key());
        // Has to be asked before the move is made. The answer is passed on to do_move, so the
        // comparison with the checkers of the fresh board further down is the independent test of
        // it.
        const bool check = pos.gives_check(m);
        pos.do_move(m, states[ply], check);
        played.push_back(m);
        ASSERT_TRUE(pos.pos_is_ok()) << UCI::move(m, chess960) << " from " << fens.back();
        ASSERT_EQ(bool(pos.checkers()), check) << UCI::move(m, chess960) << " from " << fens.back();
        ASSERT_EQ(pos.captured_piece() == NoPiece, !states[ply].captured);

        // The same position set from its text has the same keys and material,
        // except that text may drop an en-passant square no capture can use.
        Board fresh(pos.fen(), chess960);
        expect_same_copied_state(fresh.st, *pos.state_info(), fens.back() + " " + UCI::move(m, chess960));
        // The key includes the en passant file, so the two keys can be compared only when both
        // positions hold the same square.
        if (fresh.pos.ep_square() == pos.ep_square()) {
          ASSERT_EQ(fresh.pos.key(), pos.key()) << pos.fen();
        }
        ASSERT_EQ(fresh.pos.psq_score(), pos.psq_score());
        ASSERT_EQ(fresh.pos.checkers(), pos.checkers());
        ASSERT_EQ(fresh.pos.blockers_for_king(White), pos.blockers_for_king(White));
        ASSERT_EQ(fresh.pos.blockers_for_king(Black), pos.blockers_for_king(Black));
      }

      // Moves are undone last to first. The three stacks shrink together, so their last entries
      // always belong to the same move.
      while (!played.empty()) {
        pos.undo_move(played.back());
        played.pop_back();
        ASSERT_EQ(pos.fen(), fens.back());
        ASSERT_EQ(pos.key(), keys.back());
        ASSERT_TRUE(pos.pos_is_ok());
        fens.pop_back();
        keys.pop_back();
      }
      // Undoing must step back through the records themselves, not just restore equal values: the
      // position ends on the very record it was set with.
      ASSERT_EQ(pos.state_info(), &states[0]);
    }
}

TEST(MakeMove, DoubleStepsSetEnPassantOnlyWhenAPawnCanTake) {
  Game g(StartFEN);
  g.play("e2e4");
  // No black pawn stands on d4 or f4, so nothing could capture on e3 and the key must equal that
  // of a text with "-".
  EXPECT_EQ(g.pos.ep_square(), NoSquare);
  Board text("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(g.pos.key(), text.pos.key());

  g.play("d7d5 e4e5 f7f5");
  // The white pawn on e5 stands beside f5 and can take, so this time the square is kept.
  EXPECT_EQ(g.pos.ep_square(), SqF6);
  Board withEp("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
  Board withoutEp("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3");
  EXPECT_EQ(g.pos.key(), withEp.pos.key());
  // The two texts differ only in the en passant field, so their keys differ by exactly the number
  // for the f-file.
  EXPECT_EQ(g.pos.key() ^ Zobrist::enpassant[FileF], withoutEp.pos.key());

  // Taking en passant and taking it back restores the captured pawn.
  const std::string before = g.pos.fen();
  const Move ep = UCI::to_move(g.pos, "e5f6");
  ASSERT_EQ(kind_of(ep), EnPassant);
  StateInfo st;
  g.pos.do_move(ep, st);
  // The captured pawn stood on f5, not on the target square f6, so both squares need checking
  // after the move and after undoing it.
  EXPECT_TRUE(g.pos.empty(SqF5));
  EXPECT_EQ(g.pos.piece_on(SqF6), WhitePawn);
  EXPECT_EQ(g.pos.captured_piece(), BlackPawn);
  EXPECT_EQ(g.pos.rule50_count(), 0);
  g.pos.undo_move(ep);
  EXPECT_EQ(g.pos.piece_on(SqF5), BlackPawn);
  EXPECT_TRUE(g.pos.empty(SqF6));
  EXPECT_EQ(g.pos.fen(), before);
}

TEST(MakeMove, CastlingMovesKingAndRook) {
  Game g("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 10");
  g.play("e1g1");
  EXPECT_EQ(g.pos.piece_on(SqG1), WhiteKing);
  EXPECT_EQ(g.pos.piece_on(SqF1), WhiteRook);
  EXPECT_TRUE(g.pos.empty(SqE1) && g.pos.empty(SqH1));
  EXPECT_EQ(g.pos.castle_rights(), BlackCastling);
  // A castling move is stored as the king going to its own rook's square, which must not be taken
  // for a capture of that rook.
  EXPECT_EQ(g.pos.captured_piece(), NoPiece);
  // Castling is neither a capture nor a pawn move, so the counter runs on from 3 to 4.
  EXPECT_EQ(g.pos.rule50_count(), 4);
  Board text("r3k2r/8/8/8/8/8/8/R4RK1 b kq - 4 10");
  EXPECT_EQ(g.pos.key(), text.pos.key());

  // Chess960: king and rook swap places through each other's squares.
  Game c("1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1", true);
  // In Chess960 the text names the rook's square. The king already stands on g1 and stays there
  // while the rook goes from h1 to f1, so one of the squares to be filled is also one being
  // vacated.
  c.play("g1h1");
  EXPECT_EQ(c.pos.piece_on(SqG1), WhiteKing);
  EXPECT_EQ(c.pos.piece_on(SqF1), WhiteRook);
  EXPECT_TRUE(c.pos.empty(SqH1));
  EXPECT_TRUE(c.pos.pos_is_ok());
  Board text960("1r4kr/8/8/8/8/8/8/1R3RK1 b hb - 1 1", true);
  EXPECT_EQ(c.pos.key(), text960.pos.key());

  Game d("1r4kr/8/8/8/8/8/8/1R4KR b HBhb - 0 1", true);
  // The long side: the king goes from g8 to c8 and the rook from b8 to d8, while the rook on h8
  // stays. Black loses both rights and White keeps its own.
  d.play("g8b8");
  EXPECT_EQ(d.pos.piece_on(SqC8), BlackKing);
  EXPECT_EQ(d.pos.piece_on(SqD8), BlackRook);
  EXPECT_TRUE(d.pos.empty(SqB8) && d.pos.empty(SqG8));
  Board textLong("2kr3r/8/8/8/8/8/8/1R4KR w HB - 1 2", true);
  EXPECT_EQ(d.pos.key(), textLong.pos.key());
}

TEST(MakeMove, PromotionUpdatesMaterialKeys) {
  Game g("8/1P2k3/8/8/8/8/8/4K3 w - - 0 1");
  g.play("b7b8n");
  Board text("1N6/4k3/8/8/8/8/8/4K3 b - - 0 1");
  EXPECT_EQ(g.pos.material_key(), text.pos.material_key());
  // The only pawn has gone, so the pawn key must come back to that of a board without pawns.
  EXPECT_EQ(g.pos.pawn_key(), text.pos.pawn_key());
  EXPECT_EQ(g.pos.key(), text.pos.key());
  EXPECT_EQ(g.pos.non_pawn_material(White), KnightValueMg);
}

TEST(MakeMove, RepetitionDistance) {
  // After three plies Black's knight is still on f6, so the start position has not come back yet.
  Game g(StartFEN);
  g.play("g1f3 g8f6 f3g1");
  EXPECT_EQ(g.pos.state_info()->repetitionDistance, 0);
  g.play("f6g8");
  // The start position returns after four plies. The value is the distance in plies to the earlier
  // occurrence.
  EXPECT_EQ(g.pos.state_info()->repetitionDistance, 4);
  EXPECT_TRUE(g.pos.has_repeated());
  g.play("g1f3 g8f6 f3g1 f6g8");
  // The third occurrence is again four plies after the one before it. The sign is negative because
  // that earlier one was already a repetition.
  EXPECT_EQ(g.pos.state_info()->repetitionDistance, -4);

  // A pawn move ends the look-back.
  Game p(StartFEN);
  // Both knights are home again, but the pawn on e3 makes this a position that has not occurred
  // before.
  p.play("g1f3 g8f6 e2e3 f6g8 f3g1");
  EXPECT_EQ(p.pos.state_info()->repetitionDistance, 0);
  EXPECT_FALSE(p.pos.has_repeated());
}

TEST(MakeMove, NullMovePassesTheTurn) {
  Game g("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
  const Key key = g.pos.key();
  const std::string fen = g.pos.fen();
  // The position uses this record until the null move is taken back, so it has to live at least
  // that long.
  StateInfo st;
  g.pos.make_null_move(st);
  EXPECT_EQ(g.pos.side_to_move(), Black);
  EXPECT_EQ(g.pos.ep_square(), NoSquare);
  // Only the side to move and the dropped en passant file change the key, as no piece moves.
  EXPECT_EQ(g.pos.key(), key ^ Zobrist::side ^ Zobrist::enpassant[FileF]);
  EXPECT_EQ(g.pos.rule50_count(), 1);
  EXPECT_EQ(st.pliesSinceNull, 0);
  EXPECT_EQ(st.changedPieces.count, 0);
  // White's third move comes after 2 * (3 - 1) = 4 plies, and a null move does not add to them.
  EXPECT_EQ(g.pos.game_ply(), 4);
  g.pos.unmake_null_move();
  EXPECT_EQ(g.pos.fen(), fen);
  EXPECT_EQ(g.pos.key(), key);
}

TEST(MakeMove, NullChildKeyPredictsTheTableKey) {
  // The counters straddle the points where the fifty-move counter joins the key.
  for (const char* fen : {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
                          "4k3/8/8/8/8/8/8/R3K2R w KQ - 13 40", "4k3/8/8/8/8/8/8/R3K2R b KQ - 29 40"}) {
    Game g(fen);
    // Asked before the null move, which raises the counters 0, 13 and 29 to 1, 14 and 30. The
    // prediction has to use the raised counter.
    const Key predicted = g.pos.null_child_hash_key();
    StateInfo st;
    g.pos.make_null_move(st);
    EXPECT_EQ(g.pos.hash_key(), predicted) << fen;
    g.pos.unmake_null_move();
  }
}

TEST(MakeMove, ChildKeysPredictOrdinaryMoves) {
  // Castling rights lost, an en passant square dropped, and fifty-move
  // counters on both sides of the points where the table key changes.
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 13 30",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 21 30",
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
      "4k3/2p5/8/3P4/8/6r1/8/R3K2R b KQ - 45 70",
  };
  for (const char* fen : fens) {
    Game g(fen);
    for (const ExtMove& m : MoveList<LegalMoves>(g.pos)) {
      // Leaves out castling, promotions, en passant captures and pawn double steps. A double step
      // can add an en passant file to the key, depending on whether an enemy pawn can take.
      if (kind_of(m) != Ordinary || (type_of(g.pos.moved_piece(m)) == Pawn && distance(from_sq(m), to_sq(m)) == 2))
        continue;
      // hash_key also depends on the fifty-move counter, so its prediction must allow for a
      // capture or pawn move resetting the counter and for other moves raising it by one.
      const Key predicted = g.pos.child_key(m), predictedHash = g.pos.child_hash_key(m);
      StateInfo st;
      g.pos.do_move(m, st);
      EXPECT_EQ(g.pos.key(), predicted) << fen << " " << UCI::move(m, false);
      EXPECT_EQ(g.pos.hash_key(), predictedHash) << fen << " " << UCI::move(m, false);
      // The list was generated once for this position, so each move must be undone before the next
      // is tried.
      g.pos.undo_move(m);
    }
  }
}

// Entry i names a piece with the squares it left and reached. NoSquare as origin means that it
// appears on the board, and as target that it leaves it.
struct DirtyCase {
  const char* fen;
  const char* move;
  int count;
  // Three entries cover the longest case, a capturing promotion: a2b1q removes the pawn and the
  // rook and adds a queen.
  Piece piece[3];
  Square from[3];
  Square to[3];
};

TEST(MakeMove, ChangedPiecesFollowTheNetworkSwitch) {
  const DirtyCase cases[] = {
      {StartFEN, "g1f3", 1, {WhiteKnight}, {SqG1}, {SqF3}},
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 2, {WhitePawn, BlackPawn}, {SqE4, SqD5}, {SqD5, NoSquare}},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 2, {WhitePawn, BlackPawn}, {SqE5, SqD5}, {SqD6, NoSquare}},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 2, {WhiteKing, WhiteRook}, {SqE1, SqH1}, {SqG1, SqF1}},
      {"4k3/8/8/8/8/8/p7/1R2K3 b - - 0 1", "a2b1q", 3, {BlackPawn, WhiteRook, BlackQueen},
       {SqA2, SqB1, NoSquare}, {NoSquare, NoSquare, SqB1}},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8r", 2, {WhitePawn, WhiteRook}, {SqA7, NoSquare}, {NoSquare, SqA8}},
  };
  const bool saved = Eval::useNNUE;
  for (const DirtyCase& c : cases) {
    for (bool network : {false, true}) {
      Eval::useNNUE = network;
      Game g(c.fen);
      StateInfo st;
      // Fills the record with a known pattern, so that fields do_move leaves alone can be told
      // from those it writes.
      std::memset(static_cast<void*>(&st), 0xA5, sizeof(st));
      const DirtyPiece untouched = st.changedPieces;
      const Move m = UCI::to_move(g.pos, c.move);
      ASSERT_NE(m, NoMove) << c.move;
      g.pos.do_move(m, st);
      // Expected with the network on or off: the new record must not pass for one whose
      // accumulator is already computed.
      EXPECT_EQ(st.netAccumulator.computed[White], Eval::NNUE::AccumulatorEmpty);
      EXPECT_EQ(st.netAccumulator.computed[Black], Eval::NNUE::AccumulatorEmpty);
      const DirtyPiece& dp = st.changedPieces;
      if (!network) {
        // Without the network the count is still written, but the piece and origin lists must keep
        // the fill pattern.
        EXPECT_EQ(dp.count, 1) << c.move;
        EXPECT_EQ(std::memcmp(dp.piece, untouched.piece, sizeof(dp.piece)), 0) << c.move;
        EXPECT_EQ(std::memcmp(dp.from, untouched.from, sizeof(dp.from)), 0) << c.move;
        continue;
      }
      // The loop below reads as many entries as the case expects, so a wrong count has to stop
      // here.
      ASSERT_EQ(dp.count, c.count) << c.move;
      for (int i = 0; i < c.count; ++i) {
        EXPECT_EQ(dp.piece[i], c.piece[i]) << c.move << " entry " << i;
        EXPECT_EQ(dp.from[i], c.from[i]) << c.move << " entry " << i;
        EXPECT_EQ(dp.to[i], c.to[i]) << c.move << " entry " << i;
      }
    }
  }
  Eval::useNNUE = saved;
}

}  // namespace
