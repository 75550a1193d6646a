// Setting positions from text, writing them back, keys and derived state.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/movegen.h"
#include "core/perft.h"
#include "core_test_support.h"

namespace {

using CoreTest::Board;

TEST(PositionKeys, FixedTablesAndInitialPosition) {
  Board b(StartFEN);
  EXPECT_EQ(Zobrist::side, 0x4416F6191E3975A5ULL);
  EXPECT_EQ(Zobrist::noPawns, 0x0C6F19A61656271DULL);
  EXPECT_EQ(Zobrist::psq[WhitePawn][SqA1], 0x083610FB1CD7C6A5ULL);
  EXPECT_EQ(Zobrist::castling[WhiteKingSide | BlackQueenSide],
            Zobrist::castling[WhiteKingSide] ^ Zobrist::castling[BlackQueenSide]);
  EXPECT_EQ(Zobrist::castling[NoCastling], 0u);
  EXPECT_EQ(b.pos.key(), StartPositionKey);
  EXPECT_EQ(b.pos.key(), 0xB4D30CD15A43432DULL);
  EXPECT_EQ(b.pos.castle_rights(), AnyCastling);
  EXPECT_EQ(b.pos.ep_square(), NoSquare);
  EXPECT_EQ(b.pos.rule50_count(), 0);
  EXPECT_EQ(b.pos.game_ply(), 0);
  EXPECT_EQ(b.pos.fen(), StartFEN);
  EXPECT_EQ(b.pos.non_pawn_material(White), 2 * 781 + 2 * 825 + 2 * 1276 + 2538);
  EXPECT_EQ(b.pos.count(White), 16);
  EXPECT_EQ(b.pos.count(BlackPawn), 8);
  EXPECT_TRUE(b.pos.pos_is_ok());
  EXPECT_EQ(b.st.netAccumulator.computed[White], Eval::NNUE::AccumulatorRefresh);
  EXPECT_EQ(b.st.netAccumulator.computed[Black], Eval::NNUE::AccumulatorRefresh);
}

TEST(PositionKeys, CuckooTableHoldsEveryReversiblePieceMove) {
  CoreTest::init_tables();
  int entries = 0;
  for (int i = 0; i < CuckooSize; ++i) {
    if (cuckooMove[i] == NoMove) {
      EXPECT_EQ(cuckoo[i], 0u);
      continue;
    }
    ++entries;
    const Key k = cuckoo[i];
    EXPECT_TRUE(cuckoo_h1(k) == i || cuckoo_h2(k) == i);
  }
  EXPECT_EQ(entries, 3668);
}

TEST(PositionKeys, HashKeyFollowsTheFiftyMoveCounter) {
  const std::string base = "4k3/8/8/8/8/8/8/R3K3 w - - ";
  Board fresh(base + "13 40"), at14(base + "14 40"), at21(base + "21 40"), at22(base + "22 40");
  EXPECT_EQ(fresh.pos.hash_key(), fresh.pos.key());
  EXPECT_EQ(at14.pos.hash_key(), at14.pos.key() ^ mix_key(0));
  EXPECT_EQ(at21.pos.hash_key(), at21.pos.key() ^ mix_key(0));
  EXPECT_EQ(at22.pos.hash_key(), at22.pos.key() ^ mix_key(1));
  EXPECT_EQ(fresh.pos.key(), at22.pos.key());
}

TEST(PositionKeys, MaterialKeyDependsOnlyOnPieceCounts) {
  Board a("4k3/pp6/8/3n4/8/8/5PPP/2B1K3 w - - 0 1");
  Board b("2n1k3/7p/p7/8/8/1B6/P4P1P/4K3 b - - 3 30");
  Board c("4k3/pp6/8/3b4/8/8/5PPP/2B1K3 w - - 0 1");
  EXPECT_EQ(a.pos.material_key(), b.pos.material_key());
  EXPECT_NE(a.pos.material_key(), c.pos.material_key());
  EXPECT_NE(a.pos.pawn_key(), b.pos.pawn_key());
}

struct RoundTrip {
  const char* in;
  const char* out;
};

TEST(PositionFen, RoundTripsAndNormalisesEnPassant) {
  const RoundTrip cases[] = {
      {"8/8/8/8/8/8/8/K6k b - - 5 40", "8/8/8/8/8/8/8/K6k b - - 5 40"},
      // No Black pawn can take on e3.
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {"4k3/8/8/4Pp2/8/7K/8/8 w - f6 0 2", "4k3/8/8/4Pp2/8/7K/8/8 w - f6 0 2"},
      // The f5 pawn alone shields the White king on h3 from the bishop.
      {"4k3/3b4/8/4Pp2/8/7K/8/8 w - f6 0 2", "4k3/3b4/8/4Pp2/8/7K/8/8 w - - 0 2"},
      // Wrong rank for the side to move.
      {"4k3/8/8/4Pp2/8/7K/8/8 w - f3 0 2", "4k3/8/8/4Pp2/8/7K/8/8 w - - 0 2"},
      // Missing clocks read as zero; full-move 0 is treated as 1.
      {"4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 b - - 7", "4k3/8/8/8/8/8/8/4K3 b - - 7 1"},
      // Unknown castling letters are skipped.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkqXz - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
  };
  for (const RoundTrip& c : cases) {
    Board b(c.in);
    EXPECT_EQ(b.pos.fen(), c.out) << c.in;
    EXPECT_TRUE(b.pos.pos_is_ok()) << c.in;
  }
  Board kept("4k3/8/8/4Pp2/8/7K/8/8 w - f6 0 2");
  EXPECT_EQ(kept.pos.ep_square(), SqF6);
  EXPECT_EQ(kept.pos.game_ply(), 2);
  Board late("8/8/8/8/8/8/8/K6k b - - 5 40");
  EXPECT_EQ(late.pos.game_ply(), 79);
  EXPECT_EQ(late.pos.rule50_count(), 5);
}

TEST(PositionFen, CastlingLettersFindTheirRooks) {
  const std::string board = "4k3/8/8/8/8/8/8/1R2K1R1 w ";
  Board kingSide(board + "K - 0 1", true), queenSide(board + "B - 0 1", true);
  EXPECT_EQ(kingSide.pos.castle_rights(), WhiteKingSide);
  EXPECT_EQ(kingSide.pos.castling_rook_square(WhiteKingSide), SqG1);
  EXPECT_EQ(kingSide.pos.fen(), board + "G - 0 1");
  EXPECT_EQ(queenSide.pos.castle_rights(), WhiteQueenSide);
  EXPECT_EQ(queenSide.pos.castling_rook_square(WhiteQueenSide), SqB1);
  EXPECT_EQ(queenSide.pos.fen(), board + "B - 0 1");

  Board shredder("rk2r3/8/8/8/8/8/8/RK2R3 w EAea - 0 1", true);
  EXPECT_EQ(shredder.pos.castle_rights(), AnyCastling);
  EXPECT_EQ(shredder.pos.castling_rook_square(BlackQueenSide), SqA8);
  EXPECT_EQ(shredder.pos.fen(), "rk2r3/8/8/8/8/8/8/RK2R3 w EAea - 0 1");
}

// A castling right needs its king on the back rank and an own rook where the
// letter points; text that claims one without it is refused as a whole.
TEST(PositionFen, CastlingLettersWithoutAMatchingRookAreRejected) {
  const char* cases[] = {
      "4k3/8/8/8/8/8/8/R3K3 w K - 0 1",     // only a queen-side rook
      "4k3/8/8/8/8/8/8/4K2R w Q - 0 1",     // only a king-side rook
      "4k3/8/8/8/8/8/8/4K3 w A - 0 1",      // file letter with no rook
      "4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1",   // king off its back rank
      "4k3/8/8/8/8/8/8/4K2r w K - 0 1",     // rook of the other colour
      "4k3/8/8/8/8/8/8/4K2R w E - 0 1",     // the king's own file
      "r3k3/8/8/8/8/8/8/R3K3 w Qk - 0 1",   // Black's king side has no rook
      "rk2r3/8/8/8/8/8/8/RK2R3 w C - 0 1",  // Chess960 letter with no rook on c1
  };
  Board b("4k3/8/8/8/8/8/8/R3K3 w Q - 3 20");
  const std::string before = b.pos.fen();
  for (const char* fen : cases) {
    EXPECT_FALSE(Position::valid_fen(fen)) << fen;
    StateInfo st{};
    b.pos.set(fen, true, &st, nullptr);
    EXPECT_EQ(b.pos.fen(), before) << fen;
  }
  EXPECT_TRUE(Position::valid_fen("rk2r3/8/8/8/8/8/8/RK2R3 w EAea - 0 1"));
  EXPECT_TRUE(Position::valid_fen("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1"));
  EXPECT_TRUE(Position::valid_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
}

TEST(PositionFen, MalformedTextIsRejectedAndLeavesThePositionAlone) {
  const char* cases[] = {
      "",
      "garbage",
      "8/8/8/8/8/8/8/8 w - - 0 1",                          // no kings
      "K7/8/8/8/8/8/8/K6k w - - 0 1",                       // two White kings
      "4k3/8/8/8/8/8/8/8 w - - 0 1",                        // no White king
      "9/8/8/8/8/8/8/K6k w - - 0 1",                        // rank too long
      "4k3/8/8/8/8/8/8/K6k1 w - - 0 1",                     // piece past the h-file
      "4k3/8/8/8/8/8/8 w - - 0 1",                          // seven ranks
      "4k3/8/8/8/8/8/8/8/4K3 w - - 0 1",                    // nine ranks
      "4k3/8/8/8/8/8/8/4K2 w - - 0 1",                      // short last rank
      "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk w - - 0 1",
      "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",                      // pawn on the last rank
      "4k3/8/8/8/8/8/8/p3K3 b - - 0 1",                     // pawn on the first rank
      "k6R/8/8/8/8/8/8/K7 w - - 0 1",                       // side not to move in check
      "QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/K6k w - - 0 1",          // more pieces than promotions allow
      "4k3/8/8/8/8/8/PPPPPPPP/NNN1K3 w - - 0 1",            // a third knight with eight pawns
      "4k3/8/8/8/8/8/8/4K3",                                // no side to move
      "4k3/8/8/8/8/8/8/4K3 ",
      "////////",
      "4k3/8/8/8/8/8/8/4K3/ w - - 0 1",
  };
  Board b("4k3/8/8/8/8/8/8/R3K3 w Q - 3 20");
  const std::string before = b.pos.fen();
  const Key keyBefore = b.pos.key();
  for (const char* fen : cases) {
    EXPECT_FALSE(Position::valid_fen(fen)) << fen;
    StateInfo st{};
    b.pos.set(fen, false, &st, nullptr);
    EXPECT_EQ(b.pos.fen(), before) << fen;
    EXPECT_EQ(b.pos.key(), keyBefore) << fen;
  }
  EXPECT_TRUE(Position::valid_fen(StartFEN));
  EXPECT_TRUE(Position::valid_fen("4k3/8/8/8/8/8/PPPPPPPP/QQQQKQQQ w - - 0 1") == false);
  EXPECT_TRUE(Position::valid_fen("4k3/8/8/8/8/8/8/QQQQKQQQ w - - 0 1"));
}

// Random edits of valid texts: whatever is accepted must be a sound position
// that generates, makes and unmakes moves.
TEST(PositionFen, MutatedTextNeverBreaksThePosition) {
  CoreTest::init_tables();
  const std::string seeds[] = {StartFEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                               "4k3/8/8/4Pp2/8/7K/8/8 w - f6 0 2", "rk2r3/8/8/8/8/8/8/RK2R3 w EAea - 0 1",
                               "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"};
  const std::string alphabet = "pnbrqkPNBRQK12345678/ -wbKQkqABCDEFGHabcdefgh036x";
  SeededRandom rng(20240601);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string fen = seeds[rng.rand<uint64_t>() % 5];
    const int edits = 1 + int(rng.rand<uint64_t>() % 3);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng.rand<uint64_t>() % fen.size();
      const char ch = alphabet[rng.rand<uint64_t>() % alphabet.size()];
      switch (rng.rand<uint64_t>() % 3) {
        case 0: fen[at] = ch; break;
        case 1: fen.insert(fen.begin() + at, ch); break;
        default: if (fen.size() > 1) fen.erase(at, 1);
      }
    }
    const bool chess960 = rng.rand<uint64_t>() & 1;
    StateInfo st{};
    Position pos;
    pos.set(StartFEN, false, &st, nullptr);
    StateInfo st2{};
    pos.set(fen, chess960, &st2, nullptr);
    if (!Position::valid_fen(fen)) continue;
    ++accepted;
    ASSERT_TRUE(pos.pos_is_ok()) << fen;
    const std::string written = pos.fen();
    Perft::count(pos, 2);
    ASSERT_EQ(pos.fen(), written) << fen;
    StateInfo st3{};
    Position again;
    again.set(written, chess960, &st3, nullptr);
    ASSERT_EQ(again.key(), pos.key()) << fen;
  }
  EXPECT_GT(accepted, 1000);
}

TEST(PositionText, BoardDisplay) {
  Board b(StartFEN);
  std::ostringstream os;
  os << b.pos;
  const std::string text = os.str();
  EXPECT_EQ(text.rfind("\n +---+---+---+---+---+---+---+---+\n | r | n |", 0), 0u);
  EXPECT_NE(text.find(" | r | n | b | q | k | b | n | r | 8\n"), std::string::npos);
  EXPECT_NE(text.find("   a   b   c   d   e   f   g   h\n"), std::string::npos);
  EXPECT_NE(text.find("\nFen: " + std::string(StartFEN) + "\nKey: B4D30CD15A43432D\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 11), "\nCheckers: ");

  Board check("4k3/8/8/8/1b6/8/8/4K2r w - - 0 1");
  std::ostringstream os2;
  os2 << check.pos << 12;
  EXPECT_NE(os2.str().find("\nCheckers: h1 b4 12"), std::string::npos);
}

TEST(PositionText, FlipMirrorsColours) {
  // The initial set-up mirrors onto itself; the turn passes to Black.
  Board start(StartFEN);
  start.pos.flip();
  EXPECT_EQ(start.pos.fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  start.pos.flip();
  EXPECT_EQ(start.pos.fen(), StartFEN);

  Board ep("rnbqkbnr/pppp1ppp/8/3Pp3/8/8/PPP1PPPP/RNBQKBNR w KQkq e6 0 3");
  const Key before = ep.pos.key();
  ep.pos.flip();
  EXPECT_EQ(ep.pos.fen(), "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3");
  EXPECT_EQ(ep.pos.ep_square(), SqE3);
  EXPECT_TRUE(ep.pos.pos_is_ok());
  ep.pos.flip();
  EXPECT_EQ(ep.pos.key(), before);
}

TEST(PositionText, EndgameCodes) {
  CoreTest::init_tables();
  struct Case {
    const char* code;
    Color strong;
    const char* fen;
  } cases[] = {{"KBPKN", White, "8/kn6/8/8/8/8/KBP5/8 w - - 0 10"},
               {"KBPKN", Black, "8/KN6/8/8/8/8/kbp5/8 w - - 0 10"},
               {"KRvK", White, "8/k7/8/8/8/8/KR6/8 w - - 0 10"},
               {"KQKR", Black, "8/KR6/8/8/8/8/kq6/8 w - - 0 10"}};
  for (const Case& c : cases) {
    StateInfo st{};
    Position pos;
    pos.set(c.code, c.strong, &st);
    EXPECT_EQ(pos.fen(), c.fen) << c.code;
  }
  StateInfo st1{}, st2{};
  Position a, b;
  a.set("KRPvKB", White, &st1);
  b.set("8/kb6/8/8/8/8/KRP5/8 w - - 0 10", false, &st2, nullptr);
  EXPECT_EQ(a.material_key(), b.material_key());
}

TEST(PositionCheckInfo, BlockersPinnersAndCheckingSquares) {
  // The White bishop on e2 is pinned by the rook on e8; the Black pawn on g7 is
  // pinned by the bishop on b2.
  Board b("4r2k/6p1/8/8/8/8/1B2B3/4K3 w - - 0 1");
  EXPECT_EQ(b.pos.blockers_for_king(White), square_bb(SqE2));
  EXPECT_EQ(b.pos.pinners(Black), square_bb(SqE8));
  EXPECT_EQ(b.pos.blockers_for_king(Black), square_bb(SqG7));
  EXPECT_EQ(b.pos.pinners(White), square_bb(SqB2));
  EXPECT_EQ(b.pos.check_squares(Knight), PseudoAttacks[Knight][SqH8]);
  EXPECT_EQ(b.pos.check_squares(Pawn), square_bb(SqG7));
  EXPECT_EQ(b.pos.check_squares(King), 0u);
  EXPECT_EQ(b.pos.checkers(), 0u);
}

}  // namespace
