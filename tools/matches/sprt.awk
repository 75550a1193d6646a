# The sequential probability ratio test that decides a network gate, on the
# pentanomial model: the games come in colour-swapped pairs from one opening,
# and a pair scores 0, 1/4, 1/2, 3/4 or 1 for the first engine (0 to 2
# points, halved). The test weighs H0, "the first engine is elo0 better",
# against H1, "it is elo1 better", in logistic Elo, the Elo the match runner
# prints (a score s is 400 log10(s / (1 - s)) Elo). Each hypothesis fixes the
# expected pair score; its likelihood is that of the five-result distribution
# of greatest likelihood with that expectation, and the log of the ratio of
# the two (LLR) is compared with the bounds log(beta / (1 - alpha)) and
# log((1 - beta) / alpha): below the first H0 is accepted, above the second
# H1, in between the test goes on.
#
# Pairs are counted from the runner's game lines (game_pairs.awk), so a log of
# a match still running counts the pairs finished so far.
#
#   awk -v elo0=0 -v elo1=5 -v alpha=0.05 -v beta=0.05 \
#       -f tools/matches/game_pairs.awk -f tools/matches/sprt.awk LOG...
#
# Prints one line, as
#   LLR 1.23 (-2.94, 2.94) [0, 5] after 800 games: 136-114-550, +9.6 +/- 11.2 Elo
# then "H1 accepted" (exit 0), "H0 accepted" (exit 1) or "continue" (exit 3);
# bad parameters exit 2.
BEGIN {
  prior_pairs = 0.001
  if (elo0 == "") elo0 = 0
  if (elo1 == "") elo1 = 5
  if (alpha == "") alpha = 0.05
  if (beta == "") beta = 0.05
  if (!is_number(elo0) || !is_number(elo1) || !is_number(alpha) || !is_number(beta) ||
      !(elo0 + 0 < elo1 + 0) || !(alpha > 0 && alpha < 0.5) || !(beta > 0 && beta < 0.5)) {
    print "sprt: needs elo0 < elo1 and alpha, beta between 0 and 0.5" > "/dev/stderr"
    bad = 1
    exit 2
  }
}
function is_number(x) { return x ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)$/ }
function score_of(elo) { return 1 / (1 + 10 ^ (-elo / 400)) }
# The log-likelihood of the pair counts under the five-result distribution of
# greatest likelihood whose expected pair score is s. That distribution is
# q[k] / (1 + lambda (x[k] - s)), q the observed frequencies, with the lambda
# that gives it expectation s: the expectation falls as lambda grows, so it is
# found by halving the interval where every probability stays positive. A
# thousandth of a pair added to each result keeps the fit defined while some
# result has not occurred yet; it moves the LLR far less than its printed
# precision.
function log_likelihood(s,    k, lo, hi, lambda, sum, step, total) {
  total = n + 5 * prior_pairs
  lo = -1 / (1 - s); hi = 1 / s
  for (step = 0; step < 200; ++step) {
    lambda = (lo + hi) / 2
    sum = 0
    for (k = 0; k < 5; ++k) sum += (p[k] + prior_pairs) / total * (k / 4 - s) / (1 + lambda * (k / 4 - s))
    if (sum > 0) lo = lambda; else hi = lambda
  }
  sum = 0
  for (k = 0; k < 5; ++k)
    if (p[k] > 0) sum += p[k] * log((p[k] + prior_pairs) / total / (1 + lambda * (k / 4 - s)))
  return sum
}
END {
  if (bad) exit 2
  for (i = 1; i <= file_count; ++i) add_pairs(files[i])
  n = p[0] + p[1] + p[2] + p[3] + p[4]
  llr = n > 0 ? log_likelihood(score_of(elo1)) - log_likelihood(score_of(elo0)) : 0
  lower = log(beta / (1 - alpha)); upper = log((1 - beta) / alpha)
  elo = 0; margin = 0
  if (n > 0) pair_figures()
  printf "LLR %.2f (%.2f, %.2f) [%g, %g] after %d games: %d-%d-%d, %+.1f +/- %.1f Elo\n", llr, lower, upper, elo0, elo1, 2 * n, w, l, d, elo, margin
  if (llr >= upper) { print "H1 accepted"; exit 0 }
  if (llr <= lower) { print "H0 accepted"; exit 1 }
  print "continue"
  exit 3
}
