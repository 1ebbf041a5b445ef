#!/usr/bin/env bash
# zfk's test flight from an object list that places the player's X32 5 m
# under the terrain, far from any start point: its first tick pushes it out
# onto the ground without throwing it into the air, and it rolls away on the
# lever's thrust like any other aircraft on its wheels.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

dir="$out/run"
mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
# The farmland 42 km east of the airfield lies at 40.96 m (z -4096).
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
1000000,300000,-3596,
0,-16384,0,
0,0,-16384,
16384,0,0,
3,
-1
);
SOL
(cd "$dir" && PLATFORM_BACKEND=null "$QM_BIN/zfkdemo" sol sol.txt S3/SCENE.SOL >/dev/null) ||
  fail "cannot write the object list"
cat >"$out/input.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
SCRIPT
(cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
  PLATFORM_INPUT_SCRIPT="$out/input.txt" PLATFORM_TRACE="$dir/trace.txt" \
  PLATFORM_FRAME_LIMIT=700 PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES=690 \
  "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
  fail "zfk exited with $?: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
set +o pipefail
craft() { awk '$2 == "craft"' "$t"; }
first=$(craft | sed -n 1p)
[ -n "$first" ] || fail "no craft line"
# The first tick ends with the X32 out of the ground (its centre 1 to 5 m above
# it) and almost at rest.
echo "$first" | awk '{ z = $7; sp = $13; exit !(z < -4096 - 100 && z > -4096 - 500 && sp < 10) }' ||
  fail "not pushed out gently on the first tick: $first"
# From then on it stays on the surface and is never thrown up.
craft | awk '{ if ($7 > -4096 + 20 || $7 < -4096 - 600) bad = 1 } END { exit bad }' ||
  fail "the X32 left the ground or sank: $(craft | awk '$7 > -4076 || $7 < -4696' | head -1)"
# The flight goes on: the engine spools up and it rolls east.
x0=$(echo "$first" | awk '{print $5}')
x1=$(craft | tail -1 | awk '{print $5}')
awk -v a="$x0" -v b="$x1" 'BEGIN { exit !(b - a > 2000) }' || fail "it did not roll on: $x0 to $x1"
grep -q "Unable to find safe position" "$dir/stderr.txt" && fail "fatal push-out"
[ -f "$dir/frames/frame00690.bmp" ] || fail "no frame dumped"
echo "ok: out of the ground at $(echo "$first" | awk '{print $7}'), rolled from $x0 to $x1"
