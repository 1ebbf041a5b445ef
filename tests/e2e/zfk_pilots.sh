#!/usr/bin/env bash
# zfk's pilot records screen on the demo data: PILOTS from the main menu lists
# the pilot's call sign; NEW adds a pilot with the defaults; typing into the
# call sign field renames his row; the aircraft value alternates X-32B and
# X-35B (the X-32B's thrust "40000LBS" in US units), and with both Control
# keys held runs on through all 17 names; DELETE asks "ARE YOU SURE", Esc
# answers No and leaves the screen as it was, Yes removes the pilot; STATS
# shows the career sums. A session whose current pilot is not in use while
# pilot 0 is keeps pilot 0.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

run() { zfk_window_run "$@"; }
has() { zfk_trace_has "$@"; }
click() { printf '%s\n' "$1 mouse move $2 $3" "$(($1 + 2)) mouse down ${4:-left} $2 $3" "$(($1 + 4)) mouse up ${4:-left} $2 $3"; }
press() { printf '%s\n' "$1 key down $2${3:+ $3}" "$(($1 + 1)) key up $2${3:+ $3}"; }
# Space, five Downs to PILOTS (past MULTIPLAYER), Enter: the pilot screen at frame 17.
to_pilots() {
  press 3 39; press 6 50 ext; press 8 50 ext; press 10 50 ext; press 12 50 ext; press 14 50 ext; press 16 1c
  echo "20 mouse move 0 0"
}
{
  to_pilots
  click 22 270 421            # NEW
  click 30 350 126            # the aircraft's "_": X-32B
  click 40 400 103            # the call sign field
  press 46 0e; press 48 0e; press 50 1e; press 52 1c   # two Backspaces, "a", Enter
  click 56 350 126            # "_" again: X-35B
  echo "58 key down 1d"; echo "58 key down 1d ext"
  click 60 350 126            # both Controls held: on to F-22
  echo "66 key up 1d"; echo "66 key up 1d ext"
  click 80 415 421            # DELETE
  press 90 01                 # Esc: No
  click 100 415 421           # DELETE
  click 110 158 430           # Yes
  click 120 380 57            # STATS
  click 130 505 421           # RESET SCENARIO
  click 140 158 430           # Yes
} | sort -n >"$out/pilots.txt"
dir=$(fresh pilots)
[ "$(run "$dir" "$out/pilots.txt" 160 19,81,95,125)" = 0 ] || fail "the pilot screen run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^17 menu screen pilots stack main,pilots$"
has "$dir" "^17 pilot records 1 (0) current 0 plane 1 X-35B callsign ROOKIE page 0 thrust "
has "$dir" "^26 pilot records 2 (0,1) current 1 plane 1 X-35B callsign ROOKIE page 0 "
has "$dir" "^34 pilot records 2 (0,1) current 1 plane 0 X-32B callsign ROOKIE page 0 thrust 40000LBS$"
has "$dir" "^53 menu item 15 ROOKa$"
has "$dir" "^60 pilot records 2 (0,1) current 1 plane 1 X-35B callsign ROOKa "
has "$dir" "^64 pilot records 2 (0,1) current 1 plane 2 F-22 callsign ROOKa page 0 thrust -$"
has "$dir" "^84 menu question ARE YOU SURE$"
has "$dir" "^90 menu popup closed pilots$"
# Esc answered No: the tiles the question covered (columns 7-23, rows 21-27)
# as they were, beside MAIN MENU (lit before the question, not after).
[ "$(convert "$dir/frames/frame00081.bmp" "$dir/frames/frame00095.bmp" -crop 234x112+150+336 +repage \
  -compose difference -composite -format "%[fx:maxima]" info:)" = 0 ] || fail "the tiles changed under the question answered No"
has "$dir" "^114 pilot records 1 (0) current 0 plane 1 X-35B callsign ROOKIE "
has "$dir" "^124 pilot stats flights   0 missiles (0/0): 100.0% "
has "$dir" "^134 menu question ARE YOU SURE$"
has "$dir" "^144 menu item 1 Yes$"
has "$dir" "^144 pilot stats flights   0 "
convert "$dir/frames/frame00019.bmp" "$dir/pilots.png"
convert "$dir/frames/frame00125.bmp" "$dir/stats.png"

# A session whose current pilot (3) is not in use while pilot 0 is: pilot 0
# is kept and current.
dir=$(fresh undefined)
p="$dir/SESSION.FLP"
"$QM_BIN/flip" flip "$p" >/dev/null
sed -i 's/^\(nCurrentPlayer *=\).*;/\1 3;/; 0,/"ROOKIE",\/\/Callsign/s//"KEPT",\/\/Callsign/' "$p"
grep -q '"KEPT",//Callsign' "$p" || fail "cannot name pilot 0 in the session"
"$QM_BIN/flip" flip "$p" >/dev/null
{ to_pilots; } | sort -n >"$out/undefined.txt"
[ "$(run "$dir" "$out/undefined.txt" 25 0)" = 0 ] || fail "the undefined-pilot run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^17 pilot records 1 (0) current 0 plane 1 X-35B callsign KEPT "

# The movie buttons, full screen with movies on: PROG plays "program" frame
# by frame and the pilot screen comes back; with the X-32B chosen the middle
# button plays "x32". Full screen the pointer moves by each event's offset
# from the centre (320, 240): "mouse move 0 0" puts it at the top left.
dir=$(fresh movies)
[ -f "$dir/movies/program.rpl" ] || fail "demo data missing: movies/program.rpl"
{
  press 5 01                      # Escape ends the intro
  press 28 39; press 31 50 ext; press 33 50 ext; press 35 50 ext; press 37 50 ext; press 39 50 ext; press 41 1c
  echo "45 mouse move 0 0"
  echo "55 mouse move 728 444"    # to (408, 204): PROG
  echo "57 mouse down left 320 240"; echo "59 mouse up left 320 240"
  echo "120 mouse move 262 162"   # to (350, 126): the aircraft's "_", X-32B
  echo "122 mouse down left 320 240"; echo "124 mouse up left 320 240"
  echo "130 mouse move 432 318"   # to (462, 204): the middle button
  echo "132 mouse down left 320 240"; echo "134 mouse up left 320 240"
} | sort -n >"$out/movies.txt"
(cd "$dir" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
  PLATFORM_INPUT_SCRIPT="$out/movies.txt" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=230 \
  PLATFORM_DUMP_DIR="$dir/frames" "$QM_BIN/zfk" >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
  fail "the movie run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^[0-9]* pilot movie button 0 movie 1$"
has "$dir" "^[0-9]* menu movie 1 program$"
has "$dir" "^[0-9]* pilot movie button 1 movie 2$"
has "$dir" "^[0-9]* menu movie 2 x32$"
# Each movie is followed by the pilot screen again.
[ "$(grep -E " menu screen (pilots|movie) " "$dir/trace.txt" | awk '{print $4}' | tr '\n' ' ')" = \
  "pilots movie pilots movie pilots " ] || fail "the movies did not go back to the pilot screen"
# Every frame of both movies was shown, in order.
marks=$("$QM_BIN/mkmovie" --marker 2 "$dir"/frames/frame*.bmp | tr '\n' ' ')
all=$(seq -s ' ' 0 44)
n=$(grep -o -- " $all " <<<" $marks " | wc -l)
[ "$n" = 2 ] || fail "the two movies' 45 frames are not each shown in order ($marks)"
last=$(ls "$dir"/frames/frame*.bmp | tail -1)
convert "$last" "$dir/after.png"
# Back on the pilot screen: the SETTINGS page, with the X-32B's picture.
has "$dir" "pilot records 1 (0) current 0 plane 0 X-32B callsign ROOKIE page 0 thrust 40000LBS$"

# The main menu's X-35 INFO, full screen with movies on: "x35" frame by frame,
# then the main menu as it was, the focus on X-35 INFO.
dir=$(fresh x35info)
{
  press 5 01; press 28 39
  for f in 31 33 35 37 39 41; do press $f 50 ext; done
  press 45 1c
} | sort -n >"$out/x35info.txt"
(cd "$dir" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
  PLATFORM_INPUT_SCRIPT="$out/x35info.txt" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=120 \
  PLATFORM_DUMP_DIR="$dir/frames" "$QM_BIN/zfk" >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
  fail "the X-35 INFO run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^[0-9]* menu item 2 X-35 INFO$"
has "$dir" "^[0-9]* menu movie 3 x35$"
marks=$("$QM_BIN/mkmovie" --marker 2 "$dir"/frames/frame*.bmp | tr '\n' ' ')
[ "$(grep -o -- " $all " <<<" $marks " | wc -l)" = 1 ] || fail "the X-35 movie's 45 frames are not shown in order ($marks)"
convert "$dir/frames/frame00120.bmp" "$dir/after.png"
grep " menu screen " "$dir/trace.txt" | tail -1 | grep -q " menu screen main stack main$" ||
  fail "the main menu is not back after X-35 INFO: $(grep ' menu screen ' "$dir/trace.txt" | tail -1)"

# In a window no movie plays: the button shows the pilot screen again at once.
dir=$(fresh windowed)
{ to_pilots; click 30 408 204; } | sort -n >"$out/windowed.txt"
[ "$(run "$dir" "$out/windowed.txt" 45 40)" = 0 ] || fail "the windowed movie run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^34 pilot movie button 0 movie 1$"
has "$dir" "^34 menu screen movie stack main,pilots,movie$"
has "$dir" "^36 menu screen pilots stack main,pilots$"
grep -q " menu movie " "$dir/trace.txt" && fail "a movie played in a window"
echo "ok: list, NEW, rename, aircraft values, DELETE with No and Yes, STATS; the defined pilot kept; the movie buttons; X-35 INFO"
