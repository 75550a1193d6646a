#!/usr/bin/env bash
# Draws a training run's loss per epoch (the CSV that nnue_train writes beside
# the network) as an SVG beside it: training and validation loss against the
# epoch, and the exported network's validation loss when the file has it,
# row 0 being the starting model's.
#
#   tools/training/plot_loss.sh NET.csv [OUT.svg]
#
# Without gnuplot (make tools-deps installs it) it says so and draws nothing;
# that is no failure.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: tools/training/plot_loss.sh NET.csv [OUT.svg]" >&2; exit 2; }
csv=$1
svg=${2:-${csv%.csv}.svg}
[ -f "$csv" ] || { echo "no $csv" >&2; exit 1; }
if ! command -v gnuplot > /dev/null; then
  echo "gnuplot is not installed: no plot of $csv (make tools-deps installs it)"
  exit 0
fi
exported=
if head -n 1 "$csv" | grep -q ',exported_validation_loss'; then
  exported=', "'"$csv"'" using 1:5 with linespoints title "validation, exported"'
fi
gnuplot <<PLOT
set terminal svg size 720,440 dynamic font "sans,12"
set output "$svg"
set datafile separator ","
set datafile missing ""
set key autotitle columnhead top right
set title "$(basename "${csv%.csv}")"
set xlabel "epoch"
set ylabel "loss"
set xtics 1
set grid
plot "$csv" using 1:3 with linespoints title "training", \
     "$csv" using 1:4 with linespoints title "validation"$exported
PLOT
echo "plot of $csv in $svg"
