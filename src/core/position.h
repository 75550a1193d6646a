// The board of one game as seen by one thread, with its chain of per-ply states.
#pragma once

#include <algorithm>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>

#include "core/accumulator.h"
#include "core/bitboard.h"
#include "core/piece_square.h"
#include "core/thread_context.h"
#include "core/types.h"

namespace Eval {
// Whether positions are evaluated by the network; set only by Eval::NNUE::init.
// do_move reads it to decide whether to record the pieces each move changes.
extern bool useNNUE;
}  // namespace Eval

// Pieces a move changed, for the incremental network update. Entry 0 is the
// moving piece (the king when castling), entry 1 the captured piece or the
// castling rook, a promotion piece is appended after them.
struct DirtyPiece {
  int count;
  Piece piece[3];
  Square from[3];  // NoSquare when the piece is created
  Square to[3];    // NoSquare when the piece disappears
};

// Everything a move changes that cannot be recomputed cheaply when unmaking it.
// The first seven fields are copied forward by do_move; the rest is recomputed.
struct alignas(64) StateInfo {
  // Copied when making a move
  Key pawnHash;
  Key materialHash;
  Value pieceMaterial[ColorCount];
  int castleRights;
  int halfmoveClock;
  int pliesSinceNull;
  Square enPassantSquare;

  // Recomputed by every move
  Key positionHash;
  Bitboard checkers;
  Piece captured;
  StateInfo* prior;
  Bitboard kingBlockers[ColorCount];
  Bitboard pinningSliders[ColorCount];
  Bitboard checkingSquares[PieceTypeCount];
  int repetitionDistance;
  Score priorPsqScore;  // the piece-square score before the move, which unmaking it restores

  // Network accumulator and what the move changed
  Eval::NNUE::Accumulator netAccumulator;
  DirtyPiece changedPieces;
};

// A list of states that never moves its elements: the command loop keeps the
// game's states here and hands the whole list to the search at "go".
using StateListPtr = std::unique_ptr<std::deque<StateInfo>>;

// The 64-bit wrapping linear congruential step used to vary a key.
constexpr Key mix_key(Key k) { return k * 6364136223846793005ULL + 1442695040888963407ULL; }

namespace Zobrist {
extern Key psq[PieceCount][SquareCount];
extern Key enpassant[FileCount];
extern Key castling[CastleFlagCount];
extern Key side, noPawns;
}  // namespace Zobrist

// The 12 piece codes in order: White pawn..king, Black pawn..king.
constexpr Piece Pieces[] = {WhitePawn, WhiteKnight, WhiteBishop, WhiteRook, WhiteQueen, WhiteKing,
                            BlackPawn, BlackKnight, BlackBishop, BlackRook, BlackQueen, BlackKing};

// positionHash of the standard initial position.
constexpr Key StartPositionKey = 0xB4D30CD15A43432DULL;

// Cuckoo tables of reversible piece moves, for the upcoming-repetition test.
constexpr int CuckooSize = 8192;
extern Key cuckoo[CuckooSize];
extern Move cuckooMove[CuckooSize];
constexpr int cuckoo_h1(Key k) { return int(k & 0x1FFF); }
constexpr int cuckoo_h2(Key k) { return int((k >> 16) & 0x1FFF); }

constexpr const char* StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class Position {
 public:
  static void init();

  Position() = default;
  Position(const Position&) = delete;
  Position& operator=(const Position&) = delete;

  // Set-up and text. Text failing valid_fen leaves the position untouched, so a
  // caller about to replace its state list checks valid_fen first.
  static bool valid_fen(const std::string& fenText);
  Position& set(const std::string& fenText, bool chess960, StateInfo* si, ThreadContext* th);
  Position& set(const std::string& code, Color c, StateInfo* si);  // endgame material code
  std::string fen() const;
  std::string flipped_fen() const;  // colours swapped, the board mirrored top to bottom
  void flip();

  // Board
  Bitboard pieces(PieceType pt = AllPieces) const { return typeSets[pt]; }
  Bitboard pieces(PieceType pt1, PieceType pt2) const { return typeSets[pt1] | typeSets[pt2]; }
  Bitboard pieces(Color c) const { return colorSets[c]; }
  Bitboard pieces(Color c, PieceType pt) const { return colorSets[c] & typeSets[pt]; }
  Bitboard pieces(Color c, PieceType pt1, PieceType pt2) const {
    return colorSets[c] & (typeSets[pt1] | typeSets[pt2]);
  }
  Piece piece_on(Square s) const { return boardSquares[s]; }
  bool empty(Square s) const { return boardSquares[s] == NoPiece; }
  Piece moved_piece(Move m) const { return boardSquares[from_sq(m)]; }
  Square ep_square() const { return state->enPassantSquare; }

  // Number of pieces of a code; count(c) is colour c's total.
  int count(Piece pc) const { return pieceCounts[pc]; }
  int count(Color c, PieceType pt) const { return pieceCounts[make_piece(c, pt)]; }
  int count(PieceType pt) const { return count(White, pt) + count(Black, pt); }
  int count(Color c) const { return pieceCounts[make_piece(c, NoPieceType)]; }
  int count() const { return count(White) + count(Black); }

  Square king_square(Color c) const { return lsb(pieces(c, King)); }

  // Castling
  int castle_rights() const { return state->castleRights; }
  bool can_castle(int cr) const { return state->castleRights & cr; }
  bool castling_impeded(CastleFlag cr) const { return pieces() & castlePath[cr]; }
  Square castling_rook_square(CastleFlag cr) const { return castleRookSquare[cr]; }

  // Checking
  Bitboard checkers() const { return state->checkers; }
  Bitboard blockers_for_king(Color c) const { return state->kingBlockers[c]; }
  Bitboard pinners(Color c) const { return state->pinningSliders[c]; }
  Bitboard check_squares(PieceType pt) const { return state->checkingSquares[pt]; }
  void set_check_info(StateInfo* si) const;
  void set_check_squares(StateInfo* si) const;  // the squares from which each piece kind would check

  // Attacks to/from a given square
  Bitboard attackers_of(Square s) const { return attackers_of(s, pieces()); }
  Bitboard attackers_of(Square s, Bitboard occupied) const {
    return (pawn_attacks_bb(Black, s) & pieces(White, Pawn)) | (pawn_attacks_bb(White, s) & pieces(Black, Pawn)) |
           (attacks_bb<Knight>(s) & pieces(Knight)) | (attacks_bb<Rook>(s, occupied) & pieces(Rook, Queen)) |
           (attacks_bb<Bishop>(s, occupied) & pieces(Bishop, Queen)) | (attacks_bb<King>(s) & pieces(King));
  }
  Bitboard find_blockers(Square ksq, Color sliderOwner, Bitboard& pinnersOut) const;

  // Properties of moves
  // legal, gives_check and see_ge settle the common cases inline; the rare
  // ones are left to functions that need many more registers.
  bool legal(Move m) const {
    const Square from = from_sq(m), ksq = king_square(toMove);
    if (kind_of(m) == EnPassant || kind_of(m) == Castling || from == ksq) return special_move_legal(m);
    return !(blockers_for_king(toMove) & from) || aligned(from, to_sq(m), ksq);
  }
  bool pseudo_legal(Move m) const;
  bool capture(Move m) const {
    return (!empty(to_sq(m)) && kind_of(m) != Castling) || kind_of(m) == EnPassant;
  }
  bool capture_or_promotion(Move m) const {
    return kind_of(m) != Ordinary ? kind_of(m) != Castling : !empty(to_sq(m));
  }
  bool gives_check(Move m) const {
    const Square from = from_sq(m), to = to_sq(m);
    if (check_squares(type_of(piece_on(from))) & to) return true;
    if ((blockers_for_king(~toMove) & from) && !aligned(from, to, king_square(~toMove))) return true;
    return kind_of(m) != Ordinary && special_move_gives_check(m);
  }
  Piece captured_piece() const { return state->captured; }

  // Pawns
  bool pawn_passed(Color c, Square s) const {
    return !(pieces(~c, Pawn) & passed_pawn_span(c, s));
  }
  bool opposite_bishops() const {
    return count(WhiteBishop) == 1 && count(BlackBishop) == 1 &&
           ((pieces(White, Bishop) & DarkSquares) != 0) != ((pieces(Black, Bishop) & DarkSquares) != 0);
  }

  // Making and unmaking moves
  void do_move(Move m, StateInfo& newSt, bool givesCheck);
  void do_move(Move m, StateInfo& newSt) { do_move(m, newSt, gives_check(m)); }
  void undo_move(Move m);
  void make_null_move(StateInfo& newSt);
  void unmake_null_move();

  // Static exchange evaluation
  bool see_ge(Move m, Value threshold = 0) const {
    if (kind_of(m) != Ordinary) return 0 >= threshold;
    // The capture alone must reach the threshold; when it still does after the
    // capturing piece is lost, no exchange need be played out.
    const int swap = PieceValue[MG][piece_on(to_sq(m))] - threshold;
    if (swap < 0) return false;
    const int lossIfRecaptured = PieceValue[MG][piece_on(from_sq(m))] - swap;
    return lossIfRecaptured <= 0 || see_exchange(m, lossIfRecaptured);
  }

  // Hashing
  Key key() const { return state->positionHash; }
  Key hash_key() const { return with_clock(state->positionHash, state->halfmoveClock); }
  // Predictions of the keys after move m, cheap enough for a prefetch hint:
  // castling, promotions, en passant captures and new en passant squares are
  // not followed.
  Key child_key(Move m) const;
  Key child_hash_key(Move m) const;
  Key null_child_hash_key() const;  // exact
  Key pawn_key() const { return state->pawnHash; }
  Key material_key() const { return state->materialHash; }

  // Other properties
  Color side_to_move() const { return toMove; }
  int game_ply() const { return gamePlies; }
  int rule50_count() const { return state->halfmoveClock; }
  bool is_chess960() const { return isChess960; }
  ThreadContext* this_thread() const { return ownerThread; }
  // A draw by the fifty-move rule or by a repetition within the search (ply
  // plies from its root) or twice before it.
  bool is_draw(int ply) const {
    if (state->halfmoveClock >= 100 && fifty_move_draw()) return true;
    return state->repetitionDistance && state->repetitionDistance < ply;
  }
  // Upcoming repetition, over the cuckoo tables. A cycle needs three
  // reversible plies; the common case of fewer is settled inline.
  bool has_game_cycle(int ply) const {
    return std::min(state->halfmoveClock, state->pliesSinceNull) >= 3 && find_game_cycle(ply);
  }
  bool has_repeated() const;
  Score psq_score() const { return psqScore; }
  Value non_pawn_material(Color c) const { return state->pieceMaterial[c]; }
  Value non_pawn_material() const { return non_pawn_material(White) + non_pawn_material(Black); }
  StateInfo* state_info() const { return state; }
  // Keeps the set-up prior record alive for whoever copies this position's states.
  std::shared_ptr<StateInfo> setup_prior() const { return setupPrior; }

  // Board edits that keep bitboards, counts and the piece-square score right;
  // defined here so that making and unmaking a move inline them. Unmaking a
  // move leaves the score alone (Scored false) and restores the one it kept.
  template <bool Scored = true>
  void place_piece(Piece pc, Square s) {
    boardSquares[s] = pc;
    typeSets[AllPieces] |= typeSets[type_of(pc)] |= s;
    colorSets[color_of(pc)] |= s;
    ++pieceCounts[pc];
    ++pieceCounts[make_piece(color_of(pc), NoPieceType)];
    if (Scored) psqScore += PSQT::psq[pc][s];
  }
  template <bool Scored = true>
  void lift_piece(Square s) {
    const Piece pc = boardSquares[s];
    typeSets[AllPieces] ^= s;
    typeSets[type_of(pc)] ^= s;
    colorSets[color_of(pc)] ^= s;
    --pieceCounts[pc];
    --pieceCounts[make_piece(color_of(pc), NoPieceType)];
    if (Scored) psqScore -= PSQT::psq[pc][s];
  }
  template <bool Scored = true>
  void shift_piece(Square from, Square to) {
    const Piece pc = boardSquares[from];
    const Bitboard fromTo = square_bb(from) | to;
    typeSets[AllPieces] ^= fromTo;
    typeSets[type_of(pc)] ^= fromTo;
    colorSets[color_of(pc)] ^= fromTo;
    boardSquares[from] = NoPiece;
    boardSquares[to] = pc;
    if (Scored) psqScore += PSQT::psq[pc][to] - PSQT::psq[pc][from];
  }

  bool pos_is_ok() const;  // consistency self-check, for tests and debugging

 private:
  // At a counter of 100 or more: mate on the hundredth ply still counts as mate.
  bool fifty_move_draw() const;
  // A long run of reversible moves changes the table key, so that records
  // from far below the fifty-move limit do not stand in for those near it.
  static Key with_clock(Key k, int halfmoveClock) {
    return halfmoveClock < 14 ? k : k ^ mix_key((halfmoveClock - 14) / 8);
  }
  // The rare cases: castling, en passant and king moves for legal;
  // promotions, en passant and castling for gives_check.
  bool special_move_legal(Move m) const;
  bool special_move_gives_check(Move m) const;
  // see_ge played out: the exchange after ordinary move m, whose capturing
  // piece is worth `swap` more than the capture gains over the threshold.
  bool see_exchange(Move m, int swap) const;
  bool find_game_cycle(int ply) const;  // has_game_cycle past its first test
  Position& setup(const std::string& fenText, bool chess960, StateInfo* si, ThreadContext* th);
  void add_castling_right(Color c, Square rookSquare);
  void set_state(StateInfo* si) const;
  template <bool Do>
  void do_castling(Color us, Square from, Square& to, Square& rfrom, Square& rto);

  Piece boardSquares[SquareCount];
  Bitboard typeSets[PieceTypeCount];
  Bitboard colorSets[ColorCount];
  int pieceCounts[PieceCount];
  int castleRightsBySquare[SquareCount];
  Square castleRookSquare[CastleFlagCount];
  Bitboard castlePath[CastleFlagCount];
  int gamePlies;
  Color toMove;
  Score psqScore;
  ThreadContext* ownerThread;
  StateInfo* state;
  bool isChess960;
  // Prior state for a set-up position with a usable en-passant square (it
  // stands for the position before the double step); kept alive with the position.
  std::shared_ptr<StateInfo> setupPrior;
};

// The board display of "d": the board, the FEN, the key and the checkers.
std::ostream& operator<<(std::ostream& os, const Position& pos);
