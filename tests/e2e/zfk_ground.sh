#!/usr/bin/env bash
# zfk's test flight with the ground objects of the demo list: the X-32 stands
# at the runway's west end for 480 ticks. The object trace shows the runway
# registered with its length, the wind sock turned into the 15 km/h west wind
# on its first tick and holding it, the friendly tank driving its track by
# the apron at up to 20 m/s, the far tank asleep and catching up on its route
# every 151 ticks, the SAM battery and radar running, and the terrain objects
# (hangars by the apron) drawn: frame 80 shows them left of the middle. Two
# runs give the same trace. A list with a LINE of 201 segments, a tank route
# of one point and a "tobjects.txt" with 9 levels each end the program with
# one message naming the file.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

fresh() {  # a game directory with the demo data the flight reads
  local dir="$out/$1"
  mkdir -p "$dir"
  for f in SESSION.FLP MISC/PHRASE.FLP MISC/PTYPE.FLP MISC/OBJECT.FLP TEXT/ENGLISH/PLIB.FLP \
      S3/SCENE.TRE S3/SCENE.LAY S3/SCENE.MAT S3/SCENE.HPS S3/SCENE.HMP S3/SCENE.SD \
      S3/SCENE.SOL S3/SCENE.ICO S3/CLUSTER.DSC S3/LOOP.WPT S3/tobjects.txt S3/FIELD.WPT S3/FAR.WPT S3/SOUTH.WPT \
      S3/SCENE.128 S3/PALETTE.128 FIXED/PALETTE.128 \
      S3/SCENE.7 S3/TEXTURE.7 S3/TEXTURE.PBM FIXED/TEXTURE.7 FIXED/TEXTURE.PBM S3/MFDMAP.RAW MISC/DAMX32.RAW MISC/DAMX35.RAW \
      MISC/FONT18X2.RAW MISC/FONT12X1.RAW MISC/FONT8X9.RAW MISC/FONT6X8.RAW MISC/trail00.trl MISC/trail01.trl MISC/trail02.trl MISC/trail03.trl MISC/trail04.trl MISC/trail05.trl MISC/trail06.trl S3/FIREBALL.RAW MISC/GLOWINT.RAW MISC/CREDITS.FLP; do
    [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
    mkdir -p "$dir/$(dirname "$f")" && cp "$QM_DEMO/$f" "$dir/$f"
  done
  zfk_menu_files "$dir"
  cp -r "$QM_DEMO/PBT" "$QM_DEMO/PBO" "$QM_DEMO/CB" "$dir/"
  echo "$dir"
}
run() {  # <dir> <frames>
  (cd "$1" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
    PLATFORM_REGISTRY_FILE="$1/registry.txt" PLATFORM_INPUT_SCRIPT="$out/flight.txt" \
    PLATFORM_TRACE="$1/trace.txt" PLATFORM_FRAME_LIMIT="$2" PLATFORM_DUMP_DIR="$1/frames" \
    PLATFORM_DUMP_FRAMES=80 "$QM_BIN/zfk" window >"$1/stdout.txt" 2>"$1/stderr.txt") && echo 0 || echo $?
}
printf '9 key down 1c\n10 key up 1c\n' >"$out/flight.txt"

for n in 1 2; do
  dir=$(fresh "run$n")
  [ "$(run "$dir" 480)" = 0 ] || fail "run $n failed: $(cat "$dir/stderr.txt")"
  grep ' obj ' "$dir/trace.txt" >"$out/obj$n.txt"
done
cmp -s "$out/obj1.txt" "$out/obj2.txt" || fail "two runs traced different objects"
t="$out/run1/trace.txt"
o="$out/obj1.txt"
set +o pipefail

# The runway, registered with the length of its type.
grep -q ' obj RUNWAY1 [0-9]* at .* state runway 240000$' "$o" || fail "runway: $(grep RUNWAY1 "$o" | head -1)"
# The wind sock: turned into the 15 km/h west wind (heading pi / 2) and
# following its gusts: the side gusts (up to 0.3 of the wind) swing it by
# less than half a radian, level 0 is 0.024 x the gusty speed (15 km/h =
# 13.89 cm a tick, the gusts at most 1.1 times that), and it changes.
socks=$(awk '$3 == "WIND" {print $(NF-2), $NF}' "$o" | sort -u)
echo "$socks" | awk '{ d = $1 - 1.5708; if (d < 0) d = -d; if (d > 0.5 || $2 < 0 || $2 > 0.37) bad = 1; n++ }
  END { exit (bad || n < 3) }' || fail "wind sock: $socks"
# The friendly tank drives its track: it moves, and never faster than 2000 cm/s.
awk '$3 == "T72" && $0 ~ /route FIELD/' "$o" >"$out/near.txt"
[ "$(awk '{print $6}' "$out/near.txt" | sort -u | wc -l)" -gt 5 ] || fail "the near tank does not move"
awk '{for (i = 1; i < NF; ++i) if ($i == "speed" && ($(i+1) > 2000 || $(i+1) < 0)) bad = 1} END {exit bad}' \
  "$out/near.txt" || fail "near tank speed out of range"
grep -q 'state vehicle active speed' "$out/near.txt" || fail "the near tank is not active"
# The far tank sleeps and catches up on its route once every 151 ticks.
awk '$3 == "T72" && $0 ~ /route FAR/' "$o" >"$out/far.txt"
grep -q 'priority 0 state vehicle dormant' "$out/far.txt" || fail "the far tank is not dormant"
changes=$(awk '{for (i = 1; i < NF; ++i) if ($i == "FAR") p = $(i+1); if (p != last) {print $1; last = p}}' \
  "$out/far.txt" | tail -n +2)
[ -n "$changes" ] || fail "the far tank never catches up"
echo "$changes" | awk 'NR > 1 && $1 - prev < 150 {bad = 1} {prev = $1} END {exit bad}' ||
  fail "the far tank moved more often than every 151 ticks: $changes"
# The battery and the radar run their steps.
grep -q ' obj SAMBATT .* state station .* kind 0 ' "$o" || fail "no SAM battery"
grep -q ' obj RADAR .* state station .* kind 1 ' "$o" || fail "no radar"
# The tower and the light line stand by the runway.
grep -q ' obj TOWER .* state tower ' "$o" || fail "no tower"
grep -q ' obj LINE .* state line on 0 sets 0,0 segments 4$' "$o" || fail "light line: $(grep ' LINE ' "$o" | head -1)"
# Terrain objects: the types read, the hangars put in the buckets and drawn.
grep -q ' tobjects types 2 used 2$' "$t" || fail "terrain-object types not read"
line=$(awk '$1 == 90 && $2 == "terrain"' "$t")
objects=$(echo "$line" | sed -n 's/.* objects \([0-9]*\) .*/\1/p')
[ -n "$objects" ] && [ "$objects" -ge 2 ] || fail "terrain objects: '$line'"
python3 - "$out/run1/frames/frame00080.bmp" <<'PY' || fail "no hangars left of the middle in frame 80"
import struct, sys
b = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', b, 10)[0]
w, h = struct.unpack_from('<ii', b, 18)
comp = struct.unpack_from('<I', b, 30)[0]
masks = struct.unpack_from('<III', b, 54) if comp == 3 else (0x7C00, 0x03E0, 0x001F)
def chan(v, m):
    shift = (m & -m).bit_length() - 1
    return ((v & m) >> shift) / (m >> shift)
red = 0
for y in range(88, 108):  # screen rows, y down
    row = off + (h - 1 - y) * ((w * 2 + 3) & ~3)
    for x in range(0, 60):
        v = struct.unpack_from('<H', b, row + 2 * x)[0]
        r, g, bl = (chan(v, m) for m in masks)
        if r > 0.45 and r > 1.6 * g and r > 1.6 * bl:
            red += 1
print("red pixels of the hangars' far level:", red)
sys.exit(0 if red >= 6 else 1)
PY
# Far terrain objects are sprites: the barn across the runway from the
# hangars is farther than its type's first level, so the terrain puts a
# sprite of it in the buckets, the terrain-objects task renders the barn's
# picture into the sprite levels asked for, and frame 80 shows it right of
# the runway.
grep -q ' terrain .* sprites [1-9]' "$t" || fail "no terrain-object sprites: $(grep ' terrain ' "$t" | tail -1)"
grep -q ' impostor type 1 levels 0x[0-9a-f]* drawn$' "$t" || fail "no impostor rendered: $(grep impostor "$t" | head -1)"
python3 - "$out/run1/frames/frame00080.bmp" <<'PY' || fail "no barn sprite right of the runway in frame 80"
import struct, sys
b = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', b, 10)[0]
w, h = struct.unpack_from('<ii', b, 18)
comp = struct.unpack_from('<I', b, 30)[0]
masks = struct.unpack_from('<III', b, 54) if comp == 3 else (0x7C00, 0x03E0, 0x001F)
def chan(v, m):
    shift = (m & -m).bit_length() - 1
    return ((v & m) >> shift) / (m >> shift)
red = 0
for y in range(90, 104):
    row = off + (h - 1 - y) * ((w * 2 + 3) & ~3)
    for x in range(285, 320):
        v = struct.unpack_from('<H', b, row + 2 * x)[0]
        r, g, bl = (chan(v, m) for m in masks)
        if r > 0.45 and r > 1.6 * g and r > 1.6 * bl:
            red += 1
print("red pixels of the barn's sprite:", red)
sys.exit(0 if red >= 1 else 1)
PY

# Bad input.
bad() {  # <name> <file> <content> <expected message>
  local dir status
  dir=$(fresh "$1")
  if [ "$2" = S3/SCENE.SOL ]; then printf '\n%s\n' "$3" >>"$dir/$2"; else printf '%s' "$3" >"$dir/$2"; fi
  status=$(run "$dir" 40)
  [ "$status" = 1 ] || fail "$1: exit $status"
  grep -q "$4" "$dir/stderr.txt" || fail "$1: message: $(tail -2 "$dir/stderr.txt")"
}
bad tobjects S3/tobjects.txt 'CreateTerrainObjects(1, "BARN", 9, 40000, 2);' \
  'Terrain-object type "BARN" has 9 levels, 1 to 8 allowed (S3.tobjects.txt)'
many='SOLCreateObject("LINE", -3100000, 0, -1, 201'
for i in $(seq 201); do many="$many, 0,0,0, 100,0,0, 1, 50, 0"; done
bad line S3/SCENE.SOL "$many);" 'LINE of 201 segments, at most 200 (S3.SCENE.SOL)'
# A tank on a route of one point: the route file is refused, naming it.
dir=$(fresh onepoint)
python3 - "$dir/S3/ONE.WPT" <<'PY'
import struct, sys
head = b'ONE'.ljust(32, b'\0') + struct.pack('<iiid', 0, 1, 0, 0.0)
open(sys.argv[1], 'wb').write(head + struct.pack('<iiiii', 0, 0, -3150000, 60000, 0))
PY
printf '\nSOLCreateObject("T72", 3, 1, "ONE", 0);\n' >>"$dir/S3/SCENE.SOL"
status=$(run "$dir" 60)
[ "$status" = 1 ] || fail "one-point route: exit $status"
grep -q 'ONE.WPT' "$dir/stderr.txt" || fail "one-point route: $(tail -2 "$dir/stderr.txt")"
grep -q 'a route needs at least two' "$dir/stderr.txt" || fail "one-point route: $(tail -2 "$dir/stderr.txt")"
echo ok
