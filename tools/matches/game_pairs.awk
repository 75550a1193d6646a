# The colour-swapped game pairs of match runner logs, read before a script
# that weighs them (sprt.awk, gate_result.awk):
#   awk -f tools/matches/game_pairs.awk -f SCRIPT LOG...
# Every "Finished game" line gives its game's points to the first engine,
# which has White in the odd-numbered games, the first of each pair; a log of
# a match still running or stopped counts the pairs finished so far.
FNR == 1 { files[++file_count] = FILENAME }
/^Finished game [0-9]+ / && match($0, /\): (1-0|0-1|1\/2-1\/2) /) {
  result = substr($0, RSTART + 3, RLENGTH - 4)
  white_points = result == "1-0" ? 1 : result == "0-1" ? 0 : 0.5
  game = $3 - 1
  points[FILENAME, int(game / 2), game % 2] = game % 2 == 0 ? white_points : 1 - white_points
  if (game > last_game[FILENAME]) last_game[FILENAME] = game
}
function clamp(x) { return x < 0.0001 ? 0.0001 : x > 0.9999 ? 0.9999 : x }
function elo_of(score) { return -400 * log(1 / clamp(score) - 1) / log(10) }
# Adds the finished pairs of log f to the tallies: w, l and d, the first
# engine's games, and p[0] to p[4], the pairs by their points in halves.
function add_pairs(f,    pair, a, b) {
  for (pair = 0; 2 * pair <= last_game[f]; ++pair) {
    if (!((f, pair, 0) in points) || !((f, pair, 1) in points)) continue
    a = points[f, pair, 0]; b = points[f, pair, 1]
    w += (a == 1) + (b == 1); l += (a == 0) + (b == 0); d += (a == 0.5) + (b == 0.5)
    p[int((a + b) * 2 + 0.5)]++
  }
}
# From the n (at least one) pairs of p: their mean score s, its standard
# error se, and in Elo that score and its 95 % margin.
function pair_figures(    k, v) {
  s = 0
  for (k = 0; k < 5; ++k) s += p[k] * k / 4
  s /= n
  for (k = 0; k < 5; ++k) v += p[k] * (k / 4 - s) ^ 2
  se = sqrt(v / n / n)
  elo = elo_of(s) + 0  # + 0 turns an even score's -0 into 0 for printing
  margin = (elo_of(s + 1.96 * se) - elo_of(s - 1.96 * se)) / 2
}
