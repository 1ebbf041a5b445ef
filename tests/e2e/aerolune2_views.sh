#!/usr/bin/env bash
# aerolune2's views in flight: the view modes chosen by the function keys (the
# trace's "cam" lines), the cockpit view cycle of keypad Enter and the look
# keys, the camera's transform in the Ctrl+Alt+q shot, and the caption band.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/panels.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
run() {  # run <name> <frames> <switches...>: a flight with the keys of <name>.keys
  local name=$1 frames=$2
  shift 2
  set +e
  PLATFORM_TRACE="$out/$name.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" \
    PLATFORM_FRAME_LIMIT=$frames PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=${DUMPS:-30} \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 "$@" >"$out/$name.out" 2>"$out/$name.err"
  local rc=$?
  set -e
  [ $rc = 0 ] || fail "$name: exit $rc: $(tail -3 "$out/$name.err")"
}
modes() { awk '$2 == "cam" {print $4}' "$out/$1.trace" | uniq | tr '\n' ' '; }
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

# 1. F5, F7, F6, F8, F9, F11, F1, F3: modes 1, 3, 8, 5, 7, 9, 10 and 11 in
# turn after the cockpit view the flight starts in; every pose is a number.
keys=""
frame=20
for scan in 3f 41 40 42 43 57 3b 3d; do
  keys+="$frame key down $scan\n$((frame + 1)) key up $scan\n"
  frame=$((frame + 20))
done
printf "$keys" > "$out/modes.keys"
run modes 200 opt_close_caption=1
[ "$(modes modes)" = "11 1 3 8 5 7 9 10 11 " ] || fail "modes: $(modes modes)"
! grep -v ' aistats ' "$out/modes.trace" | grep -qi 'nan\|inf' || fail "modes: a pose that is not a number"
# The caption band across the top while it shows a message (Space and Enter
# send the pilot's call, which is captioned): font 409's height plus one row, its last
# row the grey underline, the sky below it; before the first message there
# is no band.
printf '28 key down 39\n29 key up 39\n30 key down 1c\n31 key up 1c\n' > "$out/band.keys"
DUMPS=25,150 run band 160
f="$out/band/frame00150.bmp"
[ "$(pixel "$f" 5 0)" = "$(pixel "$f" 5 14)" ] || fail "band: not one colour"
[ "$(pixel "$f" 5 15)" = "srgb(128,128,136)" ] || fail "band: underline $(pixel "$f" 5 15)"
[ "$(pixel "$f" 5 16)" = "$(pixel "$f" 5 40)" ] || fail "band: too high"
f="$out/band/frame00025.bmp"
[ "$(pixel "$f" 5 0)" = "$(pixel "$f" 5 40)" ] || fail "band: drawn with no message"

# 2. Without the caption option there is no band.
cp "$out/band.keys" "$out/noband.keys"
DUMPS=150 run noband 160 opt_close_caption=0
f="$out/noband/frame00150.bmp"
[ "$(pixel "$f" 5 0)" = "$(pixel "$f" 5 100)" ] || fail "noband: band drawn"

# The wheel brakes from either Insert and Delete: the grey keys (extended)
# and keypad 0 and "." (Num Lock off), held for 20 frames each in turn; the
# trace's brk= gives the left and right brake (the parking brake let go first).
printf '6 key down 30\n7 key up 30\n20 key down 52 ext\n40 key up 52 ext\n60 key down 53 ext\n80 key up 53 ext\n100 key down 52\n120 key up 52\n140 key down 53\n160 key up 53\n' > "$out/brakes.keys"
run brakes 180
brk() { awk -v f="$1" '$1 == f && $2 == "fm"' "$out/brakes.trace" | sed -n 's/.* brk=\([0-9.,]*\) .*/\1/p'; }
first=$(awk '$2 == "fm" { print $1; exit }' "$out/brakes.trace")
got="$(brk $((first + 14))) $(brk $((first + 30))) $(brk $((first + 50))) $(brk $((first + 70))) $(brk $((first + 110))) $(brk $((first + 150)))"
echo "brakes: $got"
# (each brake follows its key over a few frames)
echo "$got" | awk '{ split("0,0 1,0 0,0 0,1 1,0 0,1", want, " ")
  for (i = 1; i <= 6; i++) { split($i, b, ","); split(want[i], w, ",")
    for (k = 1; k <= 2; k++) if ((w[k] == 1 && b[k] < 0.9) || (w[k] == 0 && b[k] > 0.1)) bad++ } }
  END { exit bad > 0 }' || fail "brakes: $got"

# 3. Keypad Enter from the cockpit: mode 12, 10, 11 (panel 2), 11 (panel 1);
# keypad 4 then looks left at once and keypad 8 ahead again.
printf '20 key down 1c ext\n21 key up 1c ext\n30 key down 1c ext\n31 key up 1c ext\n40 key down 1c ext\n41 key up 1c ext\n50 key down 1c ext\n51 key up 1c ext\n60 key down 4b\n61 key up 4b\n70 key down 48\n71 key up 48\n' > "$out/cycle.keys"
run cycle 90
[ "$(modes cycle)" = "11 12 10 11 " ] || fail "cycle: $(modes cycle)"
# The panels: front 1, then 2 and 1 again from the camera, the left view (no
# panel: the whole screen) and the front one again.
views=$(awk '$2 == "cockpit" { print $4 "/" $9 }' "$out/cycle.trace" | tr '\n' ' ')
[ "$views" = "1/288 2/288 1/288 4/480 1/288 " ] || fail "cycle: cockpit views $views"
# (to one decimal: the aircraft settles on its wheels meanwhile)
looks=$(awk '$2 == "cam" && $4 == 11 {a = $10; b = $11; if (a > -0.05 && a < 0.05) a = 0
  if (b > -0.05 && b < 0.05) b = 0; printf "%.1f %.1f\n", a, b}' "$out/cycle.trace" | uniq | tr '\n' ,)
[ "$looks" = "1.0 0.0,0.0 1.0,1.0 0.0," ] || fail "cycle: looks $looks"

# 4. With "cs_shot", Ctrl+Alt+q writes a2qa000.pcx whose first 48 pixel bytes
# are the camera's matrix and position; without it the key does nothing.
shot='20 key down 3f\n21 key up 3f\n40 key down 1d\n40 key down 38\n41 key down 10\n42 key up 10\n42 key up 38\n42 key up 1d\n'
printf "$shot" > "$out/shot.keys"
rm -f a2qa*.pcx
run shot 60 +cs_shot
[ -f a2qa000.pcx ] || fail "shot: no a2qa000.pcx"
head=$(python3 - a2qa000.pcx <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
i, out = 128, bytearray()
while len(out) < 48:
    b = d[i]; i += 1
    if b >= 0xC0:
        out += bytes([d[i]]) * (b & 0x3F); i += 1
    else:
        out.append(b)
m = struct.unpack('<12f', bytes(out[:48]))
print('%.2f %.2f %.2f forward %.4f %.4f %.4f' % (m[9], m[10], m[11], m[0], m[1], m[2]))
PY
)
grep -q "cam mode 1 at $head\$" "$out/shot.trace" || fail "shot: $head not in the trace"
cp "$out/shot.keys" "$out/noshot.keys"
rm -f a2qa*.pcx
run noshot 60
! ls a2qa*.pcx >/dev/null 2>&1 || fail "noshot: a shot was written"
echo "views: ok"
