#!/usr/bin/env bash
# zfk's G load in a hard pull. The run's X32 is a variant able to pull past
# 9 G: four times the pitch authority, three times the wing area, and a
# third of the pitch and roll gyration, and no stores. Return starts the test flight, "0" then "-"
# sets full afterburner, a short pull lifts the jet off and into a climb to
# about 300 m, G raises the gear, C drops chaff and Z a flare; then the stick
# is held back. The craft trace shows the pilot's G above 8, the G limiter
# and the fade-out taking the stick back as the pilot blacks out, and the
# dumped frames the blackout tunnel closing in from the edges until the
# picture is black.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

cat >"$out/keys.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
32 key down 0c
33 key up 0c
700 key down 50 ext
714 key up 50 ext
900 key down 22
901 key up 22
1150 key down 2e
1151 key up 2e
1160 key down 2c
1161 key up 2c
1200 key down 50 ext
SCRIPT
dir="$out/run"
mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
rm -rf "$dir/GRAB" "$dir/e2e-out"
cp "$dir/MISC/PTYPE.FLP" "$dir/ptype.txt"
"$QM_BIN/flip" flip "$dir/ptype.txt" >/dev/null
python3 - "$dir/ptype.txt" <<'PY'
import sys
p = sys.argv[1]
s = open(p).read()
for old, new in [("  100, 100,                               // pitch %", "  400, 100, // pitch %"),
                 ("  100, 100, 0, 0,                         // wing area", "  300, 100, 0, 0, // wing area"),
                 ("  160, 160, 250,                          // gyration", "  60, 60, 250, // gyration")]:
    if old not in s:
        sys.exit("the demo X32 has no line '%s'" % old)
    s = s.replace(old, new, 2)  # the first two plane types, the X32 and the X35 that copies it
open(p, "w").write(s)
PY
"$QM_BIN/flip" flip "$dir/ptype.txt" >/dev/null
cp "$dir/ptype.txt" "$dir/MISC/PTYPE.FLP"
zfk_unarmed "$dir"  # they fly clean: the stores' weight would change the pull's G
(cd "$dir" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
  PLATFORM_REGISTRY_FILE="$dir/registry.txt" PLATFORM_INPUT_SCRIPT="$out/keys.txt" \
  PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=1290 PLATFORM_DUMP_DIR="$dir/frames" \
  PLATFORM_DUMP_FRAMES=1190,1235,1260 "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
  fail "the flight failed: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
# The checks below stop reading at their first match.
set +o pipefail

# tick, stick pitch, g and blackout of every craft line
awk '$2 == "craft" { for (i = 3; i < NF; ++i) { if ($i == "stick") { split($(i + 1), s, ","); y = s[2] }
  if ($i == "g") g = $(i + 1); if ($i == "blackout") b = $(i + 1); if ($i == "height") h = $(i + 1) }
  print $1, y, g, b, h }' "$t" >"$dir/craft.txt"
[ -s "$dir/craft.txt" ] || fail "no craft line"

# 1. Chaff and flare, dropped in the air, are made and end as objects of the scene.
for kind in CHAFF FLARE; do
  grep -q " task+ $kind [0-9]* side " "$t" || fail "no task+ line of the $kind"
done
grep -q " task- CHAFF [0-9]* side " "$t" || fail "the chaff cloud did not end"
awk '$1 >= 1150 && $1 <= 1170 && $5 < 10000 { bad = 1 } END { exit bad }' "$dir/craft.txt" ||
  fail "the decoys were not dropped in the air"

# 2. The pull: the pilot's G goes above 8 within a second of it and stays
# high; blackout builds past the tunnel's 0.75.
awk '$1 >= 1200 && $1 < 1230 && $3 > 8 { ok = 1 } END { exit !ok }' "$dir/craft.txt" ||
  fail "no G above 8 in the pull: $(awk '$1 >= 1200 && $1 < 1230' "$dir/craft.txt" | tr '\n' ' ')"
awk '$1 >= 800 && $1 < 1200 && ($3 > 4 || $4 > 0) { bad = 1 } END { exit bad }' "$dir/craft.txt" ||
  fail "G or blackout before the pull"
awk '$1 >= 1240 && $4 > 0.75 { ok = 1 } END { exit !ok }' "$dir/craft.txt" || fail "no blackout"

# 3. The stick: with the Down arrow held, the pitch is the keyboard's full 50
# times the fade-out clamp(1.5 - blackout, 0, 1) times the G limiter's
# clamp(1 - (G - 8) x 0.1, 0, 1), both of the tick before; and it is held
# back less than 50 whenever that G was above 8 (to the trace's rounding).
awk 'NR > 1 && $1 >= 1240 { f = 1.5 - pb; f = f < 0 ? 0 : f > 1 ? 1 : f
    l = pg > 8 ? 1 - (pg - 8) * 0.1 : 1; l = l < 0 ? 0 : l
    want = 50 * f * l; d = $2 - want; if (d < -0.04 || d > 0.04) { print $0, "want", want; exit 1 }
    if (pg > 8) limited++ }
  { pg = $3; pb = $4 } END { if (limited < 10) { print "limited", limited; exit 1 } }' "$dir/craft.txt" ||
  fail "the stick is not limited by G and blackout"

# 4. The frames: before the pull the picture reaches the corners; in the
# pull the tunnel darkens the corners first, leaving the middle; then all.
mean() {  # mean <bmp> <geometry>: mean brightness 0..255 of that part
  convert "$1" -crop "$2" +repage -colorspace gray -format '%[fx:mean*255]' info:
}
f="$dir/frames/frame0"
for n in 1190 1235 1260; do [ -f "$f$n.bmp" ] || fail "frame $n not dumped"; done
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
for corner in 40x30+0+0 40x30+280+0 40x30+0+170 40x30+280+170; do
  above "$(mean "${f}1190.bmp" "$corner")" 40 || fail "frame 1190 is dark at $corner"
  above 8 "$(mean "${f}1235.bmp" "$corner")" || fail "frame 1235 is not dark at $corner"
done
above "$(mean "${f}1235.bmp" 60x40+130+80)" 30 || fail "the tunnel of frame 1235 covers the middle"
above 4 "$(mean "${f}1260.bmp" 320x200+0+0)" || fail "frame 1260 is not black"
echo "ok: max G $(awk 'BEGIN { m = 0 } $3 > m { m = $3 } END { print m }' "$dir/craft.txt")"
