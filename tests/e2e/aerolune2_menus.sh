#!/usr/bin/env bash
# aerolune2's menu screens headless on the demo data: the splash fading into
# the main menu, the way to a flight through the airport screen and back by
# the flight summary, the options screens and the credits.
# One part per CTest test (menu, options, credits), so that they run side by side.
set -euo pipefail
part="${1:-all}"
want_part() { [ "$part" = all ] || [ "$part" = "$1" ]; }
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/rmainmen.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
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
    PLATFORM_FRAME_LIMIT=$limit PLATFORM_TRACE="$out/$name.trace" \
    "$QM_BIN/aerolune2" "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  ! grep -q 'Sanitizer' "$out/$name.err" || fail "$name: sanitizer report"
}
frame() { printf '%s/frame%05d.bmp' "$out/$1" "$2"; }
pixel() { convert "$(frame "$1" "$2")" -format "%[pixel:p{$3,$4}]" info:; }
area() { convert "$(frame "$1" "$2")" -crop "$3" rgb:- | md5sum | cut -d' ' -f1; }
red() { pixel "$@" | sed 's/srgb(\([0-9]*\),.*/\1/'; }
screens() { awk '$2 == "screen" { printf "%s ", $3 }' "$out/$1.trace"; }
# Script lines with "\n" written out (run expands them), so that $(...) keeps them.
click() { printf '%d mouse move %d %d\\n%d mouse down left %d %d\\n%d mouse up left %d %d\\n' "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3"; }
key() { printf '%d key down %s\\n%d key up %s\\n' "$1" "$2" "$(($1 + 1))" "$2"; }
base=(+nomovie +skip_dx5_check)

if want_part menu; then
# 1. The splash: the blank screen fades into the picture over 16 presented
# steps (frames 2-17, the sun's red rising at every step), then the menu.
run splash "$(key 40 01)" 100 "${base[@]}"
[ "$(cat "$out/splash.rc")" = 0 ] || fail "splash: exit $(cat "$out/splash.rc")"
[ "$(pixel splash 1 470 250)" = 'srgb(0,0,0)' ] || fail "splash: the screen was not blank before"
last=-1
for f in $(seq 2 17); do
  r=$(red splash $f 470 250)
  [ "$r" -gt "$last" ] || fail "splash: step $f red $r after $last"
  last=$r
done
[ "$last" -ge 240 ] || fail "splash: the picture was not reached: red $last"
[ "$(screens splash)" = "MainMenu " ] || fail "splash: screens $(screens splash)"
[ "$(area splash 17 64x64+20+20)" != "$(area splash 30 64x64+20+20)" ] || fail "splash: the menu did not follow"
# With no_splash the menu is the first picture.
run nosplash "$(key 10 01)" 100 "${base[@]}" +no_splash
[ "$(area nosplash 1 640x480+0+0)" = "$(area splash 30 640x480+0+0)" ] || fail "no_splash: the menu did not come at once"

# 2. Fly: the pilot screen stand-in, the airport screen of the current
# airport's kind (dema, kind 3: the small field's art, background 801) with
# its sign; its Fly flies; Escape in flight gives the summary; Done, the
# airport screen; Return, the menu; Exit ends the program with 0.
script="$(click 10 305 240)$(click 30 310 240)$(key 80 01)$(click 100 310 445)$(click 130 50 425)$(click 160 305 357)"
run fly "$script" 400 "${base[@]}" +no_splash
[ "$(cat "$out/fly.rc")" = 0 ] || fail "fly: exit $(cat "$out/fly.rc")"
[ "$(screens fly)" = "MainMenu UIAirport FlightInfo UIAirport MainMenu " ] || fail "fly: screens $(screens fly)"
grep -q 'screen UIAirport smair 801' "$out/fly.trace" || fail "fly: art $(grep UIAirport "$out/fly.trace")"
[ "$(grep -c 'World enter' "$out/fly.err")" = 1 ] || fail "fly: no flight"
grep -q 'stand-in: PilotInfo' "$out/fly.err" || fail "fly: no pilot screen before the airport"
n=$(ls "$out/fly" | wc -l)
[ "$n" -lt 300 ] || fail "fly: Exit did not end the run ($n frames)"
# The sign (white with a blue frame) at its place; the summary's title bar.
[ "$(pixel fly 20 570 84)" = 'srgb(255,251,247)' ] || fail "fly: no sign: $(pixel fly 20 570 84)"
[ "$(pixel fly 20 470 84)" = 'srgb(16,40,90)' ] || fail "fly: no lettering on the sign: $(pixel fly 20 470 84)"
# The other airport (demb, kind 7): the big field's art.
run big "$(click 10 305 240)$(key 30 01)$(key 50 01)" 100 "${base[@]}" +no_splash airport=demb
grep -q 'screen UIAirport bgair 801' "$out/big.trace" || fail "big: art $(grep UIAirport "$out/big.trace")"
[ "$(area big 20 200x40+220+0)" != "$(area fly 20 200x40+220+0)" ] || fail "big: same art as the small field"
fi
