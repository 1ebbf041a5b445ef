#!/usr/bin/env bash
# zfk's test flight on the demo data: the X32 takes off as in the take-off
# run, and in the climb both Control keys with E eject the pilot. He leaves
# upwards with the camera on him, opens his canopy, lands slowly and stands;
# the abandoned X32 flies on with nobody at the controls until it hits the
# ground, is reported destroyed, logged as crashed and announced on the radio.
# Standing, the pilot fires his pistol's six rounds, one a press.
# Force feedback is on: the stick centres hard on the ground and softly in
# the air, and the runway rumbles faster as the aircraft speeds up.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

cat >"$out/eject.txt" <<'SCRIPT'
0 joystick 0 axis 0 0
9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
730 key down 50 ext
1100 key up 50 ext
960 key down 22
961 key up 22
1000 key down 1d
1000 key down 1d ext
1001 key down 12
1004 key up 12
1005 key up 1d
1005 key up 1d ext
SCRIPT
# On the ground, Control with Space pressed eight times: his pistol.
for k in 0 1 2 3 4 5 6 7; do
  f=$((2150 + k * 12))
  printf '%s\n' "$f key down 1d" "$((f + 1)) key down 39" "$((f + 3)) key up 39" "$((f + 4)) key up 1d"
done >>"$out/eject.txt"
sort -n -o "$out/eject.txt" "$out/eject.txt"

dir="$out/run"
mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
# The session with force feedback on (flip turns the file to text and back).
(cd "$dir" && "$QM_BIN/flip" FL SESSION.FLP >/dev/null &&
  sed -i 's/^isForceFeedback *= FALSE;/isForceFeedback = TRUE;/' SESSION.FLP &&
  grep -q "^isForceFeedback = TRUE;" SESSION.FLP && "$QM_BIN/flip" FL SESSION.FLP >/dev/null) ||
  fail "cannot switch force feedback on in the session"
(cd "$dir" && env PLATFORM_JOYSTICK_FORCE=0 PLATFORM_HAPTIC_RECORD="$dir/haptic.txt" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
  PLATFORM_INPUT_SCRIPT="$out/eject.txt" PLATFORM_TRACE="$dir/trace.txt" \
  PLATFORM_FRAME_LIMIT=2300 PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES=1100,2250 \
  "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
  fail "zfk exited with $?: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
set +o pipefail

# The ejection: the pilot leaves at 74 to 103 units a tick up the seat; the
# aircraft is nobody's (controller 0) and the abandoned player 254.
ej=$(awk '$2 == "eject"' "$t" | sed -n 1p)
[ -n "$ej" ] || fail "no eject line"
tick=$(echo "$ej" | awk '{print $1}')
pilot=$(echo "$ej" | awk '{print $5}')
echo "$ej" | awk '{ for (i = 3; i < NF; ++i) if ($i == "push") p = $(i + 1) } END { exit !(p >= 74 && p <= 103) }' ||
  fail "pilot pushed out at the wrong speed: $ej"
echo "$ej" | grep -q "aircraft controller 0 player 254" || fail "aircraft not abandoned: $ej"
# From now on the craft line is the pilot's.
craft() { awk -v p="$pilot" -v s="$tick" '$2 == "craft" && $3 == p && $1 > s' "$t"; }
col() {  # col <name>: tick and the value after <name> in the pilot's craft lines
  craft | awk -v k="$1" '{ for (i = 3; i < NF; ++i) if ($i == k) { print $1, $(i + 1); break } }'
}
[ -n "$(craft | head -1)" ] || fail "no craft line of the pilot $pilot"
# The camera follows him: 30 m behind and 7 m above at most.
cx=$(awk '$1 == 1100 && $2 == "view" { for (i = 3; i < NF; ++i) if ($i == "camera") { split($(i + 1), c, ","); print c[1]; exit } }' "$t")
px=$(craft | awk '$1 == 1100 && !n++ {print $5}')
awk -v a="$cx" -v b="$px" 'BEGIN { d = a - b; exit !(d < 4000 && d > -4000) }' || fail "camera at $cx, pilot at $px"
# The canopy opens (state 2, model MA0A) below 350 km/h.
open=$(col chute | awk '$2 ~ /^2\// && !n++ {print $1}')
[ -n "$open" ] || fail "the canopy never opened"
craft | awk -v o="$open" '$1 == o { for (i = 3; i < NF; ++i) { if ($i == "speed") s = $(i + 1); if ($i == "model") m = $(i + 1) } }
    END { exit !(s < 324.07 && m == "MA0A") }' || fail "canopy opened at the wrong speed or model"
# He lands below 70 km/h and stands (state 0, MA1A) on the ground.
land=$(col chute | awk -v o="$open" '$1 > o && $2 ~ /^0\// {print $1; exit}')
[ -n "$land" ] || fail "the pilot never landed"
craft | awk -v l="$land" '$1 == l - 1 { for (i = 3; i < NF; ++i) if ($i == "speed") s = $(i + 1) } END { exit !(s < 64.81) }' ||
  fail "landed too fast"
craft | awk -v l="$land" '$1 > l + 10 { for (i = 3; i < NF; ++i) { if ($i == "model" && $(i + 1) != "MA1A") bad = 1
    if ($i == "ground" && $(i + 1) != 1) bad = 1; if ($i == "speed" && $(i + 1) > 5) bad = 1 } } END { exit bad }' ||
  fail "the pilot does not stand after landing at $land"
# Standing, his pistol fires once per press, six rounds and no more.
[ "$land" -lt 2150 ] || fail "the pilot landed at $land, after the pistol's presses"
shots=$(awk -v p="$pilot" '$2 == "gun" && $3 == p && $4 == "fired" { printf "%s/%s ", $8, $10 }' "$t")
[ "$shots" = "1/6 1/5 1/4 1/3 1/2 1/1 " ] || fail "the pistol's shots (burst/rounds): $shots"
# The abandoned X32 crashes: destroyed, logged as crashed (kind 1), announced.
de=$(awk '$2 == "destroyed"' "$t" | sed -n 1p)
[ -n "$de" ] || fail "the abandoned aircraft was never destroyed"
echo "$de" | grep -q "player 254 controller 0" || fail "destroyed the wrong aircraft: $de"
dt=$(echo "$de" | awk '{print $1}')
[ -n "$(awk -v d="$dt" '$1 == d && $2 == "log" && $3 == 1' "$t")" ] || fail "no crash log line"
grep -q '"C_FRIENDLY| |C_PLANE| |C_DESTROYED"' <<<"$(awk -v d="$dt" '$1 == d && $2 == "radio"' "$t")" ||
  fail "no radio line for the loss"
# The stick: hard centring on the runway, soft in the air (after the
# ground; the X32 may settle onto its wheels in its first ticks); the rumble's
# period (ms) shortens from 200 as the aircraft rolls faster.
h="$dir/haptic.txt"
ground=$(grep -n "^update 1 spring .* x=0,900,900," "$h" | sed -n 1p | cut -d: -f1)
air=$(grep -n "^update 1 spring .* x=0,250,250," "$h" | awk -F: -v g="${ground:-0}" '$1 > g {print $1; exit}')
[ -n "$ground" ] && [ -n "$air" ] && [ "$ground" -lt "$air" ] || fail "no ground then air stick centring"
grep -q "^run 1 infinite" "$h" || fail "the centring never ran"
fast=$(sed -n 's/^update 2 sine .* period=\([0-9]*\)$/\1/p' "$h" | sort -n | sed -n 1p)
[ -n "$fast" ] && [ "$fast" -lt 100 ] || fail "the runway rumble did not quicken (shortest period ${fast:-none})"
grep -q "Fatal\|fatal" "$dir/stderr.txt" && fail "fatal error: $(cat "$dir/stderr.txt")"
[ -f "$dir/frames/frame02250.bmp" ] || fail "no frame dumped"
echo "ok: ejected at tick $tick, canopy at $open, landed at $land, aircraft destroyed at $dt"
