#!/usr/bin/env bash
# fmrun flies the demo aircraft: full throttle, a pull at 55 knots; the ground
# roll, lift-off (candidate contact 0), contact 0 confirmed four seconds later
# and a climb past 150 m within 120 s that settles instead of swinging ever
# wider; two runs give the same CSV. Then a circuit flown with a controls
# file: the climb rate, the engine speed at full throttle, a turn each way
# and a landing.
set -euo pipefail
mkplane=$1 fmrun=$2 source=$3 work=$4 circuit=$5
mkdir -p "$work"
"$mkplane" build "$source" "$work/Demo1.res"
"$fmrun" "$work/Demo1.res" 300 55 > "$work/run1.csv"
"$fmrun" "$work/Demo1.res" 300 55 > "$work/run2.csv"
cmp -s "$work/run1.csv" "$work/run2.csv" || { echo "FAIL: two runs differ"; exit 1; }
awk -F, 'NR > 1 {
  if ($10 == 1 && $11 == 1 && $5 > roll) roll = $5
  if (lift == "" && $1 > 1 && $10 == 1 && $11 == 0) { lift = $1; liftkt = $5 }
  if (confirmed == "" && lift != "" && $10 == 0) confirmed = $1
  if ($1 <= 120 && $4 > top) top = $4
  # Hands off after the pull: the climb settles at its trimmed speed.
  if ($1 >= 200) { if (low == "" || $6 < low) low = $6; if (high == "" || $6 > high) high = $6 }
}
END {
  printf "ground roll to %s kt, lift-off at %s s (%s kt), confirmed at %s s, top %.0f m by 120 s, climb %.1f..%.1f m/s after 200 s\n", roll, lift, liftkt, confirmed, top, low, high
  if (roll < 45 || lift == "" || liftkt < 45 || liftkt > 60 || confirmed - lift < 3.9 || confirmed - lift > 4.3 || top < 150) exit 1
  if (low < 0.5 || high > 5 || high - low > 3) exit 1
}' "$work/run1.csv" || { echo "FAIL: not the expected take-off"; exit 1; }
# The circuit (see the controls file for the times).
"$fmrun" "$work/Demo1.res" 600 55 "controls=$circuit" > "$work/circuit.csv"
awk -F, 'function turned(a, b) { d = b - a; if (d > 180) d -= 360; if (d < -180) d += 360; return d }
NR > 1 {
  if ($1 >= 60 && $1 < 120) { n++; climb += $6; rate += $5 }
  if ($1 >= 190 && $1 < 200) { m++; rpm += $12; level += $6 }
  # Heading turned through each turn, and the height kept in it.
  if (prev != "" && $1 > 240 && $1 <= 280) right += turned(prev, $9)
  if (prev != "" && $1 > 300 && $1 <= 340) left += turned(prev, $9)
  if ($1 >= 240 && $1 <= 340) { if (hl == "" || $4 < hl) hl = $4; if ($4 > hh) hh = $4 }
  prev = $9
  if ($11 == 2 || $14 >= 1) bad = $1
  last = $0; lastkt = $5; lastc = $10
}
END {
  printf "climb %.2f m/s at %.0f kt; full throttle level: %.0f rpm; turns %.0f and %.0f degrees between %.0f and %.0f m; stopped at %.1f kt, contact %s\n", climb / n, rate / n, rpm / m, right, left, hl, hh, lastkt, lastc
  if (climb / n < 2.5 || climb / n > 4.5) exit 1          # about 700 ft/min
  if (rpm / m < 2600 || rpm / m > 2800 || level / m > 0.5 || level / m < -0.5) exit 1
  if (right > -180 || left < 180 || hh - hl > 30) exit 1  # right turns lower the heading
  if (bad != "" || lastkt > 1 || lastc != 1) exit 1       # no crash, no overstress, landed
}' "$work/circuit.csv" || { echo "FAIL: not the expected circuit"; exit 1; }
