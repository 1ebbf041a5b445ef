#!/usr/bin/env bash
# aerolune2's interface toolkit headless on the demo data: the root gadget's
# cursor follows the pointer over the menu without a trail, the menu's push
# button answers a scripted click by starting a flight, the flight's cursor,
# and page flipping that leaves no trail on either page.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/panels.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
run() {  # run <name> <script> <frame limit> <switches...>
  local name=$1 script=$2 limit=$3
  shift 3
  printf '%b' "$script" > "$out/$name.keys"
  set +e
  PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_DUMP_DIR="$out/$name" \
    PLATFORM_FRAME_LIMIT=$limit PLATFORM_TRACE="$out/$name.trace" "$QM_BIN/aerolune2" "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
}
frame() { printf '%s/frame%05d.bmp' "$out/$1" "$2"; }
pixel() { convert "$(frame "$1" "$2")" -format "%[pixel:p{$3,$4}]" info:; }
area() { convert "$(frame "$1" "$2")" -crop "$3" rgb:- | md5sum | cut -d' ' -f1; }
base=(+nomovie +no_splash +skip_dx5_check)
amber='srgb(240,176,32)'

# 1. The menu: the arrow (cursor 400, hotspot at its tip) at the pointer; the
# pixels under its old place come back; the "Fly" button lights up under the
# pointer, shows pressed, and its click leads (through the new pilot's screen,
# left by its Back tab) to the airport screen, whose "Fly" (at the same place)
# starts a flight with the cross (412).
printf 'opt_video_resolution 0\n' > arl2.cfg
run menu '10 mouse move 100 100\n15 mouse move 120 110\n20 mouse move 300 240\n30 mouse down left 300 240\n32 mouse up left 300 240\n40 mouse down left 490 18\n42 mouse up left 490 18\n50 mouse down left 300 240\n52 mouse up left 300 240\n70 mouse move 200 150\n90 key down 01\n91 key up 01\n130 mouse down left 320 447\n132 mouse up left 320 447\n' 210 "${base[@]}"
[ "$(cat "$out/menu.rc")" = 0 ] || fail "menu: exit $(cat "$out/menu.rc"): $(grep -v stand-in "$out/menu.err" | head -5)"
under=$(area menu 8 11x17+100+100)
[ "$(area menu 12 11x17+100+100)" != "$under" ] || fail "menu: no cursor at the pointer"
[ "$(pixel menu 12 101 102)" = 'srgb(255,255,255)' ] || fail "menu: arrow not at the pointer: $(pixel menu 12 101 102)"
[ "$(area menu 17 11x17+100+100)" = "$under" ] || fail "menu: the cursor left a trail"
[ "$(pixel menu 17 121 112)" = 'srgb(255,255,255)' ] || fail "menu: arrow did not follow the pointer"
normal=$(pixel menu 12 328 235)
over=$(pixel menu 25 328 235)
pressed=$(pixel menu 31 328 235)
[ "$over" != "$normal" ] && [ "$pressed" != "$over" ] && [ "$pressed" != "$normal" ] \
  || fail "menu: button looks normal=$normal over=$over pressed=$pressed"
# The menu, the airport screen, the flight's summary (Escape) and back at the
# airport screen (its Done).
screens=$(awk '$2 == "screen" { printf "%s ", $3 }' "$out/menu.trace")
[ "$screens" = "MainMenu PilotInfo UIAirport FlightInfo UIAirport " ] || fail "menu: screens $screens"
[ "$(grep -c 'World enter' "$out/menu.err")" = 1 ] || fail "menu: the click started no flight"
# The scene at the cross's height, clear of it (the ground: the 512x384
# cockpit view's window ends above its panel).
scene=$(pixel menu 80 215 150) sky=$(pixel menu 80 400 40)
[ "$(pixel menu 80 195 150)" = "$amber" ] || fail "flight: no cross at the pointer: $(pixel menu 80 195 150)"
[ "$(pixel menu 80 200 150)" = "$scene" ] || fail "flight: the cross's centre is not clear"

# 2. Page flipping in flight: each page shows the cross where the pointer is
# and nothing where it was.
run flip '6 key down 30\n7 key up 30\n10 mouse move 100 100\n14 mouse move 200 150\n40 key down 01\n41 key up 01\n' 60 "${base[@]}" +fly plane=demo1 +flip
[ "$(cat "$out/flip.rc")" = 0 ] || fail "flip: exit $(cat "$out/flip.rc"): $(grep -v stand-in "$out/flip.err" | head -5)"
for f in 12 13; do
  [ "$(pixel flip $f 95 100)" = "$amber" ] || fail "flip: frame $f has no cross at the pointer"
done
for f in 16 17; do
  [ "$(pixel flip $f 95 100)" = "$sky" ] || fail "flip: frame $f keeps a trail"
  [ "$(pixel flip $f 195 150)" = "$amber" ] || fail "flip: frame $f has no cross at the pointer"
done
echo ok
