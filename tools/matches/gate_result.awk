# The match runner's logs of one or more matches added up from their game
# pairs (0 to 2 points a pair), whose spread gives the margin, as the runner
# does for one match: the network gate's figure for its information sets.
# Prints the games, Elo with its 95 % margin and the likelihood of
# superiority, then "passed" (exit 0) when that likelihood reaches 95 % over
# 400 games or more (the rule of the older fixed-length gate), else "not
# passed" (exit 1). A log without the runner's summary is of a match still
# running or stopped: its finished pairs are counted from its game lines
# (game_pairs.awk), and the result is "so far", which never passes: a gate's
# games are fixed before it starts.
#
#   awk -f tools/matches/game_pairs.awk -f tools/matches/gate_result.awk LOG...
/^Score of/ { summarised[FILENAME] = 1; w += $6; l += $8; d += $10 }
/^Ptnml/ { sub(/^[^[]*\[/, ""); gsub(/[],]/, " "); for (k = 0; k < 5; ++k) p[k] += $(k + 1) }
END {
  for (i = 1; i <= file_count; ++i)
    if (!(files[i] in summarised)) { unfinished = 1; add_pairs(files[i]) }
  n = p[0] + p[1] + p[2] + p[3] + p[4]
  if (n == 0 || 2 * n != w + l + d) {
    printf "not passed: %d games, of which %d in colour-swapped pairs; a gate needs every game paired\n", w + l + d, 2 * n
    exit 1
  }
  pair_figures()
  z = se > 0 ? (s - 0.5) / se : (s > 0.5 ? 10 : s < 0.5 ? -10 : 0)
  # The normal distribution, by the Abramowitz-Stegun approximation of erf.
  x = (z < 0 ? -z : z) / sqrt(2); t = 1 / (1 + 0.3275911 * x)
  erf = 1 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) * exp(-x * x)
  los = 50 * (1 + (z < 0 ? -erf : erf))
  printf "%s: %d-%d-%d in %d games, %+.1f +/- %.1f Elo, LOS %.1f %%\n", unfinished ? "so far" : "together", w, l, d, w + l + d, elo, margin, los
  pass = los >= 95 && w + l + d >= 400 && !unfinished
  print (pass ? "passed" : unfinished ? "not passed: a match has not finished" : w + l + d < 400 ? "not passed: fewer than 400 games" : "not passed")
  exit (pass ? 0 : 1)
}
