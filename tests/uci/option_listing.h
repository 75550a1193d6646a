// The option lines the engine lists in answer to "uci", in listing order.
#pragma once

#include <string>
#include <vector>

namespace zelun_test {

// Two tests compare this whole vector for equality: one filters the real engine's answer to "uci",
// the other streams an OptionsMap filled in the test process. An option added, removed, renamed,
// moved or given another default or range therefore needs the same change here, at the same place.
// Positions matter beyond that, since the registry test reads index 4 as Hash and index 11 as Slow
// Mover, and expects 36 options in the map.
inline const std::vector<std::string>& expected_option_lines() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers. The blank that ends the first entry belongs to the expected text: an empty
  // default leaves nothing after "default ".
  static const std::vector<std::string> lines = {
      "option name Debug Log File type string default ",
      "option name Contempt type spin default 24 min -100 max 100",
      "option name Analysis Contempt type combo default Both var Off var White var Black var Both",
      "option name Threads type spin default 1 min 1 max 512",
      "option name Hash type spin default 16 min 1 max 33554432",
      "option name Clear Hash type button",
      "option name Ponder type check default false",
      "option name MultiPV type spin default 1 min 1 max 500",
      "option name Skill Level type spin default 20 min 0 max 20",
      "option name Move Overhead type spin default 10 min 0 max 5000",
      "option name Minimum Thinking Time type spin default 0 min 0 max 5000",
      "option name Slow Mover type spin default 100 min 10 max 1000",
      "option name nodestime type spin default 0 min 0 max 10000",
      "option name UCI_Chess960 type check default false",
      "option name UCI_AnalyseMode type check default false",
      "option name UCI_LimitStrength type check default false",
      "option name UCI_Elo type spin default 1350 min 1350 max 2850",
      "option name ShowWDL type check default false",
      "option name SyzygyPath type string default <empty>",
      "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
      "option name Syzygy50MoveRule type check default true",
      "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
      "option name OwnBook type check default false",
      "option name BookFile type string default <empty>",
      "option name BookFile2 type string default <empty>",
      "option name BestBookMove type check default false",
      "option name BookDepth type spin default 300 min 1 max 350",
      "option name Experience Enabled type check default true",
      "option name Experience File type string default Zelun.exp",
      "option name Experience Readonly type check default false",
      "option name Experience Book type check default false",
      "option name Experience Book Best Move type check default true",
      "option name Experience Book Max Moves type spin default 16 min 1 max 100",
      "option name Experience Learn From Results type check default false",
      "option name Use NNUE type check default true",
      "option name EvalFile type string default nn-62ef826d1a6d.nnue",
  };
  return lines;
}

}  // namespace zelun_test
