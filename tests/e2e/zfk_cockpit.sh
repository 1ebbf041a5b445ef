#!/usr/bin/env bash
# zfk's test flight parked on the demo data, with no flight input: the X32
# settles on its wheels and stays at rest. Meanwhile the pilot looks around
# the virtual cockpit: F2 enters it looking ahead, keypad 8 turns the head
# back over the shoulder, keypad 4 moves the eye to the left display's snap
# viewpoint, keypad 0 looks ahead again, and Ctrl with the Right arrow (the
# "Look Right" control) turns the head to the right. Every view draws the world (terrain
# and objects), never the own model alone over the last picture; the view
# trace line counts the world's triangles per filler and the model faces per
# family.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

press() {  # <frame> <key>...: down on that frame, up on the next
  local f="$1"; shift
  echo "$f key down $*"
  echo "$((f + 1)) key up $*"
}
{
  press 9 1c     # Enter: the test flight (the title, then TEST FLIGHT)
  press 200 3c   # F2: the virtual cockpit
  press 270 48   # keypad 8: look back
  press 420 4b   # keypad 4: viewpoint 1, the left display
  press 560 52   # keypad 0: ahead
  echo "600 key down 1d"      # Ctrl
  echo "600 key down 4d ext"  # Right: look right
  echo "640 key up 4d ext"
  echo "640 key up 1d"
} | sort -n >"$out/keys.txt"
dir="$out/run"
mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
rm -rf "$dir/GRAB" "$dir/e2e-out"
(cd "$dir" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
  PLATFORM_REGISTRY_FILE="$dir/registry.txt" PLATFORM_INPUT_SCRIPT="$out/keys.txt" \
  PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=700 PLATFORM_DUMP_DIR="$dir/frames" \
  PLATFORM_DUMP_FRAMES=190,260,400,540,600,680 "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
  fail "the flight failed: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
# The checks below stop reading at their first match.
set +o pipefail

col() {  # col <kind> <name>: tick and the value after <name> in every <kind> line
  awk -v kind="$1" -v k="$2" '$2 == kind { for (i = 3; i < NF; ++i) if ($i == k) { print $1, $(i + 1); break } }' "$t"
}

# 1. At rest: from 5 s after the start the height above the ground and the
# position's height stay within 2 cm, the wheels on the ground (the wheel the
# game's generator picks from time to time settles its leg a little: which
# one, and when, follows the random sequence the scene's stars and fire
# directions have drawn from).
col craft height | awk '$1 >= 160 { v = $2 + 0; if (n++ == 0) lo = hi = v; if (v < lo) lo = v; if (v > hi) hi = v }
  END { if (n < 400 || hi - lo > 2) { print "height " lo ".." hi " over " n " ticks"; exit 1 } }' ||
  fail "the parked X32 is not at rest"
awk '$2 == "craft" && $1 >= 160 { z = $7 + 0; if (n++ == 0) lo = hi = z; if (z < lo) lo = z; if (z > hi) hi = z }
  END { if (hi - lo > 2) { print lo ".." hi; exit 1 } }' "$t" || fail "the parked X32's position moves"
col craft ground | awk '$1 >= 160 && $2 != 1 { bad = 1 } END { exit bad }' || fail "a wheel left the ground"

# 2. The head: F2 gives the virtual cockpit looking ahead, keypad 8 turns the
# camera round to look back (its forward axis against the aircraft's).
fwd() {  # fwd <tick> <kind>: the forward x of that tick's line
  awk -v k="$1" -v kind="$2" '$1 == k && $2 == kind { for (i = 3; i < NF; ++i) if ($i == "forward") { print $(i + 1); exit } }' "$t"
}
mode() { awk -v k="$1" '$1 == k && $2 == "camera" { print $4; exit }' "$t"; }
[ "$(mode 250)" = 1 ] || fail "not in the virtual cockpit after F2: mode $(mode 250)"
ahead=$(fwd 250 camera) back=$(fwd 390 camera) craft=$(fwd 390 craft)
awk -v a="$ahead" -v b="$back" -v c="$craft" 'BEGIN { exit !(a > 0.9 && c > 0.9 && b < -0.9) }' ||
  fail "keypad 8 did not look back: forward x $ahead before, $back after (aircraft $craft)"
[ "$(fwd 600 camera | awk '{ print ($1 > 0.9) }')" = 1 ] || fail "keypad 0 did not look ahead again"
# Ctrl+Right: the camera's forward axis turns off the aircraft's to the side.
side() {  # side <tick> <kind>: the forward y of that tick's line
  awk -v k="$1" -v kind="$2" '$1 == k && $2 == kind { for (i = 3; i < NF; ++i) if ($i == "forward") { print $(i + 2); exit } }' "$t"
}
awk -v a="$(side 600 camera)" -v b="$(side 660 camera)" -v c="$(side 660 craft)" \
  'BEGIN { d = b - c; e = a - c; exit !((d > 0.4 || d < -0.4) && e < 0.1 && e > -0.1) }' ||
  fail "Ctrl+Right did not turn the head: forward y $(side 600 camera), then $(side 660 camera)"

# 3. Every frame of the views draws the world: terrain triangles and, with
# the hangars and the tower beside the runway, objects.
views=$(awk '$2 == "view" && $1 >= 160' "$t")
[ "$(echo "$views" | wc -l)" -ge 450 ] || fail "too few view frames"
echo "$views" | awk '{ for (i = 3; i < NF; ++i) { if ($i == "terrain") tr = $(i + 1); if ($i == "objects") ob = $(i + 1) }
  if (tr == 0 || ob == 0) { print; exit 1 } }' || fail "a view frame without the world"

# 4. The view line: the world's triangles per filler (haze ramp, fixed haze,
# see-through, untextured) and the model faces per family (A to E), each
# adding up: the fillers' triangles are the terrain's, the families' faces the
# faces counted.
echo "$views" | awk '{ for (i = 3; i < NF; ++i) { v[$i] = $(i + 1) }
  split(v["fillers"], f, ","); split(v["families"], m, ",")
  if (f[1] + f[2] + f[3] + f[4] == 0 || m[1] + m[2] + m[3] + m[4] + m[5] != v["faces"]) { print; exit 1 }
  if (f[1] > 0) ramp = 1; if (f[2] > 0) fixed = 1; if (m[1] > 0) a = 1; if (m[2] > 0) b = 1 }
  END { if (!(ramp && fixed && a && b)) { print "ramp " ramp " fixed " fixed " A " a " B " b; exit 1 } }' ||
  fail "the view line's filler and family counts"

# 5. The frames: looking back differs from looking ahead; the snap viewpoint
# shows the world, not the look-back picture again.
for f in 190 260 400 540 600 680; do [ -f "$dir/frames/frame00$f.bmp" ] || fail "frame $f not dumped"; done
diff() {  # mean difference per channel of two frames, 0..255
  convert "$1" "$2" -compose difference -composite -colorspace gray -format '%[fx:mean*255]' info:
}
d=$(diff "$dir/frames/frame00260.bmp" "$dir/frames/frame00400.bmp")
awk -v d="$d" 'BEGIN { exit !(d > 10) }' || fail "looking back changed the picture by $d"
d=$(diff "$dir/frames/frame00400.bmp" "$dir/frames/frame00540.bmp")
awk -v d="$d" 'BEGIN { exit !(d > 10) }' || fail "the snap viewpoint shows the look-back picture ($d)"
d=$(diff "$dir/frames/frame00600.bmp" "$dir/frames/frame00680.bmp")
awk -v d="$d" 'BEGIN { exit !(d > 3) }' || fail "looking right changed the picture by $d"
echo "ok"
