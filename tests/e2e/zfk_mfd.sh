#!/usr/bin/env bash
# zfk's cockpit displays on the test flight at 640x480. F2 shows the six lit
# panels from the seat; keypad 4 zooms onto the radar panel, where Left Alt
# with T switches the radar on and Alt with A held zooms its plot; keypad 2
# zooms onto the systems panel, where the hand clicks "DMG"; keypad 3 zooms
# onto the navigation panel, where Alt with S selects the landing mode; Ctrl+N
# switches night vision on. Then the bad inputs: a moving map one byte short
# ends the program naming the file; a texture list without the radar panel's
# page leaves that panel blank and the flight goes on.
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
  # The test flight flies the planner's route: first the briefing of the
  # campaign's first scenario (CAMPAIGN, panel 0, its presentation hurried
  # and left), two waypoints clicked on the map, BACK and Esc to the main menu,
  # where a click on TEST FLIGHT starts it.
  printf '%s\n' '3 key down 39' '4 key up 39' '6 mouse move 0 0' '8 mouse move 320 190' \
    '10 mouse down left 320 190' '12 mouse up left 320 190' '16 mouse move 170 150' \
    '18 mouse down left 170 150' '20 mouse up left 170 150' '30 key down 1c' '31 key up 1c' \
    '40 key down 1c' '41 key up 1c' '50 mouse move 100 100' '52 mouse down left 100 100' \
    '54 mouse up left 100 100' '56 mouse move 150 300' '58 mouse down left 150 300' \
    '60 mouse up left 150 300' '64 mouse move 560 398' '66 mouse down left 560 398' \
    '68 mouse up left 560 398' '72 key down 01' '73 key up 01'
  echo "77 mouse move 320 160"        # TEST FLIGHT
  echo "79 mouse down left 320 160"
  echo "81 mouse up left 320 160"
  press 271 3c        # F2: the virtual cockpit
  press 321 4b        # keypad 4: the radar panel
  echo "411 key down 38"   # Left Alt
  press 416 14        # T: the radar's "RAD" (button 9)
  echo "431 key down 1e"   # A held: the plot zoom (button 10)
  echo "551 key up 1e"
  echo "561 key up 38"
  press 571 50        # keypad 2: the systems panel
  echo "631 mouse move 320 240"
  echo "641 key down 38"
  echo "646 mouse move 375 15"
  echo "651 mouse down left 375 15"   # on "DMG"
  echo "653 mouse up left 375 15"
  echo "661 key up 38"
  press 691 51        # keypad 3: the navigation panel
  echo "751 key down 38"
  press 756 1f        # S: "SLS" (button 11)
  echo "761 key up 38"
  echo "791 key down 1d"   # Ctrl+N: night vision
  press 792 31
  echo "794 key up 1d"
} | sort -n >"$out/keys.txt"

game() {  # <name>: a game directory with the demo set at 640x480
  local dir="$out/$1"
  mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
  rm -rf "$dir/GRAB" "$dir/e2e-out"
  { cat "$QM_SRC_SESSION"; echo "nCurrentScreenMode = 4;"; } >"$dir/session.txt"
  PLATFORM_BACKEND=null "$QM_BIN/zfkdemo" session "$dir/session.txt" "$dir/SESSION.FLP" >/dev/null
  echo "$dir"
}
run() {  # <dir> <frames> [VAR=value...]: the flight; its exit code
  local dir="$1" frames="$2" status=0
  shift 2
  (cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$out/keys.txt" PLATFORM_TRACE="$dir/trace.txt" \
    PLATFORM_FRAME_LIMIT="$frames" PLATFORM_DUMP_DIR="$dir/frames" "$@" \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") || status=$?
  echo "$status"
}
QM_SRC_SESSION="$(dirname "$0")/../../data/demo/zfk/session.txt"

dir=$(game flight)
t="$dir/trace.txt"
[ "$(run "$dir" 831 PLATFORM_SOUND_CAPTURE="$dir/capture.wav" \
  PLATFORM_DUMP_FRAMES=276,401,671,771)" = 0 ] || fail "the flight failed: $(cat "$dir/stderr.txt")"
set +o pipefail
grep -q " play mode 1 screen 640x480" "$t" || fail "not at 640x480"

mfd() { awk -v f="$1" -v p="$2" '$1 == f && $2 == "mfd" && $4 == p' "$t"; }
# 1. F2: all six panels in the first frame, then one a frame in turn.
first=$(awk '$2 == "mfd" { print $1; exit }' "$t")
[ "$(awk -v f="$first" '$1 == f && $2 == "mfd" { printf "%s ", $4 }' "$t")" = "1 2 3 4 5 6 " ] ||
  fail "the first cockpit frame $first did not draw all six panels"
[ "$(awk -v f="$first" '$2 == "mfd" && $1 > f && $1 <= f + 6 { printf "%s ", $4 }' "$t")" = "2 3 4 5 6 1 " ] ||
  fail "the round robin after the first frame"
mfd "$first" 1 | grep -q "lit MFD,RAD texts R:[0-9]*|TARGET|ZOOM|NO TARGET" || fail "the radar panel: $(mfd "$first" 1)"
mfd "$first" 3 | grep -q "lit MFD,RAD,EWR,RWR texts ZOOM|IFDL: OFFLINE" || fail "the tactical panel: $(mfd "$first" 3)"
mfd "$first" 4 | grep -q "texts HMD COLOR" || fail "the pilot-aids panel: $(mfd "$first" 4)"
mfd "$first" 5 | grep -q "lit MFD,AVI texts .*|  0$" || fail "the systems panel: $(mfd "$first" 5)"
mfd "$first" 6 | grep -q "texts 1:   [A-Z ]*|HEADING:|[0-9]*|ALTITUDE:|[0-9]*FT|RANGE:|" ||
  fail "the navigation panel: $(mfd "$first" 6)"

# At the start every panel is switched on at its first page: two button
# sounds each (the power button and the nested press of the first page button).
start=$(awk '$2 == "sfx" && $3 == "start" && $4 == 33 { print $1; exit }' "$t")
[ "$(awk -v f="$start" '$1 == f && $2 == "sfx" && $3 == "start" && $4 == 33' "$t" | wc -l)" = 12 ] ||
  fail "the six panels did not start with twelve button sounds"

# 2. Keypad 4: every frame redraws all six while the head zooms; panel 1 is
# then the active one. Alt+T: the radar on, its label lit, one button sound.
zoomed=$(awk '$2 == "cockpit" && $1 > 321 && $1 < 371 && $4 + 0 > 0 { n++ } END { print n + 0 }' "$t")
[ "$zoomed" -ge 40 ] || fail "the zoom onto panel 1 lasted $zoomed frames"
[ "$(awk '$1 == 351 && $2 == "mfd"' "$t" | wc -l)" = 6 ] || fail "frame 351 did not redraw all six panels"
mfd 401 1 | grep -q " active 1 " || fail "panel 1 is not active at its snap: $(mfd 401 1)"
awk '$1 == 421 && $2 == "cockpit"' "$t" | grep -q "radar 1/96" || fail "Alt+T did not switch the radar on"
awk '$2 == "mfd" && $4 == 1 && $1 > 417 && $1 < 431' "$t" | grep -q "lit MFD,RAD,RAD " || fail "RAD is not lit"
sounds() { awk -v a="$1" -v b="$2" '$2 == "sfx" && $3 == "start" && $4 == 33 && $1 >= a && $1 <= b' "$t" | wc -l; }
[ "$(sounds 416 426)" = 1 ] || fail "Alt+T played $(sounds 416 426) button sounds"
# Alt with A held: +3 a tick up to 384, one sound.
zoom_at() { awk -v f="$1" '$2 == "cockpit" && $1 == f { split($NF, r, "/"); print r[2] }' "$t"; }
[ "$(( $(zoom_at 441) - $(zoom_at 436) ))" = 15 ] || fail "the zoom did not climb by 3 a tick: $(zoom_at 436), $(zoom_at 441)"
awk '$2 == "cockpit" && $1 == 556' "$t" | grep -q "radar 1/384" || fail "the zoom did not stop at 384"
[ "$(sounds 431 560)" = 1 ] || fail "holding A played $(sounds 431 560) button sounds"

# 3. The hand over panel 5's "DMG": pick (5, 3), panel 5 active on its
# damage page, the diagram drawn.
awk '$2 == "cockpit" && $1 >= 651 && $1 <= 653' "$t" | grep -q "active 5 pointer 375,15 pick 5,3" ||
  fail "the click on DMG: $(awk '$2 == "cockpit" && $1 == 652' "$t")"
awk '$2 == "mfd" && $4 == 5 && $1 > 653 && $1 < 671' "$t" | grep -q "page 3 active 1 .*lit MFD,DMG " ||
  fail "panel 5 is not on its damage page"
# Keypad 3, Alt+S: "SLS" lit with the page's "NAV" (button 10 "NAV" dark), master mode 3.
awk '$2 == "mfd" && $4 == 6 && $1 > 757 && $1 < 791' "$t" | grep -q "active 1 .*lit MFD,NAV,SLS " ||
  fail "SLS is not lit: $(awk '$2 == "mfd" && $4 == 6 && $1 == 771' "$t")"
awk '$2 == "craft" && $1 == 771' "$t" | grep -q " master 3 " || fail "master mode is not 3"
# Ctrl+N: that frame redraws all six in colour set 3.
night=$(awk '$2 == "mfd" && $1 > 791 && $10 == 3 { print $1; exit }' "$t")
[ -n "$night" ] || fail "no panel drawn in the night colours"
[ "$(awk -v f="$night" '$1 == f && $2 == "mfd" && $10 == 3' "$t" | wc -l)" = 6 ] ||
  fail "night vision did not redraw all six panels at frame $night"

# The pictures: the seat view shows the panels' dark faces and lit labels;
# at the snap viewpoint the radar panel fills the screen's height.
for f in 276 401 671 771; do [ -f "$dir/frames/frame00$f.bmp" ] || fail "frame $f not dumped"; done
colours() { convert "$1" -crop "$2" +repage -format '%k' info:; }
# A strip down the middle of the snapped radar and navigation panels: the
# panel's few colours (background, text, labels), no world.
for f in 401 771; do
  [ "$(colours "$dir/frames/frame00$f.bmp" 40x300+300+60)" -le 40 ] ||
    fail "the snapped panel of frame $f is not a panel: $(colours "$dir/frames/frame00$f.bmp" 40x300+300+60) colours"
done
# The damage diagram in the middle of panel 5 at its snap viewpoint.
[ "$(colours "$dir/frames/frame00671.bmp" 100x100+270+150)" -ge 3 ] || fail "no damage diagram"

# 6. Bad input: a moving map one byte short ends the flight with the file
# layer's message naming it; a missing panel page leaves the flight going.
bad=$(game short)
head -c 410399 "$QM_DEMO/S3/MFDMAP.RAW" >"$bad/S3/MFDMAP.RAW"
status=$(run "$bad" 331)
[ "$status" = 1 ] || fail "a short moving map: exit $status"
grep -q 'Error reading 410400 bytes from "S3\\MFDMAP.RAW" (410399 bytes actually read)' "$bad/stderr.txt" ||
  fail "the short map's message: $(cat "$bad/stderr.txt")"
# The list without "COCKP9", and a cockpit model without the radar panel's quad
# (a model naming a texture the list lacks is refused when it loads).
lost=$(game nopage)
models="$(dirname "$0")/../../data/demo/zfk-models"
grep -v COCKP9 "$models/textures-fixed.txt" >"$out/textures-fixed.txt"
"$QM_BIN/zfkmodel" pbm "$out/textures-fixed.txt" "$lost/FIXED/TEXTURE.PBM"
for m in V32A V35A; do  # both jets' cockpits (the test flight flies the X-35)
  grep -v COCKP9 "$models/$m.txt" >"$out/$m.txt"
  "$QM_BIN/zfkmodel" build "$out/$m.txt" "$lost" >/dev/null
done
status=$(run "$lost" 331)
[ "$status" = 0 ] || fail "a texture list without COCKP9: exit $status ($(cat "$lost/stderr.txt"))"
[ "$(grep -c 'cockpit panel 1: texture "COCKP9" is not in the texture list' "$lost/stderr.txt")" = 1 ] ||
  fail "the missing page was not said once: $(cat "$lost/stderr.txt")"
awk '$2 == "mfd" && $4 == 1' "$lost/trace.txt" | grep -q . && fail "panel 1 was drawn without its page"
awk '$2 == "mfd" && $4 == 2' "$lost/trace.txt" | grep -q . || fail "the other panels were not drawn"
echo "ok"
