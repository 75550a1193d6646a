// Move generation kinds, their order and their agreement with the move tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/movegen.h"
#include "core/notation.h"
#include "core_test_support.h"

namespace {

using CoreTest::Board;

// Keeps the order of the generator, so comparing the result with a written list tests the order as
// well as the moves. The Chess960 flag is passed on because it changes how castling is written.
template <GenType T>
std::vector<std::string> texts(const Position& pos) {
  std::vector<std::string> out;
  for (const ExtMove& m : MoveList<T>(pos)) out.push_back(UCI::move(m, pos.is_chess960()));
  return out;
}

// Narrows the list to one piece without disturbing the order, so the tests need not spell out the
// king's moves.
template <GenType T>
std::vector<std::string> texts_from(const Position& pos, Square from) {
  std::vector<std::string> out;
  for (const ExtMove& m : MoveList<T>(pos))
    if (from_sq(m) == from) out.push_back(UCI::move(m, pos.is_chess960()));
  return out;
}

using Texts = std::vector<std::string>;

TEST(MoveGeneration, PromotionOrderDependsOnKnightCheck) {
  Board checking("8/1P6/2k5/8/8/8/8/K7 w - - 0 1");
  // A knight on b8 attacks c6, where the king stands, so the knight promotion moves up to second
  // place.
  EXPECT_EQ(texts_from<AllNonEvasions>(checking.pos, SqB7), (Texts{"b7b8q", "b7b8n", "b7b8r", "b7b8b"}));
  // The checking knight promotion is listed with the captures although it takes nothing, and is
  // therefore missing from the quiet moves below.
  EXPECT_EQ(texts_from<CaptureMoves>(checking.pos, SqB7), (Texts{"b7b8q", "b7b8n"}));
  EXPECT_EQ(texts_from<QuietMoves>(checking.pos, SqB7), (Texts{"b7b8r", "b7b8b"}));
  // Promotions are not listed as quiet checks, even though b7b8n gives check.
  EXPECT_TRUE(texts_from<QuietChecks>(checking.pos, SqB7).empty());

  Board quiet("8/1P6/8/8/8/8/8/K6k w - - 0 1");
  // With the king on h1 the knight gives no check and falls back to last place, among the quiet
  // moves.
  EXPECT_EQ(texts_from<AllNonEvasions>(quiet.pos, SqB7), (Texts{"b7b8q", "b7b8r", "b7b8b", "b7b8n"}));
  EXPECT_EQ(texts_from<CaptureMoves>(quiet.pos, SqB7), (Texts{"b7b8q"}));
  EXPECT_EQ(texts_from<QuietMoves>(quiet.pos, SqB7), (Texts{"b7b8r", "b7b8b", "b7b8n"}));

  // Capturing promotions come first, towards the h-file first for White.
  Board captures("r1r5/1P6/8/8/8/8/8/1K5k w - - 0 1");
  EXPECT_EQ(texts_from<CaptureMoves>(captures.pos, SqB7), (Texts{"b7c8q", "b7a8q", "b7b8q"}));
  // Promotions to a lesser piece count as quiet even when they capture, as b7c8r does. Three
  // target squares with three pieces each make nine moves.
  EXPECT_EQ(texts_from<QuietMoves>(captures.pos, SqB7),
            (Texts{"b7c8r", "b7c8b", "b7c8n", "b7a8r", "b7a8b", "b7a8n", "b7b8r", "b7b8b", "b7b8n"}));
}

TEST(MoveGeneration, InitialPositionOrder) {
  Board b(StartFEN);
  // Single pawn steps come first from the a-file to the h-file, then the double steps, then the
  // knights: 8 + 8 + 4 = 20 moves.
  EXPECT_EQ(texts<LegalMoves>(b.pos),
            (Texts{"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "a2a4", "b2b4",
                   "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"}));
  EXPECT_TRUE(texts<CaptureMoves>(b.pos).empty());
}

TEST(MoveGeneration, EvasionsFromAKnightCheck) {
  // The knight on d3 checks; nothing can block it.
  Board b("4k3/8/8/8/8/3n4/2P1P3/3QK3 w - - 0 1");
  ASSERT_TRUE(b.pos.checkers());
  // King steps come first, then captures of the checking knight. The knight covers f2, yet e1f2 is
  // listed: evasions are only pseudo-legal, and legal() has to sort out such steps.
  EXPECT_EQ(texts<CheckEvasions>(b.pos), (Texts{"e1f1", "e1d2", "e1f2", "c2d3", "e2d3", "d1d3"}));
}

TEST(MoveGeneration, DoubleCheckLeavesOnlyKingMoves) {
  // Rook and knight check; the king may not step back along the rank, and
  // the illegal d2 is replaced by the last move of the list.
  Board b("4k3/8/8/8/8/5n2/8/r3K2R w - - 0 1");
  ASSERT_TRUE(more_than_one(b.pos.checkers()));
  EXPECT_EQ(texts<CheckEvasions>(b.pos), (Texts{"e1d2", "e1e2", "e1f2"}));
  // Follows from removal by overwriting: e1d2 in the first slot is illegal and gives way to e1f2
  // from the end, which leaves e1f2, e1e2. Removal that kept the order would fail here.
  EXPECT_EQ(texts<LegalMoves>(b.pos), (Texts{"e1f2", "e1e2"}));
}

TEST(MoveGeneration, CastlingNeedsAnEmptyPathButNotASafeOne) {
  Board clear("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  const Texts all = texts<AllNonEvasions>(clear.pos);
  EXPECT_EQ(std::count(all.begin(), all.end(), "e1g1"), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "e1c1"), 1);

  // On the long side c1 and d1 are empty and only the knight on b1 is in the way. The king never
  // crosses b1, but the rook does, so castling must not be generated.
  Board blocked("r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1");
  const Texts none = texts<AllNonEvasions>(blocked.pos);
  EXPECT_EQ(std::count(none.begin(), none.end(), "e1g1"), 0);
  EXPECT_EQ(std::count(none.begin(), none.end(), "e1c1"), 0);

  // f1 is attacked: generated, then refused by the legality test.
  Board attacked("r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1");
  // Built as king takes own rook, e1 to h1, although the text form of the same move is e1g1.
  const Move shortCastle = make<Castling>(SqE1, SqH1);
  EXPECT_TRUE(MoveList<AllNonEvasions>(attacked.pos).contains(shortCastle));
  EXPECT_FALSE(attacked.pos.legal(shortCastle));
  EXPECT_FALSE(MoveList<LegalMoves>(attacked.pos).contains(shortCastle));
}

TEST(MoveGeneration, CrowdedBoardStaysWithinTheList) {
  // The most moves a reachable position is known to have.
  Board b("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
  EXPECT_EQ(MoveList<AllNonEvasions>(b.pos).size(), 218u);
  // The same count as above, so the legality filter must not drop a single move here.
  EXPECT_EQ(MoveList<LegalMoves>(b.pos).size(), 218u);
}

TEST(MoveGeneration, CheckmateHasNoLegalMoves) {
  // The f- and g-pawns have moved away, so the queen on h4 checks along the open diagonal through
  // g3 and f2.
  Board mate("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
  EXPECT_EQ(MoveList<LegalMoves>(mate.pos).size(), 0u);
}

// Positions along random games from varied starts, for the agreement checks.
std::vector<std::pair<std::string, bool>> sample_positions() {
  // This function sets its positions directly instead of through Board, so it prepares the tables
  // itself.
  CoreTest::init_tables();
  const std::pair<const char*, bool> starts[] = {
      {StartFEN, false},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
      {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", false},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1", true},
      {"2r1kr2/8/8/8/8/8/8/1R2K1R1 w GBgc - 0 1", true}};
  // The flag travels with the text because the reader of the text has to be told whether it is
  // Chess960.
  std::vector<std::pair<std::string, bool>> out;
  SeededRandom rng(99);
  for (const auto& [fen, chess960] : starts)
    for (int game = 0; game < 12; ++game) {
      // Record 0 holds the start and 1 to 79 the moves. Each game yields up to 79 positions, so 8
      // starts with 12 games each give at most 8 * 12 * 79 = 7584.
      StateInfo states[80];
      Position pos;
      pos.set(fen, chess960, &states[0], nullptr);
      for (int ply = 1; ply < 80; ++ply) {
        // Stored before the test for remaining moves, so positions that end in mate or stalemate
        // are part of the sample too.
        out.emplace_back(pos.fen(), chess960);
        const MoveList<LegalMoves> moves(pos);
        if (!moves.size()) break;
        pos.do_move(*(moves.begin() + rng.rand<uint64_t>() % moves.size()), states[ply]);
      }
    }
  return out;
}

// Builds the pseudo-legal list that fits the position and then holds the other kinds,
// pseudo_legal(), legal() and gives_check() against it.
TEST(MoveGeneration, KindsAgreeWithEachOtherAndWithTheMoveTests) {
  for (const auto& [fen, chess960] : sample_positions()) {
    Board b(fen, chess960);
    const Position& pos = b.pos;
    // Adds the position's text to any failure message in the rest of the loop body.
    SCOPED_TRACE(fen);

    std::vector<Move> pseudo;
    if (pos.checkers())
      for (const ExtMove& m : MoveList<CheckEvasions>(pos)) pseudo.push_back(m);
    else
      for (const ExtMove& m : MoveList<AllNonEvasions>(pos)) pseudo.push_back(m);
    const std::set<Move> pseudoSet(pseudo.begin(), pseudo.end());
    // Equal sizes mean that no move was generated twice. The count of legal moves at the end
    // relies on this.
    ASSERT_EQ(pseudoSet.size(), pseudo.size()) << "duplicate moves";

    if (!pos.checkers()) {
      // Captures and quiet moves split the full list between them.
      std::multiset<Move> split;
      for (const ExtMove& m : MoveList<CaptureMoves>(pos)) split.insert(m);
      for (const ExtMove& m : MoveList<QuietMoves>(pos)) split.insert(m);
      // Multisets keep repeats, so a move listed both as a capture and as quiet fails here, as
      // does one listed in neither.
      ASSERT_EQ(split, std::multiset<Move>(pseudo.begin(), pseudo.end()));
      for (const ExtMove& m : MoveList<CaptureMoves>(pos))
        ASSERT_TRUE(pos.capture(m) || (kind_of(m) == Promotion && promotion_type(m) == Queen) ||
                    (kind_of(m) == Promotion && promotion_type(m) == Knight))
            << UCI::move(m, chess960);

      // Quiet checks: exactly the non-capturing, non-promoting checks, less
      // castling and king steps that check only by uncovering along a queen line.
      std::set<Move> expectedChecks;
      // The yardstick comes from gives_check on the full list, independently of the generator for
      // quiet checks.
      for (Move m : pseudo)
        if (kind_of(m) == Ordinary && !pos.capture(m) && pos.gives_check(m)) expectedChecks.insert(m);
      std::set<Move> checks;
      for (const ExtMove& m : MoveList<QuietChecks>(pos)) {
        ASSERT_TRUE(checks.insert(m).second) << "duplicate " << UCI::move(m, chess960);
        // Tests one direction, that nothing extra is generated. The loop below deals with checks
        // that are missing.
        ASSERT_TRUE(expectedChecks.count(m)) << UCI::move(m, chess960);
      }
      for (Move m : expectedChecks)
        if (!checks.count(m)) {
          ASSERT_EQ(type_of(pos.moved_piece(m)), King) << "missing " << UCI::move(m, chess960);
          // attacks_bb is given no occupied squares, so only the geometry counts: the king's
          // target must lie on a rank, file or diagonal of the enemy king.
          ASSERT_TRUE(attacks_bb<Queen>(pos.king_square(~pos.side_to_move())) & to_sq(m));
        }
    }

    // Every ordinary from-to pair is pseudo-legal exactly when generated.
    for (Square from = SqA1; from <= SqH8; ++from)
      for (Square to = SqA1; to <= SqH8; ++to) {
        // All 64 * 64 pairs are tried, including empty origin squares and moves that go nowhere,
        // which pseudo_legal must refuse.
        const Move m = make_move(from, to);
        // In check, a king step onto an attacked square is generated but not pseudo-legal.
        const bool refusedKingStep = pos.checkers() && from == pos.king_square(pos.side_to_move()) &&
                                     (pos.attackers_of(to, pos.pieces() ^ from) & pos.pieces(~pos.side_to_move()));
        // The test above takes the king off its square first, so a rook's line runs on through it
        // and a step straight back counts as attacked. Outside check nothing is exempted, and a
        // king step onto an attacked square must count as pseudo-legal.
        ASSERT_EQ(pos.pseudo_legal(m), pseudoSet.count(m) == 1 && !refusedKingStep) << UCI::move(m, chess960);
      }

    const MoveList<LegalMoves> legalMoves(pos);
    size_t legalCount = 0;
    for (Move m : pseudo) {
      if (!pos.legal(m)) continue;
      // Also covers castling, promotions and en passant, which the loop over plain square pairs
      // could not build.
      ASSERT_TRUE(pos.pseudo_legal(m)) << UCI::move(m, chess960);
      ++legalCount;
      ASSERT_TRUE(legalMoves.contains(m)) << UCI::move(m, chess960);

      // gives_check agrees with the board after the move.
      StateInfo st;
      // The same object as pos, so the move has to be undone below before the next one is tested.
      Position& mutablePos = b.pos;
      const bool check = mutablePos.gives_check(m);
      // Passes true whatever gives_check said, so the checkers found afterwards do not depend on
      // the answer under test.
      mutablePos.do_move(m, st, true);
      ASSERT_EQ(check, bool(mutablePos.checkers())) << UCI::move(m, chess960);
      // The turn has passed by now, so ~side_to_move() is the side that just moved and its king is
      // the one examined.
      ASSERT_FALSE(mutablePos.attackers_of(mutablePos.king_square(~mutablePos.side_to_move())) &
                   mutablePos.pieces(mutablePos.side_to_move()))
          << "own king left in check by " << UCI::move(m, chess960);
      mutablePos.undo_move(m);
    }
    // Every legal move was found in the list, so with equal counts the list can hold nothing else.
    ASSERT_EQ(legalCount, legalMoves.size());
  }
}

TEST(MoveGeneration, SpecialMovesWithForeignBitsAreNotPseudoLegal) {
  Board b(StartFEN);
  // The squares are those of a good move, as the plain g1f3 below shows. The extra bits alone must
  // get it refused.
  EXPECT_FALSE(b.pos.pseudo_legal(Move(make_move(SqG1, SqF3) | (3 << 12))));
  // As an ordinary move e2e4 would be fine, but a promotion has to end on the last rank.
  EXPECT_FALSE(b.pos.pseudo_legal(make<Promotion>(SqE2, SqE4, Queen)));
  EXPECT_FALSE(b.pos.pseudo_legal(make<EnPassant>(SqE2, SqD3)));
  // The right to castle exists, but the bishop and knight still stand between king and rook.
  EXPECT_FALSE(b.pos.pseudo_legal(make<Castling>(SqE1, SqH1)));
  EXPECT_FALSE(b.pos.pseudo_legal(NoMove));
  EXPECT_FALSE(b.pos.pseudo_legal(NullMove));
  EXPECT_TRUE(b.pos.pseudo_legal(make_move(SqG1, SqF3)));
  EXPECT_FALSE(b.pos.pseudo_legal(make_move(SqE2, SqE5)));
  // The king's own pawn stands on e2. The move after it fails because the pawn on e7 belongs to
  // the side not on turn.
  EXPECT_FALSE(b.pos.pseudo_legal(make_move(SqE1, SqE2)));
  EXPECT_FALSE(b.pos.pseudo_legal(make_move(SqE7, SqE5)));
}

}  // namespace
