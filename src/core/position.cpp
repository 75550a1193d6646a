/*
 * Turns text into a position and back, checks positions, and fills the random keys and the table
 * of reversible moves that they share. Position::init has to run before a position is set up,
 * because set_state builds its hashes from those keys. A FEN is first read into a FenBoard and
 * tested there; only then does setup clear the object, place the pieces and write the rest into
 * the caller's StateInfo. Its steps depend on each other: castling needs the kings placed, en
 * passant needs the check data, and the hashes come last. pos_is_ok recomputes the same values for
 * comparison.
 */
#include "core/position.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string_view>

#include "core/notation.h"
#include "core/piece_square.h"

namespace Zobrist {
Key psq[PieceCount][SquareCount];
Key enpassant[FileCount];
Key castling[CastleFlagCount];
Key side, noPawns;
}  // namespace Zobrist

namespace PSQT {
Score psq[PieceCount][SquareCount];
}

namespace Eval {
bool useNNUE = false;
}

Key cuckoo[CuckooSize];
Move cuckooMove[CuckooSize];

namespace {

// The keys follow from this seed and from the order of the draws in Position::init; changing
// either gives other keys and makes StartPositionKey wrong.
constexpr uint64_t ZobristSeed = 1070372;

// Largest clock or move number read from a FEN; keeps later arithmetic on them
// far away from overflow.
constexpr int MaxFenCounter = 1 << 20;

// The pieces of a FEN placement field, read without touching a position.
struct FenBoard {
  Piece squares[SquareCount] = {};
  Bitboard byColor[ColorCount] = {};
  Bitboard byType[PieceTypeCount] = {};
};

// Reads the placement field, enforcing eight ranks of eight squares; returns the
// index just past the field, or std::string::npos when the field is malformed.
size_t read_placement(const std::string& fen, FenBoard& board) {
  // sq ends a rank one past its h-file, so a slash steps back 16: from A8 = 56, eight squares lead
  // to 64, and 64 - 16 = 48 is A7.
  int sq = SqA8, rankSquares = 0, ranks = 1;
  size_t i = 0;
  for (; i < fen.size() && !std::isspace(static_cast<unsigned char>(fen[i])); ++i) {
    const char c = fen[i];
    size_t idx;
    if (std::isdigit(static_cast<unsigned char>(c))) {
      sq += c - '0', rankSquares += c - '0';
      // Tested after each digit, and again before each piece, so that sq cannot index past the
      // board. Characters with no meaning here are skipped.
      if (rankSquares > 8) return std::string::npos;
    } else if (c == '/') {
      if (rankSquares != 8 || ++ranks > 8) return std::string::npos;
      sq -= 16, rankSquares = 0;
    } else if ((idx = std::string_view(PieceToChar).find(c)) != std::string_view::npos) {
      if (rankSquares >= 8) return std::string::npos;
      const Piece pc = Piece(idx);
      board.squares[sq] = pc;
      board.byColor[color_of(pc)] |= Square(sq);
      board.byType[type_of(pc)] |= Square(sq);
      board.byType[AllPieces] |= Square(sq);
      ++sq, ++rankSquares;
    }
  }
  return ranks == 8 && rankSquares == 8 ? i : std::string::npos;
}

// Whether a promoted-piece count is possible: every piece beyond the initial set
// must have been a pawn, so extras and pawns together stay within eight.
bool material_possible(const FenBoard& b, Color c) {
  auto n = [&](PieceType pt) { return popcount(b.byColor[c] & b.byType[pt]); };
  // Three queens and three knights make extras 2 + 1 = 3, so at most five pawns may remain.
  // Exactly one king is required because king squares are taken with lsb further on.
  const int extras = std::max(n(Queen) - 1, 0) + std::max(n(Rook) - 2, 0) +
                     std::max(n(Bishop) - 2, 0) + std::max(n(Knight) - 2, 0);
  return n(King) == 1 && n(Pawn) <= 8 && n(Pawn) + extras <= 8;
}

// Whether every castling letter names a rook that can castle: the king on its
// back rank and an own rook where the letter points ("K" and "Q" the side of
// the king, "A".."H" that file). "-" and letters of no meaning are ignored.
bool castling_rooks_present(const std::string& fen, size_t fieldStart, const FenBoard& b) {
  for (size_t i = fieldStart; i < fen.size() && !std::isspace(static_cast<unsigned char>(fen[i])); ++i) {
    const Color c = std::islower(static_cast<unsigned char>(fen[i])) ? Black : White;
    const char letter = char(std::toupper(static_cast<unsigned char>(fen[i])));
    if (letter != 'K' && letter != 'Q' && (letter < 'A' || letter > 'H')) continue;
    const Bitboard backRank = rank_bb(relative_rank(c, Rank1));
    const Bitboard king = b.byColor[c] & b.byType[King] & backRank;
    if (!king) return false;
    const Square ksq = lsb(king);
    const Bitboard rooks = b.byColor[c] & b.byType[Rook] & backRank;
    // For a king on e1 (bit 4), (1 << 5) - 1 covers a1 to e1, so the complement leaves f1 to h1
    // for "K". On h8 the shift drops the bit, the mask becomes all ones and no rook is left.
    const Bitboard wanted = letter == 'K'   ? rooks & ~((square_bb(ksq) << 1) - 1)
                            : letter == 'Q' ? rooks & (square_bb(ksq) - 1)
                                            : rooks & file_bb(File(letter - 'A'));
    if (!wanted) return false;
  }
  return true;
}

// Checks the placement, side and castling fields: one king per side, no pawn on
// the first or last rank, material reachable by promotions, a rook for every
// castling right and, when asked, the side that has just moved not left in check.
bool fen_acceptable(const std::string& fen, bool requireLegalCheck) {
  FenBoard b;
  size_t i = read_placement(fen, b);
  if (i == std::string::npos || i + 1 >= fen.size()) return false;
  const char sideChar = fen[i + 1];
  if (std::isspace(static_cast<unsigned char>(sideChar))) return false;
  if (!material_possible(b, White) || !material_possible(b, Black)) return false;
  if (b.byType[Pawn] & (Rank1BB | Rank8BB)) return false;
  if (!requireLegalCheck) return true;
  size_t castlingField = i + 2;
  while (castlingField < fen.size() && std::isspace(static_cast<unsigned char>(fen[castlingField]))) ++castlingField;
  if (!castling_rooks_present(fen, castlingField, b)) return false;

  const Color them = sideChar == 'w' ? Black : White;  // the side that has just moved
  const Square ksq = lsb(b.byColor[them] & b.byType[King]);
  const Bitboard occ = b.byType[AllPieces], us = b.byColor[~them];
  // Attacks are traced outwards from the king: the squares a pawn of its own colour would hit from
  // ksq are those from which an enemy pawn hits it. Both colours are included until the mask with
  // us.
  const Bitboard attackers =
      (pawn_attacks_bb(them, ksq) & b.byType[Pawn]) | (attacks_bb<Knight>(ksq) & b.byType[Knight]) |
      (attacks_bb<Bishop>(ksq, occ) & (b.byType[Bishop] | b.byType[Queen])) |
      (attacks_bb<Rook>(ksq, occ) & (b.byType[Rook] | b.byType[Queen])) |
      (attacks_bb<King>(ksq) & b.byType[King]);
  return !(attackers & us);
}

}  // namespace

// ---------------------------------------------------------------- start-up tables

void Position::init() {
  std::memset(Zobrist::psq, 0, sizeof(Zobrist::psq));
  // Zero marks a right whose key has not been drawn yet; without the clearing, a second init would
  // skip these draws and give other values to the keys drawn later.
  std::memset(Zobrist::castling, 0, sizeof(Zobrist::castling));

  SeededRandom rng(ZobristSeed);
  for (Piece pc : Pieces)
    for (Square s = SqA1; s <= SqH8; ++s) Zobrist::psq[pc][s] = rng.rand<Key>();

  for (File f = FileA; f <= FileH; ++f) Zobrist::enpassant[f] = rng.rand<Key>();

  // Single rights are drawn when first needed; a combined set is the XOR of its rights.
  for (int cr = NoCastling; cr <= AnyCastling; ++cr) {
    Key k = 0;
    for (Bitboard b = Bitboard(cr); b;) {
      Key& single = Zobrist::castling[1 << pop_lsb(&b)];
      if (!single) single = rng.rand<Key>();
      k ^= single;
    }
    // Single rights have lower numbers than the sets containing them, so they are complete first:
    // set 3 becomes castling[1] ^ castling[2]. No rights give key 0.
    Zobrist::castling[cr] = k;
  }

  Zobrist::side = rng.rand<Key>();
  Zobrist::noPawns = rng.rand<Key>();

  // Every reversible piece move, so that a repetition one move away is seen
  // without walking the tree.
  std::fill(cuckoo, cuckoo + CuckooSize, Key(0));
  std::fill(cuckooMove, cuckooMove + CuckooSize, NoMove);
  for (Piece pc : Pieces) {
    if (type_of(pc) == Pawn) continue;
    for (Square s1 = SqA1; s1 <= SqH8; ++s1)
      for (Square s2 = Square(s1 + 1); s2 <= SqH8; ++s2) {
        if (!(PseudoAttacks[type_of(pc)][s1] & s2)) continue;
        Move move = make_move(s1, s2);
        // Both directions of a move give the same key, so pairs with s2 > s1 suffice. The side key
        // is included because a move also passes the turn.
        Key key = Zobrist::psq[pc][s1] ^ Zobrist::psq[pc][s2] ^ Zobrist::side;
        int i = cuckoo_h1(key);
        while (true) {
          // The new pair takes the slot and its former occupant moves to its other index, until a
          // slot holding NoMove is hit. Such a chain need not end for arbitrary keys, so another
          // seed or order of draws must be tried out.
          std::swap(cuckoo[i], key);
          std::swap(cuckooMove[i], move);
          if (move == NoMove) break;
          i = (i == cuckoo_h1(key)) ? cuckoo_h2(key) : cuckoo_h1(key);
        }
      }
  }
}

// ---------------------------------------------------------------- set-up from text

bool Position::valid_fen(const std::string& fenText) { return fen_acceptable(fenText, true); }

Position& Position::set(const std::string& fenText, bool chess960, StateInfo* si, ThreadContext* th) {
  if (!fen_acceptable(fenText, true)) return *this;
  return setup(fenText, chess960, si, th);
}

Position& Position::setup(const std::string& fenText, bool chess960, StateInfo* si, ThreadContext* th) {
  std::fill(std::begin(boardSquares), std::end(boardSquares), NoPiece);
  std::fill(std::begin(typeSets), std::end(typeSets), Bitboard(0));
  std::fill(std::begin(colorSets), std::end(colorSets), Bitboard(0));
  std::fill(std::begin(pieceCounts), std::end(pieceCounts), 0);
  std::fill(std::begin(castleRightsBySquare), std::end(castleRightsBySquare), 0);
  std::fill(std::begin(castleRookSquare), std::end(castleRookSquare), NoSquare);
  std::fill(std::begin(castlePath), std::end(castlePath), Bitboard(0));
  gamePlies = 0;
  psqScore = ScoreZero;
  setupPrior.reset();
  // The clearing gives empty castling rights and a null prior, which later steps change only where
  // needed. state must point here before them, since add_castling_right writes through it.
  std::memset(static_cast<void*>(si), 0, sizeof(StateInfo));
  state = si;

  std::istringstream ss(fenText);
  // Blanks must be read as characters, since they end the fields; with skipping on, the loops
  // below would run from one field into the next.
  ss >> std::noskipws;
  unsigned char token;

  // Placement; its shape has been checked already.
  int sq = SqA8;
  while ((ss >> token) && !std::isspace(token)) {
    size_t idx;
    if (std::isdigit(token))
      sq += token - '0';
    else if (token == '/')
      sq -= 16;
    else if ((idx = std::string_view(PieceToChar).find(char(token))) != std::string_view::npos) {
      place_piece(Piece(idx), Square(sq));
      ++sq;
    }
  }

  ss >> token;
  toMove = token == 'w' ? White : Black;
  ss >> token;

  // Castling: standard letters, or the rook's file letter as in Chess960.
  while ((ss >> token) && !std::isspace(token)) {
    const Color c = std::islower(token) ? Black : White;
    const unsigned char letter = static_cast<unsigned char>(std::toupper(token));
    const Square ksq = king_square(c);
    const Rank back = relative_rank(c, Rank1);
    if (rank_of(ksq) != back) continue;
    const Piece rook = make_piece(c, Rook);
    Square rsq = NoSquare;
    // The scan starts at the edge, so the outermost rook gets the right: with rooks on g1 and h1
    // and the king on e1, "K" means h1. The inner rook can be named only by its file letter.
    if (letter == 'K') {
      for (Square s = make_square(FileH, back); s > ksq; --s)
        if (piece_on(s) == rook) { rsq = s; break; }
    } else if (letter == 'Q') {
      for (Square s = make_square(FileA, back); s < ksq; ++s)
        if (piece_on(s) == rook) { rsq = s; break; }
    } else if (letter >= 'A' && letter <= 'H') {
      const Square s = make_square(File(letter - 'A'), back);
      if (piece_on(s) == rook) rsq = s;
    }
    if (rsq != NoSquare) add_castling_right(c, rsq);
  }

  state->checkers = attackers_of(king_square(toMove)) & pieces(~toMove);
  set_check_info(state);

  // En passant, kept only when a capture onto it could really be played.
  unsigned char col = 0, row = 0;
  state->enPassantSquare = NoSquare;
  // Evaluation stops at the first failure, so for "-" only that character is consumed and the
  // clocks still follow. The rank must be the one behind an enemy double step.
  if ((ss >> col) && col >= 'a' && col <= 'h' && (ss >> row) &&
      row == (toMove == White ? '6' : '3')) {
    const Color us = toMove, them = ~toMove;
    const Square ep = make_square(File(col - 'a'), Rank(row - '1'));
    // With White to move and ep e6, the pawn stands on e5 (cap) and came from e7. It must not
    // shield White's king, unless that king is on the e-file, which the capturing pawn blocks
    // again. An unusable square is dropped because set_state would hash its file.
    const Square cap = ep - pawn_push(us);
    const bool usable = (pawn_attacks_bb(them, ep) & pieces(us, Pawn)) &&
                        piece_on(cap) == make_piece(them, Pawn) && empty(ep) &&
                        empty(ep + pawn_push(us)) &&
                        (file_of(king_square(us)) == file_of(ep) || !(blockers_for_king(us) & cap));
    if (usable) {
      state->enPassantSquare = ep;
      setupPrior = std::make_shared<StateInfo>();
      std::memset(static_cast<void*>(setupPrior.get()), 0, sizeof(StateInfo));
      // The record before the double step sees the pawn back on its starting
      // square: a file check it blocked there is not reopened by the capture,
      // which lands on the same file.
      StateInfo* prev = setupPrior.get();
      const Square origin = ep + pawn_push(us);
      // The board is edited only for the three computations that follow; the second shift_piece
      // undoes the first, including its change to psqScore.
      shift_piece(cap, origin);
      prev->checkers = attackers_of(king_square(them)) & pieces(us);
      prev->kingBlockers[White] = find_blockers(king_square(White), Black, prev->pinningSliders[Black]);
      prev->kingBlockers[Black] = find_blockers(king_square(Black), White, prev->pinningSliders[White]);
      shift_piece(origin, cap);
      state->prior = prev;
    }
  }

  // Clocks; a missing or unreadable number reads as 0 and ends the reading.
  int halfmove = 0, fullmove = 0;
  // Blanks before the numbers must be skipped again, or the first read would fail. A number too
  // large for int also fails but leaves the largest int, which the clamp reduces to MaxFenCounter.
  ss >> std::skipws;
  if (ss >> halfmove) ss >> fullmove;
  halfmove = std::clamp(halfmove, 0, MaxFenCounter);
  fullmove = std::clamp(fullmove, 0, MaxFenCounter);
  state->halfmoveClock = halfmove;
  // Move 23 with Black to move gives 2 * 22 + 1 = 45, and fen() inverts it: 1 + (45 - 1) / 2 = 23.
  // Move number 0 counts as 1.
  gamePlies = std::max(2 * (fullmove - 1), 0) + (toMove == Black);

  isChess960 = chess960;
  ownerThread = th;
  set_state(state);
  state->netAccumulator.computed[White] = Eval::NNUE::AccumulatorRefresh;
  state->netAccumulator.computed[Black] = Eval::NNUE::AccumulatorRefresh;
  return *this;
}

// Splits the code at its second king: "KRvK" gives sides[1] = "KR" and sides[0] = "K"; the 'v' may
// be absent. c is the colour of the side named first, so with White it is sides[0] that becomes
// lower case.
Position& Position::set(const std::string& code, Color c, StateInfo* si) {
  const size_t secondKing = code.find('K', 1);
  if (code.empty() || code[0] != 'K' || secondKing == std::string::npos) return *this;
  std::string sides[ColorCount] = {code.substr(secondKing),
                                   code.substr(0, std::min(code.find('v'), secondKing))};
  if (sides[0].size() > 8 || sides[1].size() > 8) return *this;
  std::transform(sides[c].begin(), sides[c].end(), sides[c].begin(), [](unsigned char ch) {
    return char(std::tolower(ch));
  });
  // "KRvK" with White gives "8/k7/8/8/8/8/KR6/8 w - - 0 10". Ranks 7 and 2 keep pawns off the end
  // ranks, which fen_acceptable refuses.
  const std::string fenText = "8/" + sides[0] + char('0' + 8 - sides[0].size()) + "/8/8/8/8/" +
                              sides[1] + char('0' + 8 - sides[1].size()) + "/8 w - - 0 10";
  // Only the material of this position matters, so a side left in check is fine.
  if (!fen_acceptable(fenText, false)) return *this;
  return setup(fenText, false, si, nullptr);
}

void Position::add_castling_right(Color c, Square rookSquare) {
  const Square ksq = king_square(c);
  const bool kingSide = rookSquare > ksq;
  const CastleFlag cr = castle_flag(c, kingSide);

  state->castleRights |= cr;
  castleRightsBySquare[ksq] |= cr;
  castleRightsBySquare[rookSquare] |= cr;
  castleRookSquare[cr] = rookSquare;

  const Square kingTo = relative_square(c, kingSide ? SqG1 : SqC1);
  const Square rookTo = relative_square(c, kingSide ? SqF1 : SqD1);
  // The squares that must be empty: for White's castling with king e1 and rook a1 they are b1, c1
  // and d1. King and rook are masked out because in Chess960 one may stand on the other's path or
  // target.
  castlePath[cr] = (between_bb(rookSquare, rookTo) | between_bb(ksq, kingTo) | rookTo | kingTo) &
                   ~(square_bb(ksq) | rookSquare);
}

// Keys and material of the current board, computed from scratch.
void Position::set_state(StateInfo* si) const {
  si->positionHash = si->materialHash = 0;
  si->pawnHash = Zobrist::noPawns;
  si->pieceMaterial[White] = si->pieceMaterial[Black] = 0;

  for (Bitboard b = pieces(); b;) {
    const Square s = pop_lsb(&b);
    const Piece pc = piece_on(s);
    si->positionHash ^= Zobrist::psq[pc][s];
    if (type_of(pc) == Pawn)
      si->pawnHash ^= Zobrist::psq[pc][s];
    else if (type_of(pc) != King)
      si->pieceMaterial[color_of(pc)] += PieceValue[MG][pc];
  }
  if (si->enPassantSquare != NoSquare) si->positionHash ^= Zobrist::enpassant[file_of(si->enPassantSquare)];
  if (toMove == Black) si->positionHash ^= Zobrist::side;
  si->positionHash ^= Zobrist::castling[si->castleRights];

  for (Piece pc : Pieces)
    for (int k = 0; k < pieceCounts[pc]; ++k) si->materialHash ^= Zobrist::psq[pc][k];
}

// ---------------------------------------------------------------- text

std::string Position::fen() const {
  std::ostringstream ss;
  for (Rank r = Rank8; r >= Rank1; --r) {
    for (File f = FileA; f <= FileH; ++f) {
      int emptyCount = 0;
      // This loop advances f itself: for a lone black king on d8 the rank is written as 3, k, 4,
      // after which f is past the h-file and the guard below prevents a read there.
      for (; f <= FileH && empty(make_square(f, r)); ++f) ++emptyCount;
      if (emptyCount) ss << emptyCount;
      if (f <= FileH) ss << PieceToChar[piece_on(make_square(f, r))];
    }
    if (r > Rank1) ss << '/';
  }

  ss << (toMove == White ? " w " : " b ");

  constexpr CastleFlag Order[] = {WhiteKingSide, WhiteQueenSide, BlackKingSide, BlackQueenSide};
  constexpr char Standard[] = {'K', 'Q', 'k', 'q'};
  for (int i = 0; i < 4; ++i) {
    if (!can_castle(Order[i])) continue;
    if (isChess960)
      ss << char((Order[i] & BlackCastling ? 'a' : 'A') + file_of(castling_rook_square(Order[i])));
    else
      ss << Standard[i];
  }
  if (!can_castle(AnyCastling)) ss << '-';

  if (ep_square() == NoSquare)
    ss << " - ";
  else
    ss << ' ' << UCI::square(ep_square()) << ' ';
  ss << state->halfmoveClock << " " << 1 + (gamePlies - (toMove == Black)) / 2;
  return ss.str();
}

std::string Position::flipped_fen() const {
  std::istringstream ss(fen());
  std::string f, token;

  for (Rank r = Rank8; r >= Rank1; --r) {  // the ranks in reverse order
    std::getline(ss, token, r > Rank1 ? '/' : ' ');
    f.insert(0, token + (f.empty() ? " " : "/"));
  }
  ss >> token;  // side to move
  // Written in capitals because the transform below swaps the case of the whole string, so "B"
  // ends as "b"; pieces and castling letters change colour the same way.
  f += (token == "w" ? "B " : "W ");
  ss >> token;  // castling
  f += token + " ";
  std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) {
    return char(std::islower(c) ? std::toupper(c) : std::tolower(c));
  });

  // Read after the case swap, so the file letter stays lower case; only the rank changes, 3 to 6
  // or back.
  ss >> token;  // en passant
  if (token != "-") token[1] = token[1] == '3' ? '6' : token[1] == '6' ? '3' : token[1];
  f += token;

  std::getline(ss, token);  // clocks
  return f + token;
}

// The text is complete before set clears the same StateInfo, so reusing it works; the link to
// earlier states is lost.
void Position::flip() { set(flipped_fen(), is_chess960(), state, ownerThread); }

std::ostream& operator<<(std::ostream& os, const Position& pos) {
  os << "\n +---+---+---+---+---+---+---+---+\n";
  for (Rank r = Rank8; r >= Rank1; --r) {
    for (File f = FileA; f <= FileH; ++f) os << " | " << PieceToChar[pos.piece_on(make_square(f, r))];
    os << " | " << (1 + r) << "\n +---+---+---+---+---+---+---+---+\n";
  }
  // The key shown is hash_key, which varies with the halfmove clock from 14 on, so equal boards
  // can show different keys.
  os << "   a   b   c   d   e   f   g   h\n"
     << "\nFen: " << pos.fen() << "\nKey: " << std::hex << std::uppercase << std::setfill('0')
     << std::setw(16) << pos.hash_key() << std::setfill(' ') << std::dec << std::nouppercase
     << "\nCheckers: ";
  for (Bitboard b = pos.checkers(); b;) os << UCI::square(pop_lsb(&b)) << " ";

  return os;
}

// ---------------------------------------------------------------- self-check

bool Position::pos_is_ok() const {
  if (toMove != White && toMove != Black) return false;
  if (popcount(pieces(White, King)) != 1 || popcount(pieces(Black, King)) != 1) return false;
  if (attackers_of(king_square(~toMove)) & pieces(toMove)) return false;
  if (pieces(Pawn) & (Rank1BB | Rank8BB)) return false;
  if ((pieces(White) & pieces(Black)) || (pieces(White) | pieces(Black)) != pieces()) return false;
  for (PieceType p1 = Pawn; p1 <= King; ++p1)
    for (PieceType p2 = Pawn; p2 <= King; ++p2)
      if (p1 != p2 && (pieces(p1) & pieces(p2))) return false;

  Score psq = ScoreZero;
  int totals[ColorCount] = {};
  for (Square s = SqA1; s <= SqH8; ++s) {
    const Piece pc = piece_on(s);
    if (pc == NoPiece) {
      if (pieces() & s) return false;
      continue;
    }
    if (!(pieces(color_of(pc), type_of(pc)) & s)) return false;
    psq += PSQT::psq[pc][s];
    ++totals[color_of(pc)];
  }
  if (psq != psqScore || totals[White] != count(White) || totals[Black] != count(Black)) return false;
  for (Piece pc : Pieces)
    if (pieceCounts[pc] != popcount(pieces(color_of(pc), type_of(pc)))) return false;

  StateInfo fresh;
  std::memset(static_cast<void*>(&fresh), 0, sizeof(fresh));
  // set_state reads these two from the record it fills, so they are copied; the rest is computed
  // from the board and the side to move and must match the running values.
  fresh.enPassantSquare = state->enPassantSquare;
  fresh.castleRights = state->castleRights;
  set_state(&fresh);
  if (fresh.positionHash != state->positionHash || fresh.pawnHash != state->pawnHash ||
      fresh.materialHash != state->materialHash ||
      fresh.pieceMaterial[White] != state->pieceMaterial[White] ||
      fresh.pieceMaterial[Black] != state->pieceMaterial[Black])
    return false;
  if (state->checkers != (attackers_of(king_square(toMove)) & pieces(~toMove))) return false;

  for (CastleFlag cr : {WhiteKingSide, WhiteQueenSide, BlackKingSide, BlackQueenSide}) {
    if (!can_castle(cr)) continue;
    const Color c = cr & WhiteCastling ? White : Black;
    // The rook's square must carry this right and no other, the king's square at least this one,
    // as it may hold both.
    if (piece_on(castleRookSquare[cr]) != make_piece(c, Rook) ||
        castleRightsBySquare[castleRookSquare[cr]] != cr ||
        (castleRightsBySquare[king_square(c)] & cr) != cr)
      return false;
  }
  return true;
}
