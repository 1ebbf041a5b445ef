#!/usr/bin/env bash
# zfk's options screen, the quick start's value items and the briefing's
# popups, with the mouse: OPTIONS opens its GAME page, a click flips a box,
# ENEMY SKILL steps forward with the left button and back with the right,
# GRAPHICS steps the resolution and dims the low-resolution rows at 320x240,
# a slider arrow moves its bar at once, SOUND shows three bars, MAIN MENU
# writes SESSION.FLP and the next start reads it. DOGFIGHT wraps the hour,
# names the scenario's weathers, toggles GUNS ONLY and alternates the two
# unlocked scenarios before START. In the briefing: the time skip moves the
# clock, 8 HOURS at the end of day 5 ends on the GAMEOVER page, WINGMEN steps
# the three wingmen together, STATISTICS counts the pilots, TARGET INFO on the
# depot shows its pages. Then the bad input: an information file with a text
# too long ends the program naming it.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

run() {  # <dir> <script> <frames> <dumped frames>: the exit code
  (cd "$1" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
    PLATFORM_REGISTRY_FILE="$1/registry.txt" PLATFORM_INPUT_SCRIPT="$2" \
    PLATFORM_TRACE="$1/trace.txt" PLATFORM_FRAME_LIMIT="$3" PLATFORM_DUMP_DIR="$1/frames" \
    PLATFORM_DUMP_FRAMES="$4" "$QM_BIN/zfk" window >"$1/stdout.txt" 2>"$1/stderr.txt") && echo 0 || echo $?
}
lines() { awk -v k="$2" '$2 == k' "$1/trace.txt"; }
has() {  # <dir> <kind> <pattern>
  lines "$1" "$2" | grep -q -- "$3" || fail "$(basename "$1"): no $2 line '$3' in: $(lines "$1" "$2" | tr '\n' '|')"
}
click() {  # <frame> <x> <y> [right]: move, press, let go
  echo "$1 mouse move $2 $3"
  echo "$(($1 + 2)) mouse down ${4:-left} $2 $3"
  echo "$(($1 + 4)) mouse up ${4:-left} $2 $3"
}
plain() {  # <scrambled file> <plain copy>
  cp "$1" "$2" && "$QM_BIN/flip" flip "$2" >/dev/null
}
# A frame's pixel as "r,g,b".
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
# The brightest text pixel of a row of a frame's rectangle (x, y, w, h): 0-255.
bright() { convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -format "%[fx:int(255*maxima)]" info:; }

# 1. The options: GAME, a box, ENEMY SKILL both ways, GRAPHICS, the
# resolution twice (320x240), the object-detail slider down, SOUND, MAIN MENU.
{
  echo "3 key down 39"; echo "4 key up 39"; echo "5 mouse move 0 0"
  click 6 320 358            # OPTIONS
  click 20 402 214           # START ON RUNWAY's box
  click 30 475 194           # ENEMY SKILL, left: forward
  click 40 475 194 right     # and back
  click 50 400 124           # GRAPHICS
  click 60 475 172           # the resolution: 320x240
  click 70 475 172
  click 80 402 310           # OBJECT DETAIL's left arrow
  click 90 520 124           # SOUND
  click 100 400 415          # MAIN MENU
} | sort -n >"$out/options.txt"
dir=$(fresh options)
[ "$(run "$dir" "$out/options.txt" 120 15,78,98)" = 0 ] || fail "the options run failed: $(cat "$dir/stderr.txt")"
has "$dir" menu "^10 menu screen options stack main,options$"
has "$dir" menu "^10 menu options page 0$"
has "$dir" option "^22 option 13 isOnlyRunwayStartPoint 0$"
has "$dir" option "^32 option 10 eDifficulty 2$"
has "$dir" option "^42 option 10 eDifficulty 1$"
has "$dir" menu "^5[0-9] menu options page 1$"
has "$dir" option "^72 option 6 nCurrentScreenMode 2$"
has "$dir" option "^82 option 17 objectDetail 97$"
has "$dir" menu "^9[0-9] menu options page 2$"
has "$dir" menu "^10[0-9] menu screen main stack main$"
for f in 00015 00078 00098; do convert "$dir/frames/frame$f.bmp" "$dir/frame$f.png"; done
# The GAME page: its labels lit in the page block; at 320x240 BIG PIXELS is
# dimmed (darker than SCREEN PAGEFLIP below it); the sound page has three bars.
[ "$(bright "$dir/frame00015.png" 240 160 100 16)" -gt 150 ] || fail "no INPUT DEVICE label on the GAME page"
[ "$(bright "$dir/frame00078.png" 240 204 80 16)" -lt "$(bright "$dir/frame00078.png" 240 250 80 16)" ] ||
  fail "BIG PIXELS is not dimmed at 320x240"
bars=0
for y in 197 247 297; do [ "$(pixel "$dir/frame00098.png" 440 "$y")" != "$(pixel "$dir/frame00098.png" 440 "$((y - 8))")" ] && bars=$((bars + 1)); done
[ "$bars" = 3 ] || fail "the SOUND page shows $bars bars, not 3"
# MAIN MENU wrote the session; the next start shows its values.
plain "$dir/SESSION.FLP" "$dir/session.txt"
grep -q "^isOnlyRunwayStartPoint *= FALSE;" "$dir/session.txt" || fail "SESSION.FLP: $(grep isOnlyRunway "$dir/session.txt")"
grep -q "^nCurrentObjectDetail *= 97;" "$dir/session.txt" || fail "SESSION.FLP: $(grep nCurrentObjectDetail "$dir/session.txt")"
grep -q "^nCurrentScreenMode *= 2;" "$dir/session.txt" || fail "SESSION.FLP: $(grep nCurrentScreenMode "$dir/session.txt")"
{ echo "3 key down 39"; echo "4 key up 39"; echo "5 mouse move 0 0"; click 6 320 358; } >"$out/again.txt"
mv "$dir/trace.txt" "$dir/trace1.txt"
[ "$(run "$dir" "$out/again.txt" 20 15)" = 0 ] || fail "the second options run failed: $(cat "$dir/stderr.txt")"
has "$dir" option "^0 option start input 1 of 2 connection 0 of 1 render 0 mode 2$"
convert "$dir/frames/frame00015.bmp" "$dir/again.png"
# START ON RUNWAY's box shows the stored value: off now, where the first
# run's first frame showed it on.
box() { convert "$1" -crop 16x16+395+206 +repage -format %# info:; }
[ "$(box "$dir/again.png")" != "$(box "$dir/frame00015.png")" ] || fail "START ON RUNWAY is not shown off"
