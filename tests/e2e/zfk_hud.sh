#!/usr/bin/env bash
# zfk's head-up display in the test flight (Return), forward view, as the
# "hud" trace lines and the dumped frames show it. One part per argument, so
# that the parts run side by side:
#   start   at 640x480 and 800x600: the display in HMD green, the heading box
#           with "090" (also once the jet has settled on its wheels), the speed and "R 4" boxes, "NAV", "OFF", " 1.0",
#           "GEAR", the same places at both sizes (the larger font at
#           800x600), two runs alike
#   engine  "0" spools the engine (POWERUP, IDLE, the percentages, MIL), "-"
#           held burns, Grave idles, both Ctrl and J dump the fuel to
#           SHUTDOWN and OFF
#   climb   after the take-off: the marker where the velocity points, G takes
#           "GEAR" and the bracket away, a roll turns the ladder, a slow pull
#           past 20 degrees of attack sounds effect 39 every 6 to 15 ticks,
#           keypad Decimal hides the display
#   colour  a stored "HMDColor" of -20 draws in colour 4 (106, 124, 145)
#   weapon  in a quick start Enter selects the ADDER, the cannon (its path)
#           and the ARCHER (its seeker circle), named by the weapon text
#   cockpit F2: the display over the cockpit's panels; keypad 4 zooms onto
#           the radar panel, and from a zoom of 0.1 only the message lines
#           show (the tower call centred from (0.5, 0.01), white outlined);
#           panel 4's "  {" (Left Alt with D) turns it to (95, 130, 96)
#   lock    in a quick start in air-to-air mode a steady left turn brings the
#           opponent into the radar's cone, where Tab locks it: the lock
#           square with the closing speed under it and the data block at
#           x 0.875; in the test flight on the ground with the ADDER selected
#           no cue and no "SHOOT", the target boxes still
#   menu    the climb's slow pull with the in-game menu opened (Esc) while the
#           game runs behind it: nothing of the display and no tone while
#           the menu is open, both again once Esc closes it
set -euo pipefail
out="$QM_E2E_OUT/$1"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$1: $2"; exit 1; }
part="$1"
session="$2"  # the demo session's source, which the runs extend

fresh() {  # fresh <name> [session lines]: a game directory with the demo data
  local dir="$out/$1"
  mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
  rm -rf "$dir/GRAB" "$dir/e2e-out"
  if [ -n "${2:-}" ]; then
    { cat "$session"; printf '%s\n' "$2"; } >"$dir/session.txt"
    "$QM_BIN/zfkdemo" session "$dir/session.txt" "$dir/SESSION.FLP" >/dev/null
  fi
  echo "$dir"
}

fly() {  # fly <dir> <keys> <frames> <dumped frames> [VAR=value...]
  local dir="$1" keys="$2" frames="$3" dumps="$4"
  shift 4
  printf '%s\n' "$keys" | sort -n >"$dir/keys.txt"
  (cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$dir/keys.txt" PLATFORM_TRACE="$dir/trace.txt" \
    PLATFORM_FRAME_LIMIT="$frames" PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES="$dumps" \
    "$@" "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
    fail "$part" "the flight in $dir failed: $(cat "$dir/stderr.txt")"
  grep -q ' hud frame ' "$dir/trace.txt" || fail "$part" "$dir: no display drawn"
}

# The hud text lines of one tick: "<text>|<x>|<y>|<colour>|<align>".
texts() {
  awk -v n="$2" '$1 == n && $2 == "hud" && $3 == "text" {
      s = $0; sub(/^[^"]*"/, "", s); t = s; sub(/".*/, "", t); sub(/^[^"]*" at /, "", s)
      split(s, f, " "); split(f[1], p, ","); print t "|" p[1] "|" p[2] "|" f[3] "|" f[5] }' "$1"
}
has_text() {  # has_text <trace> <tick> <text|x|y|colour|align>
  texts "$1" "$2" | grep -Fxq -- "$3" || fail "$part" "tick $2: no text $3 in: $(texts "$1" "$2" | tr '\n' ' ')"
}

# Pixels of a dumped frame near an RGB colour inside a box: "count x0 y0 x1 y1".

case "$part" in
start)
  go='9 key down 1c
10 key up 1c'
  for size in 640x480:4 800x600:5; do
    w=${size%%x*}; rest=${size#*x}; h=${rest%%:*}; mode=${size##*:}
    dir=$(fresh "s$w" "nCurrentScreenMode = $mode;")
    fly "$dir" "$go" 40 35
    t="$dir/trace.txt"
    grep -q " play mode 1 screen ${w}x$h" "$t" || fail start "not at ${w}x$h"
    first=$(awk '$2 == "hud" && $3 == "frame" { print $1; exit }' "$t")
    # At the start point facing east, from the first frame and still once the
    # jet has settled on its wheels a second later. The heading box stands
    # where the heading projects (the view's centre pixel), its number
    # 0.015625 to the left of it.
    for n in "$first" 39; do
      texts "$t" "$n" | grep -Eq '^090\|0\.48[0-9]*\|0\.040625\|14\|0$' ||
        fail start "tick $n: no 090 at the top centre: $(texts "$t" "$n" | tr '\n' ' ')"
    done
    # At rest.
    n=39
    has_text "$t" $n '    0|0.04375|0.36875|14|0'
    has_text "$t" $n 'R 4|0.890625|0.36875|14|0'
    has_text "$t" $n 'NAV|0.11875|0.528125|14|2'
    has_text "$t" $n 'OFF|0.11875|0.2|14|1'
    has_text "$t" $n ' 1.0|0.11875|0.175|14|1'
    has_text "$t" $n 'GEAR|0.875|0.2|14|0'
    grep -q "^$n hud frame [0-9]* colour 0 marker " "$t" || fail start "not in colour 0"
    for i in speed altitude heading ladder marker gear; do
      grep "^$n hud frame " "$t" | grep -Eq "[ ,]$i=[1-9]" || fail start "no $i segments"
    done
    # The dumped frame: HMD green (153, 209, 155) in the heading box at the top
    # centre, in "GEAR" at (0.875, 0.2) and in "NAV" round (0.11875, 0.528125).
    bmp="$dir/frames/frame00035.bmp"
    [ -f "$bmp" ] || fail start "no frame dumped at ${w}x$h"
    read -r n x0 y0 x1 y1 <<<"$(zfk_colour_box "$bmp" 153 209 155 $((w * 45 / 100)) 0 $((w * 55 / 100)) $((w * 7 / 100)))"
    [ "$n" -gt 40 ] || fail start "${w}x$h: no heading box ($n green pixels)"
    read -r n x0 y0 x1 y1 <<<"$(zfk_colour_box "$bmp" 153 209 155 $((w * 875 / 1000)) $((w * 2 / 10)) $((w - 1)) $((w * 2 / 10 + 20)))"
    [ "$n" -gt 20 ] || fail start "${w}x$h: no GEAR ($n green pixels)"
    [ "$x0" -ge $((w * 875 / 1000)) ] && [ "$y0" -ge $((w * 2 / 10)) ] || fail start "${w}x$h: GEAR at $x0,$y0"
    eval "gear$w=$((y1 - y0 + 1))"
    read -r n x0 y0 x1 y1 <<<"$(zfk_colour_box "$bmp" 153 209 155 0 $((w * 528 / 1000)) $((w / 4)) $((w * 528 / 1000 + 24)))"
    [ "$n" -gt 10 ] || fail start "${w}x$h: no NAV ($n green pixels)"
    mid=$(((x0 + x1) / 2)); want=$((w * 11875 / 100000))
    [ $((mid - want)) -le 4 ] && [ $((want - mid)) -le 4 ] || fail start "${w}x$h: NAV centred at $mid, not $want"
  done
  # The 12 x 12 font at 640x480, the 18 x 20 one at 800x600.
  [ "$gear640" -le 12 ] && [ "$gear800" -gt 12 ] || fail start "GEAR rows $gear640 and $gear800"
  # Two runs alike.
  dir=$(fresh again "nCurrentScreenMode = 4;")
  fly "$dir" "$go" 40 35
  cmp -s <(grep ' hud ' "$out/s640/trace.txt") <(grep ' hud ' "$dir/trace.txt") || fail start "two runs differ"
  cmp -s "$out/s640/frames/frame00035.bmp" "$dir/frames/frame00035.bmp" || fail start "two frames differ"
  echo "ok: start at 640x480 and 800x600"
  ;;
engine)
  dir=$(fresh engine)
  fly "$dir" '9 key down 1c
10 key up 1c
20 key down 0b
21 key up 0b
300 key down 0c
340 key up 0c
400 key down 29
401 key up 29
700 key down 1d
700 key down 1d ext
700 key down 24
702 key up 24
702 key up 1d
702 key up 1d ext' 2400 1
  t="$dir/trace.txt"
  # The engine text of every tick, each change once: "<tick> <text>".
  awk '$2 == "hud" && $3 == "text" && / at 0.11875,0.2 / { s = $0; sub(/^[^"]*"/, "", s); sub(/".*/, "", s)
      if (s != last) print $1, s; last = s }' "$t" >"$dir/engine.txt"
  seq=$(awk '{ $1 = ""; sub(/^ /, ""); print }' "$dir/engine.txt" | tr '\n' '|')
  want='OFF|POWERUP|IDLE|61%|'
  [ "${seq#"$want"}" != "$seq" ] || fail engine "the start reads $seq"
  for p in 62 75 90 99; do grep -q " $p%$" "$dir/engine.txt" || fail engine "no $p% in $seq"; done
  # The order: percentages, MIL, BURN with "-" held, back down to IDLE after
  # Grave, then the dump.
  order=$(awk '{ $1 = ""; sub(/^ /, ""); t = $0 } t ~ /%/ { t = "%" } t != last { printf "%s|", t; last = t }' "$dir/engine.txt")
  grep -Eq '^OFF\|POWERUP\|IDLE\|%\|MIL\|BURN\|(MIL\|)?%\|IDLE\|SHUTDOWN\|OFF\|$' <<<"$order" ||
    fail engine "the texts run $order"
  idle=$(awk '$2 == "IDLE" { print $1; exit }' "$dir/engine.txt")
  awk -v n="$idle" '$2 == "craft" && $1 == n { for (i = 3; i < NF; ++i) if ($i == "throttle") { exit $(i + 1) != "0.600" } }' "$t" ||
    fail engine "IDLE at tick $idle without the throttle at 0.6"
  echo "ok: engine $(tr '\n' ' ' <"$dir/engine.txt" | cut -c1-200)"
  ;;
climb)
  dir=$(fresh climb)
  zfk_unarmed "$dir"  # the pull's angle of attack as the clean jet flies it
  zfk_alone "$dir"  # the warning tone's voice to itself, the pull as flown alone
  fly "$dir" '9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
730 key down 50 ext
960 key down 22
961 key up 22
1100 key up 50 ext
1150 key down 29
1151 key up 29
1160 key down 4d ext
1166 key up 4d ext
1300 key down 50 ext
1999 key up 50 ext
1980 key down 53
1981 key up 53' 2000 900,1170 PLATFORM_SOUND_CAPTURE="$dir/capture.wav"
  t="$dir/trace.txt"
  # The marker is drawn in the climb, above the level of the start.
  awk '$2 == "hud" && $3 == "frame" && $1 >= 900 && $1 < 1100 && $7 == "-" { bad = 1 } END { exit bad }' "$t" ||
    fail climb "the marker is missing in the climb"
  # G: "GEAR" and the bracket go at once.
  grep -q '^959 hud text "GEAR' "$t" || fail climb "no GEAR before G"
  grep '^96[2-9] hud ' "$t" | grep -q 'GEAR\|gear=' && fail climb "GEAR or the bracket after G"
  # The roll: the rung labels no longer stand one above the other.
  spread() { texts "$t" "$1" | awk -F'|' '$1 ~ /^-?[0-9]+$/ && $2 > 0.2 && $2 < 0.6 && $3 > 0.06 { if (n++ == 0 || $2 < lo) lo = $2; if ($2 > hi) hi = $2 }
      END { printf "%.3f", hi - lo }'; }
  above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
  above 0.005 "$(spread 1150)" || fail climb "the ladder is turned before the roll: $(spread 1150)"
  above "$(spread 1170)" 0.02 || fail climb "the ladder did not turn with the bank: $(spread 1170)"
  # The warning tone in the slow pull: effect 39 starts, 6 to 15 ticks apart.
  awk '$2 == "sfx" && $3 == "start" && $4 == 39 { print $1 }' "$t" >"$dir/tones.txt"
  [ "$(wc -l <"$dir/tones.txt")" -ge 5 ] || fail climb "effect 39 started $(wc -l <"$dir/tones.txt") times"
  awk 'NR > 1 && ($1 - last < 6 || $1 - last > 15) { bad = 1 } { last = $1 } END { exit bad }' "$dir/tones.txt" ||
    fail climb "tones at $(tr '\n' ' ' <"$dir/tones.txt")"
  awk '$1 < 1300 { bad = 1 } END { exit bad }' "$dir/tones.txt" || fail climb "a tone before the pull"
  first=$(head -1 "$dir/tones.txt")
  secs=$(awk -v n="$first" 'BEGIN { printf "%.2f %.2f", n * 0.033, n * 0.033 + 2 }')
  level=$("$QM_BIN/zfksound" tone "$dir/capture.wav" 1175 $secs | awk '{ print $2 }')
  before=$("$QM_BIN/zfksound" tone "$dir/capture.wav" 1175 20 26 | awk '{ print $2 }')
  [ "$level" -gt $((before * 4 + 50)) ] || fail climb "effect 39's tone in the capture: $level (before: $before)"
  # Keypad Decimal: no display after it.
  awk '$2 == "hud" && $3 == "text" && $1 > 1982 { bad = 1 } END { exit bad }' "$t" || fail climb "the display shows after keypad Decimal"
  echo "ok: climb, tones at $(head -3 "$dir/tones.txt" | tr '\n' ' ')..., level $level"
  ;;
colour)
  dir=$(fresh colour "nCurrentScreenMode = 4;")
  cp "$dir/SESSION.FLP" "$dir/session.flp.txt"
  "$QM_BIN/flip" flip "$dir/session.flp.txt" >/dev/null
  grep -q '^0,//HMDColor' "$dir/session.flp.txt" || fail colour "no HMDColor line"
  # The first pilot, in use (else the menus give him the defaults), stored
  # with colour -20.
  sed -i -e '0,/^FALSE,\/\/Used/s//TRUE,\/\/Used/' -e '0,/^0,\/\/HMDColor/s//-20,\/\/HMDColor/' "$dir/session.flp.txt"
  "$QM_BIN/flip" flip "$dir/session.flp.txt" >/dev/null
  cp "$dir/session.flp.txt" "$dir/SESSION.FLP"
  fly "$dir" '9 key down 1c
10 key up 1c' 40 35
  t="$dir/trace.txt"
  awk '$2 == "hud" && $3 == "frame" && $6 != 4 { bad = 1 } END { exit bad }' "$t" || fail colour "not all frames in colour 4"
  read -r n x0 y0 x1 y1 <<<"$(zfk_colour_box "$dir/frames/frame00035.bmp" 106 124 145 $((640 * 875 / 1000)) 128 639 152)"
  [ "$n" -gt 20 ] || fail colour "GEAR is not in (106, 124, 145): $n pixels"
  read -r n x0 y0 x1 y1 <<<"$(zfk_colour_box "$dir/frames/frame00035.bmp" 153 209 155 0 0 639 479)"
  [ "$n" = 0 ] || fail colour "$n pixels in HMD green"
  echo "ok: colour 4"
  ;;
weapon)
  # A quick start at 640x480: Enter steps through the air-to-air stores. The
  # ADDER, then the cannon with its path ahead, then the ARCHER with its
  # seeker circle of radius 62 (of 320) round the centre.
  dir=$(fresh weapon "nCurrentScreenMode = 4;")
  fly "$dir" "$(zfk_quick_start_keys; printf '%s\n' '60 key down 1c' '61 key up 1c' '100 key down 1c' \
    '101 key up 1c' '140 key down 1c' '141 key up 1c')" 180 130,170
  t="$dir/trace.txt"
  grep -q " play mode 3 screen 640x480" "$t" || fail weapon "not a quick start at 640x480"
  has_text "$t" 90 "AA-12 ADDER  1|0.11875|0.553125|14|2"
  has_text "$t" 130 "CAN  1850|0.11875|0.553125|14|2"
  has_text "$t" 170 "AA-11 ARCHER  2|0.11875|0.553125|14|2"
  grep -q "^90 hud frame .* reticle seeker " "$t" || fail weapon "no seeker reticle for the ADDER"
  grep "^130 hud frame" "$t" | grep -Eq 'gun path=[1-9]' || fail weapon "no gun path: $(grep "^130 hud frame" "$t")"
  grep -q "^170 hud frame .* reticle seeker .*weapon=" "$t" || fail weapon "no seeker circle for the ARCHER"
  # The circle on the picture: HMD green at its top and right, none just outside.
  f="$dir/frames/frame00170.bmp"
  for box in "314 112 326 120" "440 234 448 246"; do
    read -r n _ <<<"$(zfk_colour_box "$f" 153 209 155 $box)"
    [ "$n" -gt 0 ] || fail weapon "no circle at $box"
  done
  read -r n _ <<<"$(zfk_colour_box "$f" 153 209 155 314 100 326 108)"
  [ "$n" = 0 ] || fail weapon "green outside the circle: $n pixels"
  echo "ok: weapon"
  ;;
cockpit)
  dir=$(fresh cockpit "nCurrentScreenMode = 4;")
  fly "$dir" '9 key down 1c
10 key up 1c
60 key down 3c
61 key up 3c
120 key down 4b
121 key up 4b
160 key down 1d
164 key down 06
165 key up 06
170 key down 04
171 key up 04
176 key up 1d
250 key down 4f
251 key up 4f
320 key down 38
325 key down 20
327 key up 20
330 key up 38
360 key down 52
361 key up 52' 450 100,180,440
  t="$dir/trace.txt"
  # F2 (60): the whole display from the seat, drawn after the panels (the
  # ladder's rung and its label cross the left display).
  n=100
  grep -q "^$n camera mode 1 " "$t" || fail cockpit "not in the virtual cockpit at $n"
  grep -Eq "^$n hud frame .*heading=[1-9].*ladder=[1-9].* cockpit 0\.000$" "$t" ||
    fail cockpit "no full display at $n: $(grep "^$n hud frame" "$t")"
  has_text "$t" $n 'NAV|0.11875|0.528125|14|2'
  f="$dir/frames/frame00100.bmp"
  read -r n _ <<<"$(zfk_colour_box "$f" 153 209 155 280 0 360 40)"
  [ "$n" -gt 40 ] || fail cockpit "no heading box over the cockpit ($n pixels)"
  read -r n _ <<<"$(zfk_colour_box "$f" 153 209 155 228 278 290 355)"
  [ "$n" -gt 20 ] || fail cockpit "the display is not over the left display ($n pixels)"
  # Keypad 4 (120): below a zoom of 0.1 the whole display, from 0.1 on only
  # the message lines, until keypad 0 looks ahead again (360).
  awk '$2 == "hud" && $3 == "frame" && $1 >= 120 && $1 < 360 {
      z = $NF; full = ($0 !~ / segments - /); if ((z < 0.1) != full) { print $1, z; bad = 1 } }
      END { exit bad }' "$t" || fail cockpit "zoom and display disagree"
  awk '$2 == "hud" && $3 == "frame" && $1 > 120 && $1 < 360 && $NF >= 0.1 { n++ } END { exit !(n > 200) }' "$t" ||
    fail cockpit "the zoom did not pass 0.1"
  awk '$2 == "hud" && $3 == "text" && $1 > 120 && $1 < 360 && !/ at 0\.5,0\.01[0-9]* colour 131 align 2$/ { print; bad = 1 }
      END { exit bad }' "$t" || fail cockpit "a text other than a message line while zoomed"
  has_text "$t" 180 'Tower, this is One. request takeoff permission. |0.5|0.01|131|2'
  # The call in white with its black outline along the top.
  f="$dir/frames/frame00180.bmp"
  read -r n x0 _ x1 _ <<<"$(zfk_colour_box "$f" 255 255 255 0 0 639 18)"
  [ "$n" -gt 300 ] && [ $(((x0 + x1) / 2 - 320)) -le 4 ] && [ $((320 - (x0 + x1) / 2)) -le 4 ] ||
    fail cockpit "no white call centred at the top: $n pixels, $x0 to $x1"
  read -r n _ <<<"$(zfk_colour_box "$f" 0 0 0 0 0 639 18)"
  [ "$n" -gt 300 ] || fail cockpit "the call has no outline ($n black pixels)"
  read -r n _ <<<"$(zfk_colour_box "$f" 153 209 155 0 0 639 479)"
  [ "$n" = 0 ] || fail cockpit "$n pixels of the display while zoomed"
  # Panel 4's "  {" (keypad 1, Left Alt with D at 325): colour 1 from then on.
  awk '$2 == "hud" && $3 == "frame" && (($1 < 325 && $6 != 0) || ($1 > 330 && $6 != 1)) { bad = 1 } END { exit bad }' "$t" ||
    fail cockpit "the colour did not step from 0 to 1 at the button"
  f="$dir/frames/frame00440.bmp"
  read -r n _ <<<"$(zfk_colour_box "$f" 95 130 96 280 0 360 40)"
  [ "$n" -gt 40 ] || fail cockpit "no heading box in (95, 130, 96) ($n pixels)"
  read -r n _ <<<"$(zfk_colour_box "$f" 153 209 155 0 0 639 250)"
  [ "$n" = 0 ] || fail cockpit "$n pixels still in HMD green"
  echo "ok: cockpit"
  ;;
lock)
  # The opponent appears 2 to 5 km away in a random direction, often behind:
  # a steady turn sweeps the radar's 80-degree cone round the sky, and Tab,
  # pressed every 10 ticks, locks it once it is a contact, wherever it flies.
  dir=$(fresh lock "nCurrentScreenMode = 4;")
  fly "$dir" "$(zfk_quick_start_keys; printf '%s\n' '20 key down 4b ext' '55 key up 4b ext' \
    '60 key down 50 ext' '1200 key up 50 ext' '62 key down 1c' '63 key up 1c'
    for i in $(seq 180 10 1190); do printf '%s\n' "$i key down 0f" "$((i + 1)) key up 0f"; done)" \
    1200 "$(seq -s, 180 10 1190)"
  t="$dir/trace.txt"
  grep -q " play mode 3 screen 640x480" "$t" || fail lock "not a quick start at 640x480"
  # Ticks with a lock whose closing speed (the number drawn after the data
  # block's speed) stands fully on the screen: "<tick> <closing> <x> <y>".
  awk '$2 == "sensor" && $17 == "lock" && $18 != "-1" { locked[$1] = 1 }
      $2 == "hud" && $3 == "text" && $4 ~ /^"S:/ { after = $1; next }
      $2 == "hud" && $3 == "text" && locked[$1] && after == $1 && $4 ~ /^"-?[0-9]+"$/ && $(NF) == 2 {
        split($6, p, ","); if (p[1] > 0.05 && p[1] < 0.95 && p[2] > 0.06 && p[2] < 0.7) print $1, $4, p[1], p[2] }
      { if ($1 != after) after = -1 }' "$t" >"$dir/locks.txt"
  n=$(awk '$1 % 10 == 0 { print $1; exit }' "$dir/locks.txt")
  [ -n "$n" ] || fail lock "no lock drawn on the screen: $(awk '$2 == "sensor" && $18 != "-1"' "$t" | head -1)"
  read -r _ closing x y <<<"$(awk -v n="$n" '$1 == n' "$dir/locks.txt")"
  grep "^$n hud frame " "$t" | grep -Eq "radar=([4-9]|[1-9][0-9])" || fail lock "no lock square at $n"
  grep -Eq "^$n hud frame .*reticle seeker .*weapon=" "$t" || fail lock "no weapon cue in the air at $n"
  # The data block: the target's label, its range and its speed.
  texts "$t" "$n" | grep -Eq '^[^|]+\|0\.875\|0\.528125\|[0-9]+\|0$' || fail lock "tick $n: no label at 0.875"
  texts "$t" "$n" | grep -Eq '^R:[0-9.]+\|0\.875\|0\.553125\|14\|0$' || fail lock "tick $n: no range at 0.875"
  texts "$t" "$n" | grep -Eq '^S:[0-9]+\|0\.875\|0\.578125\|14\|0$' || fail lock "tick $n: no speed at 0.875"
  # On the picture: the square (with the diamond) 0.025 above the closing speed.
  f=$(printf '%s/frames/frame%05d.bmp' "$dir" "$n")
  cx=$(awk -v x="$x" 'BEGIN { printf "%d", x * 640 }'); cy=$(awk -v y="$y" 'BEGIN { printf "%d", (y - 0.025) * 640 }')
  read -r m x0 y0 x1 y1 <<<"$(zfk_colour_box "$f" 153 209 155 $((cx - 16)) $((cy - 16)) $((cx + 16)) $((cy + 11)))"
  [ "$m" -gt 40 ] && [ $((x1 - x0)) -ge 20 ] && [ $((y1 - y0)) -ge 20 ] ||
    fail lock "no lock square round $cx,$cy at $n: $m pixels from $x0,$y0 to $x1,$y1"
  echo "lock at tick $n: closing $closing at $x,$y, $(texts "$t" "$n" | grep '|0.875|0.5[257]' | cut -d'|' -f1 | tr '\n' ' ')"
  # The test flight: a missile selected while the jet stands. Its first
  # air-to-air store is the cannon (Enter), then the AIM-9X (Enter again).
  dir=$(fresh ground "nCurrentScreenMode = 4;")
  fly "$dir" '9 key down 1c
10 key up 1c
40 key down 1c
41 key up 1c
50 key down 1c
51 key up 1c' 120 1
  t="$dir/trace.txt"
  has_text "$t" 100 'AIM-9X  5|0.11875|0.553125|14|2'
  awk '$2 == "hud" && $3 == "frame" && $1 >= 60 && ($10 != "-" || $0 ~ /[ ,](weapon|gun path|reticle|aspect|staple)=/) { bad = 1 }
      END { exit bad }' "$t" || fail lock "a weapon cue on the ground"
  awk '$2 == "hud" && $3 == "text" && /"SHOOT"/ { bad = 1 } END { exit bad }' "$t" || fail lock "SHOOT on the ground"
  grep -Eq '^100 hud frame .*[ ,]ir=[1-9]' "$t" || fail lock "no target boxes on the ground"
  echo "ok: lock"
  ;;
menu)
  dir=$(fresh menu "isPauseOnDropdown = FALSE;")
  zfk_unarmed "$dir"
  zfk_alone "$dir"
  fly "$dir" '9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
730 key down 50 ext
960 key down 22
961 key up 22
1100 key up 50 ext
1150 key down 29
1151 key up 29
1160 key down 4d ext
1166 key up 4d ext
1300 key down 50 ext
2099 key up 50 ext
1900 key down 01
1901 key up 01
1960 key down 01
1961 key up 01' 2100 1
  t="$dir/trace.txt"
  open=$(awk '$2 == "dropdown" && $3 == "open" { print $1; exit }' "$t")
  shut=$(awk '$2 == "dropdown" && $3 == "close" { print $1; exit }' "$t")
  [ -n "$open" ] && [ -n "$shut" ] || fail menu "the menu did not open and close"
  grep "^$((open + 1)) dropdown\|^$((open + 1)) play" "$t" | grep -q "paused 1" && fail menu "the game paused"
  tones() { awk -v a="$1" -v b="$2" '$2 == "sfx" && $3 == "start" && $4 == 39 && $1 >= a && $1 < b' "$t" | wc -l; }
  [ "$(tones 1300 "$open")" -ge 3 ] && [ "$(tones "$((shut + 2))" 2100)" -ge 3 ] ||
    fail menu "no tones round the menu: $(tones 1300 "$open") before, $(tones "$((shut + 2))" 2100) after"
  [ "$(tones "$((open + 1))" "$shut")" = 0 ] || fail menu "$(tones "$((open + 1))" "$shut") tones with the menu open"
  awk -v a="$open" -v b="$shut" '$2 == "hud" && $1 > a && $1 < b { bad = 1 } END { exit bad }' "$t" ||
    fail menu "the display drew with the menu open"
  grep -q "^$((shut + 2)) hud frame .*ladder=" "$t" || fail menu "no display after the menu closed"
  echo "ok: menu open $open to $shut, tones $(tones 1300 "$open") before and $(tones "$((shut + 2))" 2100) after"
  ;;
*) fail "$part" "no such part" ;;
esac
