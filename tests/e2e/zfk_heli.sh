#!/usr/bin/env bash
# zfk's computer-flown helicopter lands at an "ENGINE OFF" waypoint, read from
# the `ai` trace lines and frames of the F6 view. An object list of its own
# holds the player's X32 on the runway and a HIND whose route starts 500 m
# east of the landing point, 100 m up; the second waypoint is ENGINE OFF, 300 m
# north of the runway; the third lies 5 km west, 260 m up. The HIND flies to
# the point 100 m over the terrain, comes to a hover over it, climbs above
# 130 m, sinks and lands within 3 m of it with the collective at 0, waits 900
# ticks on the ground, steps on to the third waypoint and climbs away. It
# lowers the gear at 50 m on the way down and raises it again above 50 m.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

dir="$out/run"
mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
rm -rf "$dir/GRAB" "$dir/e2e-out"
zfk_alone "$dir"  # the helicopter's flight as flown without the wingmen and the AWACS about
# The airfield lies at 40.96 m (z -4096).
cat >"$dir/heli.txt" <<'WPT'
name HELI
current 0
position 0
waypoint 0 -3050000 30000 -14096
waypoint 3 -3100000 30000 -14096
waypoint 0 -3600000 30000 -30000
WPT
cat >"$dir/sol.txt" <<'SOL'
// MISSION OBJECT LIST

nScenarioPlayTick = 0;

SOLCreateObject(
"STARTPOINTR",
-3200000,0,
0,-16384, 0,
0,0, -16384,
16384,0, 0,
3,
-1,
0
);

SOLCreateObject(
"PLAYER",
-3200000,0,-4150,
0,-16384,0,
0,0,-16384,
16384,0,0,
3,
-1
);

SOLCreateObject(
"RUNWAY1",
-3100000,0,
0,-16384, 0,
0,0, -16384,
16384,0, 0,
3,
-1,
0
);

SOLCreateObject(
"HIND",
3,
-1,
"HELI",
0,
0,0
);
SOL
(cd "$dir" && PLATFORM_BACKEND=null "$QM_BIN/zfkdemo" wpt heli.txt S3/HELI.WPT >/dev/null &&
  PLATFORM_BACKEND=null "$QM_BIN/zfkdemo" sol sol.txt S3/SCENE.SOL >/dev/null) ||
  fail "cannot write the route or the object list"
# Test flight; F6 follows the HIND from outside.
cat >"$out/input.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
40 key down 40
41 key up 40
SCRIPT
(cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
  PLATFORM_INPUT_SCRIPT="$out/input.txt" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=4400 \
  PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES=1500,3000,4350 \
  "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
  fail "zfk exited with $?: $(cat "$dir/stderr.txt")"
a="$out/ai.txt"
awk '$2 == "ai"' "$dir/trace.txt" >"$a"
grep -q explosion "$dir/trace.txt" && fail "an explosion: $(grep explosion "$dir/trace.txt" | head -1)"
set +o pipefail
# Fields of an ai line: tick ai id at x y z height h ... throttle T buttons B
# fire F landing state/descent/wait end. L: the distance to the landing point.
lines() {
  awk '{ L = sqrt(($5 + 3100000) ^ 2 + ($6 - 30000) ^ 2); split($39, s, "/")
         print $1, L, $9, $33, $35, s[1], s[2], s[3], $19 }' "$a"
}
lines >"$out/heli.txt"
[ -s "$out/heli.txt" ] || fail "the HIND never flew"
# The approach: from 50 m short of the point until the landing state it flies
# 90 to 110 m over the terrain.
state=$(awk '$6 == 1 {print $1; exit}' "$out/heli.txt")
[ -n "$state" ] || fail "the HIND never came to its landing point"
awk -v t="$state" '$1 < t && $2 < 5000 && ($3 < 8500 || $3 > 11500) { print; exit 1 }' "$out/heli.txt" ||
  fail "the approach left 100 m over the terrain"
# It climbs above 130 m and sinks (the descent flag), then stands on the ground:
# the wait end is set on the tick of the contact, with the collective at 0.
down=$(awk '$8 != -1 {print $1; exit}' "$out/heli.txt")
[ -n "$down" ] || fail "the HIND never landed"
awk -v t="$down" '$1 < t && $7 == 1 {f = 1} END {exit !f}' "$out/heli.txt" || fail "no descent before the landing"
read -r _ L _ T _ _ _ end _ < <(awk -v t="$down" '$1 == t' "$out/heli.txt")
[ "$T" = 0.00000 ] || fail "collective $T at the landing"
awk -v l="$L" 'BEGIN { exit !(l < 300) }' || fail "landed $L cm from the point"
# The wait: 900 ticks on the ground within 3 m of the point, then it steps on
# to the third waypoint.
step=$(awk -v t="$down" '$1 > t && $6 == 0 {print $1; exit}' "$out/heli.txt")
[ -n "$step" ] && [ $((step - down)) -ge 900 ] && [ $((step - down)) -le 902 ] ||
  fail "landed at $down, stepped on at ${step:-never}"
awk -v a="$down" -v b="$step" '$1 >= a && $1 < b && ($2 >= 300 || $3 > 300 || $8 != '"$end"') { print; exit 1 }' \
  "$out/heli.txt" || fail "moved during the wait"
awk -v b="$step" '$1 > b + 1 && ($6 != 0 || $8 != -1 || $9 != -3600000) { print; exit 1 }' "$out/heli.txt" ||
  fail "did not step on after the wait"
away=$(awk -v b="$step" '$1 > b && $3 > 10000 && $2 > 10000 {print $1; exit}' "$out/heli.txt")
[ -n "$away" ] || fail "did not climb away after the wait"
# The gear: the first press on the way down comes at 50 m or lower, the first
# after the take-off above 50 m.
gdown=$(awk -v t="$state" '$1 > t && $5 ~ /(^|,)7(,|$)/ {print $1, $3; exit}' "$out/heli.txt")
[ -n "$gdown" ] && [ "${gdown#* }" -le 5000 ] && [ "${gdown#* }" -gt 300 ] ||
  fail "the gear went down at ${gdown:-never}"
gup=$(awk -v b="$step" '$1 > b && $5 ~ /(^|,)7(,|$)/ {print $1, $3; exit}' "$out/heli.txt")
[ -n "$gup" ] && [ "${gup#* }" -gt 5000 ] || fail "the gear went up at ${gup:-never}"
for f in 01500 03000 04350; do
  [ -f "$dir/frames/frame$f.bmp" ] || fail "frame $f not dumped"
done
echo "ok: landing state at $state, landed at $down ${L} cm from the point," \
  "stepped on at $step, away at $away; gear down at ${gdown#* } cm, up at ${gup#* } cm"
