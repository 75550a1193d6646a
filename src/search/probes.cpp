/*
 * Answers the tablebase questions with constants and keeps no state.
 */
#include "search/probes.h"

namespace Probes {

int tb_cardinality() { return 0; }
int tb_probe_depth() { return 0; }
bool tb_use_rule50() { return true; }
bool root_in_tablebases() { return false; }
// Leaves wdl unwritten, so a caller must test the result first.
bool tb_wdl(Position&, int&) { return false; }

void tb_reinit() {}

}  // namespace Probes
