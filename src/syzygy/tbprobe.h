// Syzygy endgame tablebases: finding and mapping the files, decoding their
// values, and the win/draw/loss and distance-to-zero answers the engine uses.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "core/types.h"

#include "core/root_move.h"

class Position;

namespace Tablebases {

// Result of a probe from the side to move's point of view. Cursed wins and
// blessed losses are decided positions that the fifty-move rule turns into draws.
enum WDLScore : int {
  TbLoss = -2,
  TbBlessedLoss = -1,
  TbDraw = 0,
  TbCursedWin = 1,
  TbWin = 2
};

enum ProbeState : int {
  ProbeOpponentSide = -1,  // the DTZ file stores the other side to move
  ProbeFailed = 0,         // some table needed was missing or unusable
  ProbeSuccess = 1,
  ProbeZeroingBest = 2     // the best move captures or moves a pawn
};

// Largest number of pieces (kings included) of any registered table; 0 when none.
extern int MaxCardinality;

// The tablebase options, typed. The option registry (uci/ucioption.cpp) owns
// the options and keeps these in step; they are read on the command thread
// when a search starts (rank_root_moves), as the options are written.
struct Settings {
  int probeDepth = 0;   // "SyzygyProbeDepth"
  bool rule50 = false;  // "Syzygy50MoveRule"
  int probeLimit = 0;   // "SyzygyProbeLimit"
};
extern Settings settings;

// Set for every search by rank_root_moves and read by the search.
extern int Cardinality;  // probe only positions with at most this many pieces; 0: never
extern int ProbeDepth;   // least depth for probing positions of exactly Cardinality pieces
extern bool UseRule50;   // cursed wins and blessed losses count as draws
extern bool RootInTB;    // the root moves were ranked from the tables

// Forgets every table, then registers the combinations whose WDL file lies in
// one of the directories (separated by ':', on Windows by ';') and prints
// how many were found.
void init(const std::string& paths);

// Win/draw/loss of a position without castling rights.
WDLScore wdl_probe(Position& pos, ProbeState& state);

// Signed distance in plies to the next capture or pawn move of the winning
// line (positive when the side to move wins); 0 for draws and failures.
int probe_dtz(Position& pos, ProbeState& state);

// Root ranking: give every root move a tablebase rank and score, from DTZ
// tables (root_probe) or WDL tables (root_probe_wdl). They fail when a table is missing.
bool root_probe(Position& pos, Search::RootMoves& rootMoves);
bool root_probe_wdl(Position& pos, Search::RootMoves& rootMoves);

// Takes the settings above, ranks and stably sorts the root moves when the
// root is covered by the tables, and sets the search globals above.
void rank_root_moves(Position& pos, Search::RootMoves& rootMoves);

// The board display's tablebase lines ("\nTablebases WDL: ..." and
// "\nTablebases DTZ: ...") for a position the tables cover, else nothing.
std::string display_probes(const Position& pos);

std::ostream& operator<<(std::ostream& os, WDLScore wdl);
std::ostream& operator<<(std::ostream& os, ProbeState state);

}  // namespace Tablebases
