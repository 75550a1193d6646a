// What the search asks of the tablebases. While no tables are registered
// every question finds nothing.
#pragma once

#include "core/types.h"

class Position;

namespace Probes {

// The search probes positions with at most this many pieces (0: never); at
// exactly that many only with a remaining depth of at least tb_probe_depth().
int tb_cardinality();
int tb_probe_depth();
// Cursed wins and blessed losses count as draws.
bool tb_use_rule50();
// The root moves of this search were ranked from the tablebases.
bool root_in_tablebases();
// The win/draw/loss result (-2..2, side to move's view) of pos; false when the probe failed.
bool tb_wdl(Position& pos, int& wdl);

// Re-reads the tablebase directories of "SyzygyPath", releasing mapped files.
void tb_reinit();

}  // namespace Probes
