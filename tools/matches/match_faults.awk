# Whether a match the runner counted faults in ran cleanly all the same. An
# opening line cut to a finished game (a.tsv holds 1. f3 e5 2. g4 Qh4#) leaves
# the side to move without a move: both engines answer "bestmove (none)",
# which the runner scores as an illegal move and a loss, one win each over the
# pair. Exits 0, printing how many such games there were, when those answers
# are the only faults by the runner's own per-engine counts (time losses,
# crashes and no answers none, illegal moves all "(none)"); else exits 1, as
# it does for a log without the counts.
#
#   awk -f tools/matches/match_faults.awk LOG
/ plays an illegal move \(none\)\}/ { ++moveless }
/: time losses [0-9]+, illegal moves [0-9]+, crashes [0-9]+, no answer [0-9]+$/ {
  gsub(/,/, "")
  other += $4 + $9 + $12
  illegal += $7
  counted = 1
}
END {
  clean = counted && moveless > 0 && other == 0 && illegal == moveless
  if (clean) printf "%d games from an opening without a move, counted as played\n", moveless
  exit !clean
}
