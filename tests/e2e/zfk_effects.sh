#!/usr/bin/env bash
# zfk's effects on the demo data, checked on the "fx" and "wind" trace lines
# and the dumped frames:
# 1. The test flight with a scene whose sun stands 10 degrees above the
#    runway's far end (east) at strength 1000: from the seat its glow, no lens
#    flares; F4 (Chase): the glow and ten flare elements. The wind line: the
#    15 km/h west wind with its gusts, no gust for the aircraft on the runway,
#    one in the climb. Z in the climb drops a decoy flare; F3 (external): its
#    glow of strength 512, no lens flares.
# 2. The eject run, F6 on the abandoned X32: at its crash fire sprites appear
#    at the explosion and burn down until the fireball's last particle is
#    gone; two runs draw the same frames.
# 3. At night, with a cluster file that rains (then snows) all day: rain
#    streaks of (150, 200, 255), white snow, stars above the horizon. The
#    navigation lights switched on (LGT on the navigation panel), F3: red,
#    green and white discs on their flashing ticks, over the body.
# 4. A 17,183-byte "FIREBALL.RAW" and a short "GLOWINT.RAW" end the program
#    with the file layer's message naming them.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }
src="$(cd "$(dirname "$0")/../../data/demo" && pwd)"

fresh() {  # <name>: a game directory with the whole demo data set
  local dir="$out/$1"
  mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
  rm -rf "$dir/GRAB" "$dir/e2e-out"
  echo "$dir"
}
run() {  # <dir> <keys> <frames> <dumped frames>
  (cd "$1" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
    PLATFORM_REGISTRY_FILE="$1/registry.txt" PLATFORM_INPUT_SCRIPT="$2" \
    PLATFORM_TRACE="$1/trace.txt" PLATFORM_FRAME_LIMIT="$3" PLATFORM_DUMP_DIR="$1/frames" \
    PLATFORM_DUMP_FRAMES="$4" "$QM_BIN/zfk" window >"$1/stdout.txt" 2>"$1/stderr.txt") && echo 0 || echo $?
}
press() {  # <tick> <key>...
  local t="$1"; shift
  echo "$t key down $*"
  echo "$((t + 1)) key up $*"
}
session() {  # <dir> <sed program>: edits the game directory's session
  (cd "$1" && "$QM_BIN/flip" FL SESSION.FLP >/dev/null && sed -i "$2" SESSION.FLP &&
    "$QM_BIN/flip" FL SESSION.FLP >/dev/null) || fail "cannot edit the session in $1"
}
# The value after <name> in the fx line of tick <tick>.
fx() {  # <trace> <tick> <name>
  awk -v t="$2" -v k="$3" '$1 == t && $2 == "fx" { for (i = 3; i < NF; ++i) if ($i == k) { print $(i + 1); exit } }' "$1"
}
# Pixels of a 16-bit (5-6-5) bottom-up BMP in a box that pass a test on (r, g, b).
count() {  # <bmp> <x0> <y0> <x1> <y1> <python test>
  python3 - "$@" <<'PY'
import struct, sys
f, x0, y0, x1, y1, test = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
b = open(f, 'rb').read()
off = struct.unpack_from('<I', b, 10)[0]
w, h = struct.unpack_from('<ii', b, 18)
n = 0
for y in range(max(y0, 0), min(y1, h)):
    row = off + (h - 1 - y) * ((w * 2 + 3) & ~3)
    for x in range(max(x0, 0), min(x1, w)):
        p = struct.unpack_from('<H', b, row + 2 * x)[0]
        r, g, bl = (p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3
        if eval(test, {}, {'r': r, 'g': g, 'b': bl}):
            n += 1
print(n)
PY
}
set +o pipefail

# ---- 1. The sun, its flares, the wind.
dir=$(fresh sun)
mkdir -p "$out/world"
sed -E 's/ sun -?[0-9]+ [0-9]+ [0-9]+ / sun 10 0 1000 /' "$src/zfk-world/S0/scene.txt" >"$out/world/scene.txt"
"$QM_BIN/zfkworld" "$out/world/scene.txt" "$out/world" >/dev/null || fail "zfkworld refused the sun scene"
cp "$out/world/SCENE.SD" "$dir/S3/SCENE.SD"
{
  press 9 1c
  press 30 0b            # lever to 1.0
  echo "730 key down 50 ext"
  echo "1100 key up 50 ext"
  press 960 22           # gear up
  press 100 3e           # F4: Chase
  press 200 3b           # F1: back in the seat
} | sort -n >"$out/sun.txt"
[ "$(run "$dir" "$out/sun.txt" 1220 60,150)" = 0 ] || fail "the sun flight failed: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
# From the seat (frames are dumped ten ticks behind the trace's ticks): a
# glow of strength 1000, visible, no flares.
line=$(awk '$1 == 70 && $2 == "fx"' "$t")
echo "$line" | grep -Eq ' glows 1 [0-9]+,[0-9]+/1000/[1-9][0-9]* flares 0 ' || fail "seat: $line"
# Its point: where the sun is, ahead above the horizon, in the middle third.
x=$(echo "$line" | sed -E 's/.* glows 1 ([0-9]+),([0-9]+)\/.*/\1/')
y=$(echo "$line" | sed -E 's/.* glows 1 ([0-9]+),([0-9]+)\/.*/\2/')
[ "$x" -gt 100 ] && [ "$x" -lt 220 ] && [ "$y" -gt 10 ] && [ "$y" -lt 100 ] || fail "the sun's glow at $x,$y"
[ "$(count "$dir/frames/frame00060.bmp" $((x - 4)) $((y - 4)) $((x + 4)) $((y + 4)) 'r > 190 and g > 205')" -gt 20 ] ||
  fail "no bright glow at the sun's point"
# Chase: the glow and ten flare elements.
line=$(awk '$1 == 160 && $2 == "fx"' "$t")
echo "$line" | grep -Eq ' glows 1 [0-9]+,[0-9]+/1000/[1-9][0-9]* flares 10 ' || fail "chase: $line"
# The wind: 15 km/h from the west (13.89 a tick) times a factor in -0.25..1,
# side and vertical gusts up to 0.3 of it; no gust for the aircraft standing
# on the runway, a gust once it has climbed past 300 units.
awk '$2 == "wind" { x = $6; y = $7; z = $8; if (x < -3.48 || x > 13.9 || y < -4.17 || y > 4.17 || z < -4.17 || z > 4.17) bad = 1
  if ($1 < 700 && ($10 != 0 || $11 != 0 || $12 != 0)) bad = 1; xs[x] = 1 }
  END { n = 0; for (k in xs) n++; exit (bad || n < 5) }' "$t" || fail "wind lines out of range"
awk '$2 == "wind" && $1 > 1150 && $10 != "0.00" { found = 1 } END { exit !found }' "$t" || fail "no gust in the climb"
convert "$dir/frames/frame00150.bmp" "$out/sun-chase.png" 2>/dev/null || true
# A decoy flare dropped in the climb (Z), seen from outside (F3): its glow of
# strength 512 in the window, without lens flares.
dir=$(fresh flare)
{
  press 9 1c
  press 30 0b
  echo "730 key down 50 ext"
  echo "1100 key up 50 ext"
  press 960 22
  press 1150 2c          # Z: a flare
  press 1152 3d          # F3: external
} | sort -n >"$out/flare.txt"
[ "$(run "$dir" "$out/flare.txt" 1170 1156)" = 0 ] || fail "the flare flight failed: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
grep -q ' task+ FLARE ' "$t" || fail "Z made no flare"
line=$(awk '$1 == 1155 && $2 == "fx"' "$t")
echo "$line" | grep -Eq ' glows 1 [0-9]+,[0-9]+/512/[1-9][0-9]* flares 0 ' || fail "the flare's glow in F3: $line"
x=$(echo "$line" | sed -E 's/.* glows 1 ([0-9]+),([0-9]+)\/.*/\1/')
y=$(echo "$line" | sed -E 's/.* glows 1 ([0-9]+),([0-9]+)\/.*/\2/')
[ "$(count "$dir/frames/frame01156.bmp" $((x - 16)) $((y - 16)) $((x + 16)) $((y + 16)) 'r > 180 and g > 200 and b > 150')" -gt 20 ] ||
  fail "no bright glow near the flare's point $x,$y"
convert "$dir/frames/frame01156.bmp" "$out/flare.png" 2>/dev/null || true
rm -rf "$dir/frames"

# ---- 2. The fireball of the abandoned X32's crash, twice.
for n in 1 2; do
  dir=$(fresh "eject$n")
  zfk_unarmed "$dir"  # the crash's fire alone, without the stores' blasts
  zfk_alone "$dir"  # the abandoned X32's crash the only one
  {
    press 9 1c
    press 30 0b
    echo "730 key down 50 ext"
    echo "1100 key up 50 ext"
    press 960 22
    echo "1000 key down 1d"
    echo "1000 key down 1d ext"
    echo "1001 key down 12"
    echo "1004 key up 12"
    echo "1005 key up 1d"
    echo "1005 key up 1d ext"
    press 1900 40        # F6: the aircraft
  } | sort -n >"$out/eject.txt"
  # The crash's tick follows the flight, which any change to the mission's
  # random sequence moves: every other frame round it is dumped.
  [ "$(run "$dir" "$out/eject.txt" 2300 "$(seq -s, 1900 2 2100),2250")" = 0 ] ||
    fail "the eject run failed: $(cat "$dir/stderr.txt")"
done
t="$out/eject1/trace.txt"
boom=$(awk '$2 == "explosion" {print $1; exit}' "$t")
[ -n "$boom" ] || fail "no explosion"
[ "$boom" -ge 1900 ] && [ "$boom" -le 2080 ] || fail "the crash at $boom, outside the dumped frames"
# Ten ticks into the fire.
f=$(printf 'frame%05d.bmp' $(((boom + 10) / 2 * 2)))
cmp -s "$out/eject1/frames/$f" "$out/eject2/frames/$f" || fail "two runs drew different fire"
# Drawn from the explosion's tick on, burning down to the last particle,
# then nothing: the fireball's task has ended.
awk -v b="$boom" '$2 == "fx" && $1 >= b { for (i = 3; i < NF; ++i) if ($i == "particles") p = $(i + 1)
    if (p > 0) { if (!first) first = $1; last = $1; if (p > most) most = p } }
  END { exit !(first <= b + 1 && most > 50 && last > b + 60 && last < b + 200) }' "$t" || fail "the fire did not burn down"
end=$(awk -v b="$boom" '$2 == "fx" && $1 > b { for (i = 3; i < NF; ++i) if ($i == "particles") p = $(i + 1); if (p > 0) l = $1 } END { print l }' "$t")
awk -v e="$end" '$2 == "fx" && $1 > e && $6 != 0' "$t" | grep -q . && fail "fire drawn after its end"
fire='r > 180 and b < 120 and r > g + 30'
# (The wreck burns far off: its bright orange covers some 100 pixels of the
# frame; nothing else there is that red.)
[ "$(count "$out/eject1/frames/$f" 0 0 320 200 "$fire")" -gt 30 ] || fail "no fire sprites at the crash ($f)"
[ "$(count "$out/eject1/frames/frame02250.bmp" 0 0 320 200 "$fire")" -lt 5 ] || fail "fire left after its end"
convert "$out/eject1/frames/$f" "$out/fire.png" 2>/dev/null || true
rm -rf "$out"/eject1/frames

# ---- 3. Rain, snow, stars and navigation lights at night: the test flight
# (day 0) in a scene lit as at midnight every hour, with a cluster file whose
# day 0 rains (then snows) all day.
sed -E 's/^light +([0-9]+) .*/light \1 sky 30 35 60 15 20 45 5 5 20 fog 25 30 50 170 ambient 20 20 35 light 50 55 80 sun -20 90 0 band 30000 300 floor 0 stars 800/' \
  "$src/zfk-world/S0/scene.txt" >"$out/world/night.txt"
mkdir -p "$out/nightworld"
"$QM_BIN/zfkworld" "$out/world/night.txt" "$out/nightworld" >/dev/null || fail "zfkworld refused the night scene"
for day in 0 1; do
  kind=$((day + 1))
  {
    echo 'DefineDay(0, "Weather",'
    for h in $(seq 0 22); do echo "  0,10,$kind,100,"; done
    echo "  0,10,$kind,100);"
    echo 'DefineDayOrder(0);'
  } >"$out/CLUSTER$day.DSC"
  dir=$(fresh "night$day")
  cp "$out/CLUSTER$day.DSC" "$dir/S3/CLUSTER.DSC"
  cp "$out/nightworld/SCENE.SD" "$dir/S3/SCENE.SD"
  { press 9 1c; [ "$day" = 0 ] || press 200 0b; } >"$out/night.txt"   # snow: the lever up
  [ "$(run "$dir" "$out/night.txt" $((day == 0 ? 170 : 410)) 150,390)" = 0 ] || fail "the night flight $day failed: $(cat "$dir/stderr.txt")"
done
t="$out/night0/trace.txt"
# Rain: the weather line names kind 1 with particles, streaks drawn.
awk '$1 == 160 && $2 == "fx"' "$t" | grep -Eq ' weather 1 [1-9][0-9]* streaks [1-9]' || fail "no rain: $(awk '$1 == 160 && $2 == "fx"' "$t")"
# Snow before the X32 rolls: mostly dots (the parked aircraft's camera
# barely moves); rolling, mostly streaks.
snow() {  # <tick>: streaks and points of the snow
  awk -v t="$1" '$1 == t && $2 == "fx" { for (i = 3; i < NF; ++i) { if ($i == "weather") k = $(i + 1)
    if ($i == "streaks") s = $(i + 1); if ($i == "points") p = $(i + 1) } print k, s, p }' "$out/night1/trace.txt"
}
snow 160 | awk '{ exit !($1 == 2 && $3 > 100 && $3 > 4 * $2) }' || fail "snow of a still camera: $(snow 160)"
snow 400 | awk '{ exit !($1 == 2 && $2 > $3) }' || fail "no snow streaks when rolling: $(snow 400)"
# Stars, in the seat's view above the horizon.
[ "$(fx "$t" 160 stars)" -gt 5 ] || fail "no stars: $(awk '$1 == 160 && $2 == "fx"' "$t")"
# Rain pixels lean to blue; snow pixels grey to white.
rain=$(count "$out/night0/frames/frame00150.bmp" 0 0 320 200 'b > r + 30 and g > r and b > 60')
[ "$rain" -gt 20 ] || fail "no rain streaks in the picture ($rain)"
convert "$out/night0/frames/frame00150.bmp" "$out/rain.png" 2>/dev/null || true
convert "$out/night1/frames/frame00150.bmp" "$out/snow.png" 2>/dev/null || true
convert "$out/night1/frames/frame00390.bmp" "$out/snow-rolling.png" 2>/dev/null || true
# The navigation lights at night: F2, keypad 3 (the navigation panel), Left
# Alt with D (LGT) switches them on; F3. On the ticks they flash the fx line
# counts three, and the frame shows the red and the green disc, the red one
# standing on the far wing, which the body would cover if drawn after it.
dir=$(fresh lights)
cp "$out/nightworld/SCENE.SD" "$dir/S3/SCENE.SD"
{
  press 9 1c
  press 60 3c            # F2: the virtual cockpit
  press 80 51            # keypad 3: the navigation panel
  echo "100 key down 38"
  press 105 20           # Left Alt with D: LGT
  echo "110 key up 38"
  press 130 3d           # F3: external
} | sort -n >"$out/lights.txt"
[ "$(run "$dir" "$out/lights.txt" 200 $(seq -s, 150 190))" = 0 ] || fail "the lights flight failed: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
lit=$(awk '$2 == "fx" && $1 >= 150 && $1 < 190 { for (i = 3; i < NF; ++i) if ($i == "lights" && $(i + 1) == 3) n++ } END { print n + 0 }' "$t")
[ "$lit" -ge 4 ] || fail "the lights flashed on $lit ticks"
red=0; green=0
for f in "$dir"/frames/*.bmp; do
  r=$(count "$f" 0 0 320 200 'r > 200 and g < 100 and b < 100')
  g=$(count "$f" 0 0 320 200 'g > 150 and r < 60 and b < 60')
  [ "$r" -gt "$red" ] && red=$r
  [ "$g" -gt "$green" ] && green=$g
done
[ "$red" -ge 4 ] && [ "$green" -ge 4 ] || fail "no light discs in the frames (red $red, green $green)"
convert "$dir/frames/frame00155.bmp" "$out/lights.png" 2>/dev/null || true
rm -rf "$dir/frames"

# ---- 4. Damaged effect files.
for f in "S3/FIREBALL.RAW 17183" "MISC/GLOWINT.RAW 1000"; do
  set -- $f
  dir=$(fresh "bad$(basename "$1" .RAW)")
  head -c "$2" "$QM_DEMO/$1" >"$dir/$1"
  rc=$(run "$dir" "$out/sun.txt" 100 0)
  name=$(echo "$1" | tr / '\\\\')
  [ "$rc" = 1 ] || fail "a short $1 gave exit $rc"
  grep -qF "$(basename "$1")" "$dir/stderr.txt" || fail "the message does not name $1: $(cat "$dir/stderr.txt")"
  rm -rf "$dir"
done
rm -rf "$out"/sun/frames "$out"/eject2
echo ok
