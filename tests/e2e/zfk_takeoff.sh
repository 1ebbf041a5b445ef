#!/usr/bin/env bash
# zfk's test flight on the demo data: the X32 takes off. Return starts the
# flight, "0" sets the lever to 1.0, the Down arrow (stick back) is held from
# about 280 km/h, and G raises the gear five seconds after lift-off. The craft
# trace shows the engine spooling up, the roll on the wheels, the lift-off,
# the climb and the gear legs coming up; two runs give the same trace.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

cat >"$out/takeoff.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
730 key down 50 ext
1100 key up 50 ext
960 key down 22
961 key up 22
SCRIPT
sort -n -o "$out/takeoff.txt" "$out/takeoff.txt"

fly() {  # fly <name>: one run in a fresh copy of the demo data
  local dir="$out/$1"
  mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
  (cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$out/takeoff.txt" PLATFORM_TRACE="$dir/trace.txt" \
    PLATFORM_FRAME_LIMIT=1900 PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES=900 \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
    fail "run $1 exited with $?: $(cat "$dir/stderr.txt")"
  awk '$2 == "craft"' "$dir/trace.txt" >"$dir/craft.txt"
  [ -s "$dir/craft.txt" ] || fail "run $1: no craft line"
}
fly one
fly two
cmp -s "$out/one/craft.txt" "$out/two/craft.txt" || fail "two runs gave different traces"
c="$out/one/craft.txt"
# The checks below stop reading at their first match.
set +o pipefail

col() {  # col <name>: tick and the value after <name> in every craft line
  awk -v k="$1" '{ for (i = 3; i < NF; ++i) if ($i == k) { print $1, $(i + 1); break } }' "$c"
}
# The engine spools from 0 to 0.6 in 180 ticks, then follows the lever to 1.0 in 48.
start=$(col throttle | awk '$2 > 0 && !n++ {print $1}')
idle=$(col throttle | awk '$2 >= 0.6 {print $1; exit}')
full=$(col throttle | awk '$2 >= 1.0 {print $1; exit}')
[ $((idle - start + 1)) = 180 ] || fail "spool-up to 0.6 took $((idle - start + 1)) ticks"
[ $((full - idle)) -ge 47 ] && [ $((full - idle)) -le 49 ] || fail "0.6 to 1.0 took $((full - idle)) ticks"
# On the wheels until lift-off, which comes between 220 and 330 km/h.
lift=$(col ground | awk '$1 > 300 && $2 == 0 {print $1; exit}')
[ -n "$lift" ] || fail "the X32 never left the ground"
col ground | awk -v l="$lift" '$1 > 40 && $1 < l && $2 != 1 { bad = 1 } END { exit bad }' ||
  fail "off the ground before the lift-off at $lift"
col runway | awk -v l="$lift" '$1 > 40 && $1 < l && $2 != 1 { bad = 1 } END { exit bad }' ||
  fail "off the runway surface before the lift-off"
kmh=$(col speed | awk -v l="$lift" '$1 == l {printf "%d", $2 * 1.08}')
[ "$kmh" -ge 220 ] && [ "$kmh" -le 330 ] || fail "lift-off at $kmh km/h"
# The wheel springs stay within their 40 cm of travel and settle while it
# rolls, until the pull at 730 (a jet with its stores lifts off later).
col wheels | awk -v l="$lift" '$1 < l { split($2, w, ","); for (i = 1; i <= 3; ++i) if (w[i] < 0 || w[i] > 40) bad = 1
    if ($1 > l - 200 && $1 < l - 60 && $1 < 730 && (w[2] > 5 || w[3] > 5)) bad = 1 } END { exit bad }' ||
  fail "the wheels did not settle on the runway"
# Past 150 m above the ground within 60 s of the start.
climb=$(col height | awk '$2 > 15000 {print $1; exit}')
[ -n "$climb" ] && [ "$climb" -le 1811 ] || fail "not 150 m up within 60 s (tick ${climb:-never})"
# G five seconds after lift-off: the nose leg is up in 120 ticks, the mains in 173.
g=$(col gear | awk '$2 == 0 {print $1; exit}')
[ -n "$g" ] || fail "the gear was never raised"
nose=$(col legs | awk '{ split($2, l, ","); if (l[1] == 0) { print $1; exit } }')
main=$(col legs | awk '{ split($2, l, ","); if (l[2] == 0 && l[3] == 0) { print $1; exit } }')
[ $((nose - g)) -ge 119 ] && [ $((nose - g)) -le 121 ] || fail "nose leg up in $((nose - g)) ticks"
[ $((main - g)) -ge 172 ] && [ $((main - g)) -le 174 ] || fail "main legs up in $((main - g)) ticks"
[ -f "$out/one/frames/frame00900.bmp" ] || fail "no frame dumped"
echo "ok: lift-off at tick $lift, $kmh km/h; 150 m at tick $climb"
