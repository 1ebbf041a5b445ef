#!/usr/bin/env bash
# zfk's cameras on the demo data's test flight, checked on the "camera" trace
# lines and the dumped frames:
# 1. The flight starts in the forward view of the player, labelled "Player
#    Forward" for 90 ticks. F3 puts the eye 3000 units south of the X32 and 22
#    degrees above it, with the sky's gradient above the horizon and the
#    jet's shadow on the runway; F3 again steps through the two fly-bys (the
#    ground one 200 units above the terrain) back to External; F4 through
#    Chase, Back and the two fixed cameras; F11 looks straight down; F2 and
#    keypad 4 go to the virtual cockpit.
# 2. With the smoke switched on (Ctrl+S) the climbing X32 leaves a red and a
#    blue trail of puffs behind it in the chase view.
# 3. A trail file 5000 bytes long ends the program with the file layer's
#    message naming it.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

run() {  # <dir> <script> <frames> <dumped frames>
  (cd "$1" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
    PLATFORM_REGISTRY_FILE="$1/registry.txt" PLATFORM_INPUT_SCRIPT="$2" \
    PLATFORM_TRACE="$1/trace.txt" PLATFORM_FRAME_LIMIT="$3" PLATFORM_DUMP_DIR="$1/frames" \
    PLATFORM_DUMP_FRAMES="$4" "$QM_BIN/zfk" window >"$1/stdout.txt" 2>"$1/stderr.txt") && echo 0 || echo $?
}
press() {  # <tick> <key>...: key down on that tick, up on the next
  local t="$1"; shift
  echo "$t key down $*"
  echo "$((t + 1)) key up $*"
}

# Counts pixels of a 16-bit (5-6-5) bottom-up BMP in a box (x0 y0 x1 y1, y
# down) that pass a test on (r, g, b).
count() {  # <bmp> <x0> <y0> <x1> <y1> <python test>
  python3 - "$@" <<'PY'
import struct, sys
f, x0, y0, x1, y1, test = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
b = open(f, 'rb').read()
off = struct.unpack_from('<I', b, 10)[0]
w, h = struct.unpack_from('<ii', b, 18)
n = 0
for y in range(y0, y1):
    row = off + (h - 1 - y) * ((w * 2 + 3) & ~3)
    for x in range(x0, x1):
        p = struct.unpack_from('<H', b, row + 2 * x)[0]
        r, g, bl = (p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3
        if eval(test, {}, {'r': r, 'g': g, 'b': bl}):
            n += 1
print(n)
PY
}

# 1. The view keys. Frames are dumped ten ticks behind the trace's ticks.
{
  press 9 1c
  press 130 3d          # F3: External
  press 170 3d          # Air Flyby
  press 190 3d          # Ground Flyby
  press 210 3d          # External
  press 230 3e          # F4: Chase
  press 250 3e          # Back
  press 270 3e          # Fixed 0
  press 290 3e          # Fixed 1
  press 310 57          # F11: Satellite
  press 330 3c          # F2: Virtual
  press 350 4b          # keypad 4
} | sort -n >"$out/keys.txt"
dir=$(fresh views)
[ "$(run "$dir" "$out/keys.txt" 370 50,115,150)" = 0 ] || fail "the flight failed: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
cam() { awk -v k="$1" '$1 == k && $2 == "camera"' "$t"; }
field() { echo "$1" | awk -v f="$2" '{ for (i = 3; i < NF; ++i) if ($i == f) { print $(i + 1); exit } }'; }
player=$(awk '$2 == "obj" && $3 == "PLAYER" { print $4; exit }' "$t")
[ -n "$player" ] || fail "no player in the trace"
line=$(cam 11)
[ "$(field "$line" mode)" = 0 ] && [ "$(field "$line" set)" = 0 ] &&
  [ "$(field "$line" followed)" = "$player" ] || fail "start: $line"
# The X32 stands still: its position from the object line.
read -r px py pz < <(awk '$2 == "obj" && $3 == "PLAYER" { print $6, $7, $8; exit }' "$t")
expect() {  # <tick> <mode> <set>
  local l
  l=$(cam "$1")
  [ "$(field "$l" mode)" = "$2" ] && [ "$(field "$l" set)" = "$3" ] || fail "tick $1: want mode $2 set $3: $l"
}
expect 135 3 1
line=$(cam 140)
echo "$line" | awk -v px="$px" -v py="$py" -v pz="$pz" '{
    x = $12 - px; y = $13 - py; z = $14 - pz; d = sqrt(x * x + y * y + z * z)
    up = -z / d; s = sin(22 * 3.14159265 / 180)
    exit !(d > 2990 && d < 3010 && y < -2700 && up > s - 0.01 && up < s + 0.01) }' ||
  fail "External: the eye is not 3000 units south and 22 degrees up: $line (X32 at $px $py $pz)"
expect 175 9 1
expect 195 10 1
line=$(cam 196)
echo "$line" | awk '{ exit !($14 <= -4295 && $14 >= -4297) }' || fail "Ground Flyby: not 200 above the runway: $line"
expect 215 3 1
expect 235 5 2
expect 255 6 2
expect 275 7 2
expect 295 7 2
expect 315 8 9
line=$(cam 316)
echo "$line" | awk '{ exit !($18 > 0.999) }' || fail "Satellite: not straight down: $line"
expect 335 1 0
expect 355 1 0
# The label: "Player Forward" white top left at first, gone after 90 ticks.
label() { count "$dir/frames/frame00$1.bmp" 4 4 120 20 'r > 240 and g > 240 and b > 240'; }
[ "$(label 050)" -gt 20 ] || fail "no label in frame 50"
[ "$(label 115)" = 0 ] || fail "the label is still shown in frame 115"
# External (frame 150): the sky's blue above the horizon, the jet and its
# shadow dark on the grey runway below the middle.
f="$dir/frames/frame00150.bmp"
sky=$(count "$f" 0 0 320 15 'b > r + 20 and b > 150')
dark=$(count "$f" 110 85 210 125 'max(r, g, b) < 90')
echo "External: sky $sky dark $dark"
[ "$sky" -gt 3000 ] || fail "External: no sky above the horizon ($sky)"
[ "$dark" -gt 800 ] || fail "External: no jet and shadow ($dark)"

# 2. Smoke in the climb, seen from the chase camera.
{
  press 9 1c
  press 11 3e
  press 30 0b
  echo "400 key down 1d"
  press 401 1f
  echo "404 key up 1d"
  echo "730 key down 50 ext"
} | sort -n >"$out/smoke.txt"
dir=$(fresh smoke)
[ "$(run "$dir" "$out/smoke.txt" 960 950)" = 0 ] || fail "the smoke flight failed: $(cat "$dir/stderr.txt")"
f="$dir/frames/frame00950.bmp"
red=$(count "$f" 100 110 220 200 'r > 150 and r > g + 80 and r > b + 80')
blue=$(count "$f" 100 110 220 200 'b > 150 and b > r + 80 and b > g + 40')
echo "smoke: red $red blue $blue"
[ "$red" -gt 200 ] && [ "$blue" -gt 200 ] || fail "no smoke trails behind the X32 (red $red, blue $blue)"
grep -q " view frame .* specials [1-9]" "$dir/trace.txt" || fail "no trail segment in the world pass"

# 3. A damaged trail file.
dir=$(fresh short)
head -c 5000 "$QM_DEMO/MISC/trail03.trl" >"$dir/MISC/trail03.trl"
printf '9 key down 1c\n10 key up 1c\n' >"$out/start.txt"
[ "$(run "$dir" "$out/start.txt" 40 0)" = 1 ] || fail "a short trail file did not end the program"
grep -qi 'trail03' "$dir/stderr.txt" || fail "short trail file: $(cat "$dir/stderr.txt")"
echo ok
