# The match runner's logs of one or more matches added up from their game
# pairs (0 to 2 points a pair), whose spread gives the margin, as the runner
# does for one match: the network gate's figure for its information sets.
# Prints the games, Elo with its 95 % margin and the likelihood of
# superiority, then "passed" (exit 0) when that likelihood reaches 95 % over
# 400 games or more (the rule of the older fixed-length gate), else "not
# passed" (exit 1). A log without the runner's summary is of a match still
# running or stopped: its finished pairs are counted from its game lines (the
# first engine has White in the odd-numbered games, the first of each pair),
# and the result is "so far", which never passes: a gate's games are fixed
# before it starts.
#
#   awk -f tools/matches/gate_result.awk LOG...
FNR == 1 { files[++file_count] = FILENAME }
/^Score of/ { summarised[FILENAME] = 1; w += $6; l += $8; d += $10 }
/^Ptnml/ { sub(/^[^[]*\[/, ""); gsub(/[],]/, " "); for (k = 0; k < 5; ++k) p[k] += $(k + 1) }
/^Finished game [0-9]+ / && match($0, /\): (1-0|0-1|1\/2-1\/2) /) {
  result = substr($0, RSTART + 3, RLENGTH - 4)
  white_points = result == "1-0" ? 1 : result == "0-1" ? 0 : 0.5
  game = $3 - 1
  points[FILENAME, int(game / 2), game % 2] = game % 2 == 0 ? white_points : 1 - white_points
  if (game > last_game[FILENAME]) last_game[FILENAME] = game
}
function clamp(x) { return x < 0.0001 ? 0.0001 : x > 0.9999 ? 0.9999 : x }
function elo_of(score) { return -400 * log(1 / clamp(score) - 1) / log(10) }
function add_unfinished(f,    pair, a, b) {
  for (pair = 0; 2 * pair <= last_game[f]; ++pair) {
    if (!((f, pair, 0) in points) || !((f, pair, 1) in points)) continue
    a = points[f, pair, 0]; b = points[f, pair, 1]
    w += (a == 1) + (b == 1); l += (a == 0) + (b == 0); d += (a == 0.5) + (b == 0.5)
    p[int((a + b) * 2 + 0.5)]++
  }
}
END {
  for (i = 1; i <= file_count; ++i)
    if (!(files[i] in summarised)) { unfinished = 1; add_unfinished(files[i]) }
  n = p[0] + p[1] + p[2] + p[3] + p[4]
  if (n == 0 || 2 * n != w + l + d) {
    printf "not passed: %d games, of which %d in colour-swapped pairs; a gate needs every game paired\n", w + l + d, 2 * n
    exit 1
  }
  for (k = 0; k < 5; ++k) s += p[k] * k / 4
  s /= n
  for (k = 0; k < 5; ++k) v += p[k] * (k / 4 - s) ^ 2
  se = sqrt(v / n / n)
  elo = elo_of(s) + 0  # + 0 turns an even score's -0 into 0 for printing
  margin = (elo_of(s + 1.96 * se) - elo_of(s - 1.96 * se)) / 2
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
