#!/usr/bin/env bash
# zfk's sensors on the demo data, read from the `sensor` trace line.
# Test flight (the take-off of zfk_takeoff.sh): R switches the radar on at
# scale 0.25, X doubles the scale, Ctrl+X halves it, R switches it off again
# with no contacts and no lock. The enemy RADAR 8 km east paints the jet every
# 16 ticks once it rolls fast: an emitter of its id and side 6 with 10 ticks,
# gone 10 ticks after its last paint. Quick start: the second sensor lists the
# opponent on its first tick.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

cat >"$out/flight.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
100 key down 13
101 key up 13
150 key down 2d
151 key up 2d
200 key down 1d
201 key down 2d
202 key up 2d
203 key up 1d
730 key down 50 ext
1100 key up 50 ext
960 key down 22
961 key up 22
1700 key down 13
1701 key up 13
SCRIPT
sort -n -o "$out/flight.txt" "$out/flight.txt"
zfk_quick_start_keys >"$out/quick.txt"

fly() {  # fly <name> <script> <frames>: one run in a fresh copy of the demo data
  local dir="$out/$1"
  mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
  (cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$2" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT="$3" \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
    fail "run $1 exited with $?: $(cat "$dir/stderr.txt")"
  awk '$2 == "sensor"' "$dir/trace.txt" >"$dir/sensor.txt"
  [ -s "$dir/sensor.txt" ] || fail "run $1: no sensor line"
}
fly flight "$out/flight.txt" 1800
fly quick "$out/quick.txt" 200
s="$out/flight/sensor.txt"
set +o pipefail

field() {  # field <tick> <name> [count]: the values after <name> in the sensor line of <tick>
  awk -v t="$1" -v k="$2" -v n="${3:-1}" '$1 == t { for (i = 3; i < NF; ++i) if ($i == k) {
      v = $(i + 1); for (j = 2; j <= n; ++j) v = v " " $(i + j); print v; exit } }' "$s"
}
# The radar: off in a test flight until R, then scale 0.25 (25 km, 80 degrees).
[ "$(field 90 radar)" = 0 ] || fail "the radar was on before R"
[ "$(field 110 radar)" = 1 ] || fail "R did not switch the radar on"
[ "$(field 110 scale 5)" = "0.250 range 2500000 cone 80.0" ] || fail "radar on: $(field 110 scale 5)"
[ "$(field 160 scale 5)" = "0.500 range 5000000 cone 40.0" ] || fail "after X: $(field 160 scale 5)"
[ "$(field 210 scale 5)" = "0.250 range 2500000 cone 80.0" ] || fail "after Ctrl+X: $(field 210 scale 5)"
[ "$(field 1710 radar)" = 0 ] || fail "the second R did not switch the radar off"
[ "$(field 1710 contacts 2)" = "0 -" ] || fail "contacts left with the radar off: $(field 1710 contacts 2)"
[ "$(field 1710 lock)" = -1 ] || fail "a lock left with the radar off"

# The radar's paints: every emitter is the RADAR (side 6) or one of the
# player's own wingmen (side 3), whose radars sweep the jet while they fly
# with it; each paint of the RADAR shows 10 ticks, counts down one
# a tick and is gone 10 ticks after the last paint.
radar=$(awk '$2 == "task+" && $3 == "RADAR" && $10 == -2300000 {print $4; exit}' "$out/flight/trace.txt")
[ -n "$radar" ] || fail "no RADAR in the flight"
wingmen=$(awk '$2 == "wingman" && $3 == "created" {printf "%s ", $NF}' "$out/flight/trace.txt")
awk -v id="$radar" -v w="$wingmen" 'BEGIN { split(w, ws, " "); for (k in ws) wing[ws[k]] = 1 }
    { for (i = 3; i < NF; ++i) if ($i == "emitters") {
      n = $(i + 1); if (n == 0) next; if (split($(i + 2), list, ",") != n) { print $1, "emitters", n; exit 1 }
      for (k = 1; k <= n; ++k) { split(list[k], e, "/")
        if (!((e[1] == id && e[2] == 6) || (e[1] in wing && e[2] == 3))) { print $1, list[k]; exit 1 } } } }' "$s" ||
  fail "an emitter that is neither the RADAR of side 6 nor a wingman"
awk -v id="$radar" '{ t = 0; for (i = 3; i < NF; ++i) if ($i == "emitters" && $(i + 1) > 0) {
      n = split($(i + 2), list, ","); for (k = 1; k <= n; ++k) { split(list[k], e, "/"); if (e[1] == id) t = e[3] } }
      print $1, t }' "$s" >"$out/timers.txt"
paints=$(awk '$2 == 10' "$out/timers.txt" | wc -l)
[ "$paints" -ge 50 ] || fail "only $paints paints in the flight"
awk 'NR == FNR { t[$1] = $2; next } $2 == 10 { p = $1
      for (k = 1; k < 16; ++k) { w = k < 10 ? 10 - k : 0; if ((p + k) in t && t[p + k] != w && t[p + k] != 10) {
          print "paint at", p, "tick", p + k, "timer", t[p + k], "not", w; exit 1 } } }' \
  "$out/timers.txt" "$out/timers.txt" || fail "an emitter did not age out over 10 ticks"
# In the climb the paints come every 16 ticks.
awk '$2 == 10 && $1 > 1000 { if (p && $1 - p != 16) { print p, $1; exit 1 } p = $1 }' "$out/timers.txt" ||
  fail "the paints in the climb were not 16 ticks apart"

# Quick start: the opponent is listed all round from its first tick.
q="$out/quick/trace.txt"
read -r born opponent < <(awk '$2 == "task+" && $5 == "side" && $6 == 6 {print $1, $4; exit}' "$q")
[ -n "${opponent:-}" ] || fail "no opponent in the quick start"
first=$(awk -v o="$opponent" '$2 == "sensor" { for (i = 3; i < NF; ++i) if ($i == "second" && $(i + 1) > 0) {
      n = split($(i + 2), c, ","); for (j = 1; j <= n; ++j) if (c[j] == o) { print $1; exit } } }' "$q")
[ -n "$first" ] && [ "$first" -le $((born + 1)) ] ||
  fail "the second sensor listed the opponent (born at $born) at tick ${first:-never}"
echo "ok: $paints paints of RADAR $radar; opponent $opponent listed at tick $first"
