# The result of a network gate: the match runner's logs of one or more
# matches added up from their game pairs (0 to 2 points a pair), whose spread
# gives the margin, as the runner does for one match. Prints the games, Elo
# with its 95 % margin and the likelihood of superiority, then "passed" (exit
# 0) when that likelihood reaches 95 % over 400 games or more, else "not
# passed" (exit 1).
#
#   awk -f tools/gate_result.awk LOG...
/^Score of/ { w += $6; l += $8; d += $10 }
/^Ptnml/ { sub(/^[^[]*\[/, ""); gsub(/[],]/, " "); for (k = 0; k < 5; ++k) p[k] += $(k + 1) }
function clamp(x) { return x < 0.0001 ? 0.0001 : x > 0.9999 ? 0.9999 : x }
function elo_of(score) { return -400 * log(1 / clamp(score) - 1) / log(10) }
END {
  n = p[0] + p[1] + p[2] + p[3] + p[4]
  if (n == 0 || 2 * n != w + l + d) {
    printf "not passed: %d games, of which %d in colour-swapped pairs; a gate needs every game paired\n", w + l + d, 2 * n
    exit 1
  }
  for (k = 0; k < 5; ++k) s += p[k] * k / 4
  s /= n
  for (k = 0; k < 5; ++k) v += p[k] * (k / 4 - s) ^ 2
  se = sqrt(v / n / n)
  elo = elo_of(s)
  margin = (elo_of(s + 1.96 * se) - elo_of(s - 1.96 * se)) / 2
  z = se > 0 ? (s - 0.5) / se : (s > 0.5 ? 10 : s < 0.5 ? -10 : 0)
  # The normal distribution, by the Abramowitz-Stegun approximation of erf.
  x = (z < 0 ? -z : z) / sqrt(2); t = 1 / (1 + 0.3275911 * x)
  erf = 1 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) * exp(-x * x)
  los = 50 * (1 + (z < 0 ? -erf : erf))
  printf "together: %d-%d-%d in %d games, %+.1f +/- %.1f Elo, LOS %.1f %%\n", w, l, d, w + l + d, elo, margin, los
  pass = los >= 95 && w + l + d >= 400
  print (pass ? "passed" : w + l + d < 400 ? "not passed: fewer than 400 games" : "not passed")
  exit (pass ? 0 : 1)
}
