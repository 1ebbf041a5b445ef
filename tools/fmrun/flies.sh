#!/usr/bin/env bash
# fmrun flies the demo aircraft: full throttle, a pull at 55 knots; the ground
# roll, lift-off (candidate contact 0), contact 0 confirmed four seconds later
# and a climb past 150 m within 120 s; two runs give the same CSV.
set -euo pipefail
mkplane=$1 fmrun=$2 source=$3 work=$4
mkdir -p "$work"
"$mkplane" build "$source" "$work/Demo1.res"
"$fmrun" "$work/Demo1.res" 120 55 > "$work/run1.csv"
"$fmrun" "$work/Demo1.res" 120 55 > "$work/run2.csv"
cmp -s "$work/run1.csv" "$work/run2.csv" || { echo "FAIL: two runs differ"; exit 1; }
awk -F, 'NR > 1 {
  if ($10 == 1 && $11 == 1 && $5 > roll) roll = $5
  if (lift == "" && $1 > 1 && $10 == 1 && $11 == 0) { lift = $1; liftkt = $5 }
  if (confirmed == "" && lift != "" && $10 == 0) confirmed = $1
  if ($4 > top) top = $4
}
END {
  printf "ground roll to %s kt, lift-off at %s s (%s kt), confirmed at %s s, top %.0f m\n", roll, lift, liftkt, confirmed, top
  if (roll < 45 || lift == "" || liftkt < 45 || liftkt > 62 || confirmed - lift < 3.9 || confirmed - lift > 4.3 || top < 150) exit 1
}' "$work/run1.csv" || { echo "FAIL: not the expected take-off"; exit 1; }
