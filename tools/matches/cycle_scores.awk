# The points of one engine in each cycle of a match runner log whose games
# repeat in cycles of `per` games (by game number: game n is in cycle
# (n - 1) / per + 1), printed on one line, "-" for a cycle not played whole.
#
#   awk -v engine=NAME -v per=32 -v cycles=8 -f tools/matches/cycle_scores.awk LOG
/^Finished game / {
  n = $3; white = substr($4, 2); result = $7
  points = result == "1/2-1/2" ? 0.5 : ((result == "1-0") == (white == engine)) ? 1 : 0
  cycle = int((n - 1) / per) + 1
  score[cycle] += points
  games[cycle]++
}
END {
  for (c = 1; c <= cycles; c++)
    printf "%s%s", (c > 1 ? " " : ""), (games[c] == per ? sprintf("%.1f", score[c]) : "-")
  print ""
}
