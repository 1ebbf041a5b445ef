#!/usr/bin/env bash
# zfk's in-game menu on the demo data, headless: Esc opens the bar over the
# test flight and pauses it, Right and Left walk the bar, Down opens "Demo" at
# "Quit" and Enter leaves for the main menu; Esc on the bar closes it and time
# runs again. In a quick start "Dogfight" offers Restart, "Normal x 3" runs
# three ticks a frame; the reduced display and the plot of the outside views;
# the Mode menu switches the screen; a joystick's buttons with and without a
# hat; a slider raises the music volume 5 a frame
# up to 256 and the session keeps it; the help, about and credits pages; a
# missing credits file ends the program naming it.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

run() { zfk_window_run "$@"; }
# `session <dir> <variable> <value>...` rewrites variables of the session.
session() {
  local dir="$1"
  shift
  cp "$dir/SESSION.FLP" "$dir/session.txt" && "$QM_BIN/flip" flip "$dir/session.txt" >/dev/null
  while [ $# -gt 0 ]; do
    sed -i "s/^\($1 *=\).*;/\1 $2;/" "$dir/session.txt"
    grep -q "^$1 *= $2;" "$dir/session.txt" || fail "no session variable $1"
    shift 2
  done
  cp "$dir/session.txt" "$dir/SESSION.FLP" && "$QM_BIN/flip" flip "$dir/SESSION.FLP" >/dev/null
}
drop() { awk '$2 == "dropdown"' "$1/trace.txt"; }
has() {  # <dir> <pattern>: a trace line matching it
  grep -q -- "$2" "$1/trace.txt" || fail "$(basename "$1"): no trace line '$2' in: $(drop "$1" | tr '\n' '|')"
}
# The clock of the play lines at a tick.
clock_at() { awk -v n="$2" '$1 == n && $2 == "play" && $3 == "clock" { print $4 }' "$1/trace.txt"; }
# The width of a dumped frame.
bmp_width() { od -An -tu4 -j18 -N4 "$1" | tr -d ' '; }
keys() { printf '%s\n' "$@"; }
# `mean <bmp> <x0> <y0> <x1> <y1>`: the mean red, green and blue (0..255) of a rectangle.
mean() {
  python3 - "$@" <<'PY'
import struct, sys
f = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', f, 10)[0]
w, h = struct.unpack_from('<ii', f, 18)
x0, y0, x1, y1 = map(int, sys.argv[2:6])
s = [0, 0, 0]
n = 0
for y in range(y0, y1 + 1):
    row = h - 1 - y if h > 0 else y
    for x in range(x0, x1 + 1):
        p = struct.unpack_from('<H', f, off + (row * w + x) * 2)[0]
        s[0] += ((p >> 11) & 31) * 255 // 31
        s[1] += ((p >> 5) & 63) * 255 // 63
        s[2] += (p & 31) * 255 // 31
        n += 1
print(*(v // n for v in s))
PY
}
# `red <bmp> <x0> <y0> <x1> <y1>`: the count of red pixels in the rectangle.
red() {
  python3 - "$@" <<'PY'
import struct, sys
f = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', f, 10)[0]
w, h = struct.unpack_from('<ii', f, 18)
x0, y0, x1, y1 = map(int, sys.argv[2:6])
n = 0
for y in range(y0, y1 + 1):
    row = h - 1 - y if h > 0 else y
    for x in range(x0, x1 + 1):
        p = struct.unpack_from('<H', f, off + (row * w + x) * 2)[0]
        n += (p >> 11) & 31 >= 28 and (p >> 5) & 63 <= 8 and p & 31 <= 4
print(n)
PY
}
press() {  # <frame> <scan code> [ext]: down at the frame, up at the next
  echo "$1 key down $2${3:+ $3}"
  echo "$(($1 + 1)) key up $2${3:+ $3}"
}
esc=01 enter=1c right=4d left=4b down=50 up=48

# 1. The test flight at 640 x 480: the bar, paused; Right, Left, Down opens
# "Demo" at "Quit", Enter: the loading picture and the main menu.
{ keys '9 key down 1c' '10 key up 1c'; press 60 $esc; press 70 $right ext; press 80 $left ext
  press 85 $down ext; press 95 $enter; } >"$out/quit.txt"
dir=$(fresh quit)
session "$dir" nCurrentScreenMode 4
[ "$(run "$dir" "$out/quit.txt" 130 58,64,74,88)" = 0 ] || fail "the quit run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^60 dropdown open open 1 hot 0 selected 0 page 0"
has "$dir" "^60 dropdown pause 1$"
# The bar's ten titles in the 12 x 12 font at 640 x 480.
has "$dir" "^6[01] dropdown bar font 12x12 Demo|Game|Cheats|Skill|View|Controls|Mode|Graphics|Sound|Help$"
has "$dir" "^70 dropdown change open 1 hot 3 "
has "$dir" "^80 dropdown change open 1 hot 0 "
has "$dir" "^85 dropdown change open 1 hot 0 selected 1 "
has "$dir" "^95 dropdown quit$"
grep -q " menu loading 4 BACKGND1 LOADING PLEASE WAIT$" "$dir/trace.txt" || fail "no loading picture after Quit"
[ "$(awk '$2 == "menu" && $3 == "screen" { s = $4 } END { print s }' "$dir/trace.txt")" = main ] ||
  fail "Quit did not end on the main menu"
# The game clock stands while the menu is open.
c1=$(clock_at "$dir" 60) c2=$(clock_at "$dir" 90)
[ -n "$c1" ] && [ "$c1" = "$c2" ] || fail "the clock ran behind the open menu: '$c1' '$c2'"
for f in 58 64 74 88; do [ "$(bmp_width "$dir/frames/frame000$f.bmp")" = 640 ] || fail "frame $f is not 640 wide"; done
# The bar is tinted over the sky: (64, 64, 128) a quarter, the picture three
# quarters (left of the first title).
read -r r0 g0 b0 <<<"$(mean "$dir/frames/frame00058.bmp" 2 3 14 12)"
read -r r1 g1 b1 <<<"$(mean "$dir/frames/frame00064.bmp" 2 3 14 12)"
awk -v r0="$r0" -v g0="$g0" -v b0="$b0" -v r1="$r1" -v g1="$g1" -v b1="$b1" 'function off(a, b, c) {
    d = (c + 3 * a) / 4 - b; return d < 0 ? -d : d }
  BEGIN { exit !(off(r0, r1, 64) <= 8 && off(g0, g1, 64) <= 8 && off(b0, b1, 128) <= 8) }' ||
  fail "the bar is not tinted: $r0 $g0 $b0 before, $r1 $g1 $b1 with the bar"
# "Game Paused" centred below the middle, at 0.639 of the width down (409):
# white text over the runway's markings, which frame 58 shows alone.
paused() { convert "$1" -crop 160x16+240+404 -depth 8 txt:- | grep -c '(25[0-5],25[0-5],25[0-5])' || true; }
[ $(($(paused "$dir/frames/frame00064.bmp") - $(paused "$dir/frames/frame00058.bmp"))) -gt 200 ] ||
  fail "no Game Paused below the centre: $(paused "$dir/frames/frame00064.bmp") white pixels"

# 1b. Esc on the bar closes it and time runs again.
{ keys '9 key down 1c' '10 key up 1c'; press 60 $esc; press 70 $esc; } >"$out/close.txt"
dir=$(fresh close)
[ "$(run "$dir" "$out/close.txt" 130 0)" = 0 ] || fail "the close run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^70 dropdown close open 0 "
c1=$(clock_at "$dir" 90) c2=$(clock_at "$dir" 120)
[ -n "$c1" ] && [ "$c2" -gt "$c1" ] || fail "the clock stood after the menu closed: '$c1' '$c2'"

# 2. A quick start: "Dogfight" and "Game" stand in for "Demo", "Cheats" and
# "Skill"; Restart shows the preparing picture and flies a new quick start
# over the scenario's ground with an empty mission log; "Normal x 3" then
# runs three ticks a frame.
{ zfk_quick_start_keys; press 60 $esc; press 64 $down ext; press 68 $enter
  press 100 $esc; press 104 $right ext; press 108 $down ext; press 112 $down ext; press 116 $down ext
  press 120 $enter; press 124 $esc; } >"$out/quick.txt"
dir=$(fresh quick) && zfk_all_scenarios "$dir"
[ "$(run "$dir" "$out/quick.txt" 160 12,62,69)" = 0 ] || fail "the quick start run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^60 dropdown open open 1 hot 1 "
has "$dir" "^6[01] dropdown bar font 6x8 Dogfight|Game|View|Controls|Mode|Graphics|Sound|Help$"
has "$dir" "dropdown restart$"
[ "$(grep -c ' play start mode 3 scenario 3$' "$dir/trace.txt")" = 2 ] || fail "Restart flew no second quick start"
grep -q "^68 menu loading 1 PREPAR35 PREPARING FOR DOGFIGHT\$PLEASE WAIT$" "$dir/trace.txt" ||
  fail "no preparing picture at the restart"
# The frame after the choice is the picture the first start showed.
cmp -s "$dir/frames/frame00012.bmp" "$dir/frames/frame00069.bmp" || fail "frame 69 is not the preparing picture of frame 12"
# The log the first flight filled is emptied; the new flight's first entry is
# its own start.
has "$dir" "^68 log clear [1-9][0-9]*$"
awk '$2 == "log" && $1 >= 68' "$dir/trace.txt" | sed -n 2p | grep -q "^69 log 0 MULTIPLAYER " ||
  fail "after the restart: $(awk '$2 == "log" && $1 >= 68' "$dir/trace.txt" | head -3 | tr '\n' '|')"
# The new flight has the scenario's ground under it (the old play's end
# released the world): terrain drawn on every frame, start points on it.
awk '$2 == "view" && $3 == "frame" && $1 > 68 { ++n; if ($17 != "terrain" || $18 + 0 < 100) bad = 1 } END { exit bad || n < 20 }' "$dir/trace.txt" ||
  fail "no ground after the restart: $(awk '$2 == "view" && $1 == 70' "$dir/trace.txt")"
grep -q "^68 task+ STARTPOINTR [0-9]* side 3 cluster -1 at -3200000 0 -4096$" "$dir/trace.txt" ||
  fail "the restart's start point is off the ground: $(grep '^68 task+ STARTPOINTR' "$dir/trace.txt")"
has "$dir" "option ticksPerFrame 3$"
# From the frame after the choice the view draws once every three ticks.
steps=$(awk '$2 == "view" && $3 == "frame" { if (p) print $1 - p; p = $1 }' "$dir/trace.txt" | tail -5 | sort -u)
[ "$steps" = 3 ] || fail "after Normal x 3 the frames are $steps ticks apart"

# 3. "External HMD" and "HMD Radars" in a quick start, then F3: the reduced
# display along the bottom (speed, "R" and the height above the ground,
# heading) and the plot's rings at (0.84375, 0.66875).
{ zfk_quick_start_keys; press 60 $esc; press 62 $right ext; press 64 $right ext; press 66 $down ext
  press 68 $down ext; press 70 $down ext; press 72 $enter; press 74 $down ext; press 76 $enter
  press 78 $esc; press 80 3d; } >"$out/hmd.txt"
dir=$(fresh hmd) && zfk_all_scenarios "$dir"
session "$dir" nCurrentScreenMode 4 isShowMinimalStatus FALSE isShowExternRadar FALSE
[ "$(run "$dir" "$out/hmd.txt" 200 77,120,199)" = 0 ] || fail "the HMD run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^72 option isShowExternRadar 1$"
has "$dir" "^76 option isShowMinimalStatus 1$"
hud() { awk -v t="$2" '$1 == t && $2 == "hud" && $3 == "text"' "$1/trace.txt"; }
hud "$dir" 199 | grep -q '"R [0-9]*FT" at 0.5,0.65625 colour 14 align 2$' ||
  fail "no height above the ground: $(hud "$dir" 199 | tr '\n' '|')"
hud "$dir" 199 | grep -q '"[0-9]*KT" at 0.34375,0.65625 ' || fail "no speed: $(hud "$dir" 199 | tr '\n' '|')"
hud "$dir" 199 | grep -q '"[0-9]*" at 0.65625,0.65625 ' || fail "no heading: $(hud "$dir" 199 | tr '\n' '|')"
hud "$dir" 199 | grep -q '"Wave: 1 Kills: 0" at 0.5,0.68125 colour 131 ' || fail "no score line"
# The opponent is a red box in the plot's window, with its leader.
[ "$(red "$dir/frames/frame00199.bmp" 492 378 590 476)" -gt 4 ] || fail "no opponent on the plot"
# The rings in the display's green, centred at (0.84375, 0.66875) of the
# width: (540, 428).
read -r n x0 y0 x1 y1 <<<"$(python3 - "$dir/frames/frame00199.bmp" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', d, 10)[0]
w, h = struct.unpack_from('<ii', d, 18)
n, box = 0, None
for y in range(360, 480):
    for x in range(470, 611):
        p = struct.unpack_from('<H', d, off + ((h - 1 - y) * w + x) * 2)[0]
        r, g, b = (p >> 11) * 255 // 31, ((p >> 5) & 63) * 255 // 63, (p & 31) * 255 // 31
        if abs(r - 153) <= 8 and abs(g - 209) <= 8 and abs(b - 155) <= 8:
            n += 1
            box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
print(n, *(box or (0, 0, 0, 0)))
PY
)"
[ "$n" -gt 150 ] && [ $(((x0 + x1) / 2 - 540)) -ge -2 ] && [ $(((x0 + x1) / 2 - 540)) -le 2 ] &&
  [ $(((y0 + y1) / 2 - 428)) -ge -2 ] && [ $(((y0 + y1) / 2 - 428)) -le 2 ] ||
  fail "the plot's rings: $n pixels in $x0,$y0 to $x1,$y1"

# 3b. "Mode": one radio per display mode; "1024 x 768 x 16" (the seventh)
# switches the frames to 1024 x 768.
{ keys '9 key down 1c' '10 key up 1c'; press 60 $esc; for i in 1 2 3 4 5 6; do press $((60 + 2 * i)) $right ext; done
  for i in 1 2 3 4 5 6 7; do press $((74 + 2 * i)) $down ext; done; press 92 $enter; press 96 $esc; } >"$out/mode.txt"
dir=$(fresh mode)
[ "$(run "$dir" "$out/mode.txt" 130 89,125)" = 0 ] || fail "the mode run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^92 option nCurrentScreenMode 6$"
[ "$(bmp_width "$dir/frames/frame00125.bmp")" = 1024 ] || fail "the screen is not 1024 wide after the Mode item"

# 3c. "Sound", "Music Track": Enter, then Right held raises it 5 a frame up to
# 256; the session saved at the end keeps it.
{ keys '9 key down 1c' '10 key up 1c'; press 60 $esc; for i in 1 2 3 4 5 6 7 8; do press $((60 + 2 * i)) $right ext; done
  press 80 $down ext; press 82 $enter; keys "84 key down $right ext" "134 key up $right ext"
  press 136 $enter; press 138 $esc; press 140 $esc; press 142 $down ext; press 144 $enter
  press 170 $esc; press 180 39; } >"$out/sound.txt"
dir=$(fresh sound)
session "$dir" nMusicVolume 100
[ "$(run "$dir" "$out/sound.txt" 230 90)" = 0 ] || fail "the sound run failed: $(cat "$dir/stderr.txt")"
[ "$(awk '$2 == "dropdown" && $3 == "slider" && $4 != "select" { print $4 }' "$dir/trace.txt" | head -3 | tr '\n' ' ')" = \
  "105 110 115 " ] || fail "the slider does not move 5 a frame: $(drop "$dir" | grep slider | head -3 | tr '\n' '|')"
[ "$(awk '$2 == "dropdown" && $3 == "slider" { v = $4 } END { print v }' "$dir/trace.txt")" = 256 ] ||
  fail "the slider does not stop at 256"
cp "$dir/SESSION.FLP" "$dir/saved.txt" && "$QM_BIN/flip" flip "$dir/saved.txt" >/dev/null
grep -q "^nMusicVolume *= 256;" "$dir/saved.txt" || fail "the session lost the music volume: $(grep nMusicVolume "$dir/saved.txt")"

# 4. Help: "Keys..." shows "Keyboard Commands" and Down glides to the next
# page; "About..." the four lines; "Credits..." the demo text rising, faster
# with Down, backward with Up, the line after "{" boxed.
{ keys '9 key down 1c' '10 key up 1c'; press 60 $esc; press 62 $left ext; press 64 $down ext; press 66 $enter
  press 70 $down ext; press 102 $esc; press 104 $down ext; press 106 $down ext; press 108 $enter
  press 112 $esc; press 114 $down ext; press 116 $down ext; press 118 $down ext; press 120 $enter
  keys "212 key down $down ext" "220 key up $down ext" "222 key down $up ext" "230 key up $up ext"; } >"$out/help.txt"
dir=$(fresh help)
session "$dir" nCurrentScreenMode 4
[ "$(run "$dir" "$out/help.txt" 240 68,74,75,90,91,100,110,122,200,201,215,216,225,226)" = 0 ] || fail "the help run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^66 dropdown page 1$"
has "$dir" "^108 dropdown page 2$"
has "$dir" "^120 dropdown page 3$"
# The credits rise through the window (y 86 to 422 at 640 x 480) 2 pixels a
# frame, 8 with Down held, and go back 8 with Up: the rows of the text's black
# outlines in one frame are those of the frame before, moved by that much.
moved() {  # <bmp before> <bmp after>: the rows the text moved up
  python3 - "$1" "$2" <<'PY'
import struct, sys
def profile(f):
    d = open(f, 'rb').read()
    off = struct.unpack_from('<I', d, 10)[0]
    w, h = struct.unpack_from('<ii', d, 18)
    rows = []
    for y in range(90, 420):
        row = h - 1 - y if h > 0 else y
        rows.append(sum(1 for x in range(70, 570) if struct.unpack_from('<H', d, off + (row * w + x) * 2)[0] == 0))
    return rows
a, b = profile(sys.argv[1]), profile(sys.argv[2])
if sum(b) < 500: print("none"); sys.exit()
cost = {}
for s in range(-24, 25):
    pairs = [(b[y], a[y + s]) for y in range(len(b)) if 0 <= y + s < len(a)]
    cost[s] = sum(abs(p - q) for p, q in pairs) / len(pairs)
s = min(cost, key=cost.get)
print(s if cost[s] == 0 else "none")
PY
}
# The about box: four lines at 0.26, 0.34, 0.39 and 0.47 of the width down
# (166, 217, 249, 300), each centred on the screen (its outline from x0 to x1).
about=$(python3 - "$dir/frames/frame00110.bmp" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', d, 10)[0]
w, h = struct.unpack_from('<ii', d, 18)
bands, last = [], None
for y in range(150, 330):
    row = h - 1 - y if h > 0 else y
    xs = [x for x in range(130, 510) if struct.unpack_from('<H', d, off + (row * w + x) * 2)[0] == 0]
    if not xs: continue
    if last is None or y > last + 1: bands.append([y, min(xs), max(xs)])
    b = bands[-1]; b[1] = min(b[1], min(xs)); b[2] = max(b[2], max(xs)); last = y
print(" ".join("%d:%s" % (b[0], "c" if abs((b[1] + b[2]) / 2 - 319.5) <= 2 else "off") for b in bands))
PY
)
[ "$about" = "166:c 217:c 249:c 300:c" ] || fail "the about box's lines: $about"
# The keyboard help glides to its next page (384 pixels on) by 5 % of the way
# left each frame from frame 73: 384 x 0.05 x 0.95^k pixels, less than a pixel
# lost to the truncation.
for n in 74 90; do
  got=$(moved "$dir/frames/frame000$n.bmp" "$dir/frames/frame000$((n + 1)).bmp")
  awk -v g="$got" -v k=$((n - 72)) 'BEGIN { w = 384 * 0.05 * 0.95 ^ k; exit !(g != "none" && g <= w + 1 && g >= w - 1) }' ||
    fail "frames $n to $((n + 1)): the help moved $got pixels"
done
for c in "200 201 2" "215 216 8" "225 226 -8"; do
  set -- $c
  [ "$(moved "$dir/frames/frame00$1.bmp" "$dir/frames/frame00$2.bmp")" = "$3" ] ||
    fail "frames $1 to $2: the credits moved $(moved "$dir/frames/frame00$1.bmp" "$dir/frames/frame00$2.bmp"), not $3"
done

# 6. No "MISC\CREDITS.FLP": the file layer's message naming it, exit 1.
dir=$(fresh nocredits)
rm "$dir/MISC/CREDITS.FLP"
keys '9 key down 1c' '10 key up 1c' >"$out/fly.txt"
rc=$(run "$dir" "$out/fly.txt" 60 0)
[ "$rc" = 1 ] || fail "no credits file: exit $rc: $(tail -3 "$dir/stderr.txt")"
grep -q 'CREDITS.FLP' "$dir/stderr.txt" || fail "the missing credits file is not named: $(tail -3 "$dir/stderr.txt")"

# 3d. "Controls", "Joystick" (a scripted one with a hat): "Button XY" walks the
# hat's slots "POV Left" .. "POV Up" to "Button 1"; with Ctrl it steps back.
{ keys '1 joystick 0 button 0 up' '9 key down 1c' '10 key up 1c'; press 60 $esc
  for i in 1 2 3 4 5; do press $((60 + 2 * i)) $right ext; done
  for i in 1 2 3; do press $((70 + 2 * i)) $down ext; done; press 78 $enter
  for i in 1 2 3 4 5 6; do press $((80 + 2 * i)) $down ext; done
  for i in 1 2 3 4; do press $((92 + 2 * i)) $enter; done
  keys '102 key down 1d'; press 104 $enter; keys '106 key up 1d'; } >"$out/joy.txt"
dir=$(fresh joy)
[ "$(run "$dir" "$out/joy.txt" 120 0)" = 0 ] || fail "the joystick run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^78 option eInputDevice 3$"
[ "$(awk '$2 == "option" && $3 == "joystickSlot" { printf "%s|", substr($0, index($0, $5)) }' "$dir/trace.txt")" = \
  '"POV Right"|"POV Down"|"POV Up"|"Button 1"|"POV Up"|' ] ||
  fail "joystick slots: $(grep joystickSlot "$dir/trace.txt" | tr '\n' '|')"
# A joystick without a hat: the walk starts at "Button 1" and never names a POV.
dir=$(fresh nohat)
[ "$(PLATFORM_JOYSTICK_HATS=0 run "$dir" "$out/joy.txt" 120 0)" = 0 ] || fail "the hatless run failed: $(cat "$dir/stderr.txt")"
[ "$(awk '$2 == "option" && $3 == "joystickSlot" { printf "%s|", substr($0, index($0, $5)) }' "$dir/trace.txt")" = \
  '"Button 2"|"Button 3"|"Button 4"|"Button 5"|"Button 4"|' ] ||
  fail "hatless joystick slots: $(grep joystickSlot "$dir/trace.txt" | tr '\n' '|')"

# 5. The cheat notice: Right Alt with X and C switches the cheats on, and the
# head-up display shows "Cheating Allowed" for 59 ticks.
keys '9 key down 1c' '10 key up 1c' '40 key down 38 ext' '40 key down 2d' '40 key down 2e' \
  '41 key up 2e' '41 key up 2d' '41 key up 38 ext' >"$out/cheat.txt"
dir=$(fresh cheat)
[ "$(run "$dir" "$out/cheat.txt" 130 0)" = 0 ] || fail "the cheat run failed: $(cat "$dir/stderr.txt")"
shown=$(grep -c ' hud text "Cheating Allowed" at 0.5,0.65 colour 142 align 2$' "$dir/trace.txt" || true)
[ "$shown" = 59 ] || fail "the cheat notice stood $shown frames"

# 5b. The end-state line: the hidden outcome keys (Right Alt, Z and D, L or C)
# end the test flight's scenario by its deadline, its losses or as completed;
# the line follows from that tick, centred at (0.5, 0.01) in outlined white.
outcome() { keys "$1 key down 38 ext" "$1 key down 2c" "$1 key down $2" "$(($1 + 1)) key up $2" \
  "$(($1 + 1)) key up 2c" "$(($1 + 1)) key up 38 ext"; }
{ keys '9 key down 1c' '10 key up 1c'; outcome 40 20; outcome 80 26; outcome 120 2e; } >"$out/end.txt"
dir=$(fresh end)
session "$dir" nCurrentScreenMode 4
[ "$(run "$dir" "$out/end.txt" 150 39,70,110,149)" = 0 ] || fail "the end-state run failed: $(cat "$dir/stderr.txt")"
[ "$(awk '$2 == "play" && $3 == "end" && $4 == "state" { printf "%s %s|", $1, $5 }' "$dir/trace.txt")" = \
  "40 1|80 2|120 3|" ] || fail "end states: $(grep ' play end state' "$dir/trace.txt" | tr '\n' '|')"
for c in '70 Time Out' '110 Game Over' '149 Scenario Complete'; do
  grep -q "^${c%% *} hud text \"${c#* }\" at 0.5,0.01 colour 131 align 2$" "$dir/trace.txt" ||
    fail "tick ${c%% *}: no '${c#* }' line: $(awk -v t="${c%% *}" '$1 == t && $3 == "text"' "$dir/trace.txt" | tr '\n' '|')"
done
grep -q '^39 hud text "\(Time Out\|Game Over\|Scenario Complete\)"' "$dir/trace.txt" && fail "an end-state line before the outcome"
# The line is on the picture: white pixels at the top centre, none before.
white() { convert "$1" -crop 200x14+220+2 -depth 8 txt:- | grep -c '(25[0-5],25[0-5],25[0-5])' || true; }
[ "$(white "$dir/frames/frame00070.bmp")" -gt 20 ] || fail "no Time Out on the picture"
