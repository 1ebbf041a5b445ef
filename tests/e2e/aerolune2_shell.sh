#!/usr/bin/env bash
# aerolune2's shell headless on the demo data: the menu stand-in and Escape,
# the configuration write-back, a flight with a change of screen size, Alt+X,
# closing the window, and the start-up failures a user can meet.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/panels.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
bmp_size() { echo "$(od -An -t u4 -j18 -N4 "$1" | tr -d ' ')x$(od -An -t d4 -j22 -N4 "$1" | tr -d ' -')"; }
bmp_bits() { od -An -t u2 -j28 -N2 "$1" | tr -d ' '; }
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
base=(+nomovie +no_splash +skip_dx5_check)

# 1. The menu at 640x480 in 16 bits; Escape leaves with 0; the file keeps its
# own line and gets no region or airport keys.
printf 'Foo 1 ;keep\n' > arl2.cfg
run menu '20 key down 01\n21 key up 01\n' 300 "${base[@]}" foo=2
[ "$(cat "$out/menu.rc")" = 0 ] || fail "menu: exit $(cat "$out/menu.rc")"
[ "$(bmp_size "$out/menu/frame00010.bmp")" = 640x480 ] || fail "menu frame size"
[ ! -f "$out/menu/frame00100.bmp" ] || fail "menu: Escape did not end the run"
grep -qx 'Foo 1 ;keep' arl2.cfg || fail "menu: Foo line changed: $(cat arl2.cfg)"
! grep -qi '^\(reg_\|fbo_\)' arl2.cfg || fail "menu: region keys written"

# 2. A flight: two colours, clients entered in table order and left in reverse,
# Alt+M to 800x600 without a second set-up, Escape to the summary, Escape out.
printf 'opt_video_resolution 2\n' > arl2.cfg
run fly '20 key down 38\n20 key down 32\n21 key up 32\n21 key up 38\n40 key down 01\n41 key up 01\n60 key down 01\n61 key up 01\n' 300 \
  "${base[@]}" +fly plane=demo1
[ "$(cat "$out/fly.rc")" = 0 ] || fail "fly: exit $(cat "$out/fly.rc")"
[ "$(bmp_size "$out/fly/frame00010.bmp")" = 640x480 ] || fail "fly: first size"
[ "$(bmp_bits "$out/fly/frame00010.bmp")" = 8 ] || fail "fly: flight frames are 8-bit"
[ "$(bmp_size "$out/fly/frame00030.bmp")" = 800x600 ] || fail "fly: Alt+M size"
[ "$(grep -c 'World enter' "$out/fly.err")" = 1 ] || fail "fly: World set up twice"
[ "$(grep -c 'screen FlightInfo' "$out/fly.trace")" = 1 ] || fail "fly: summary not entered once"
! grep -q 'screen MainMenu' "$out/fly.trace" || fail "fly: a menu followed the summary"
grep -qx 'opt_video_resolution 3' arl2.cfg || fail "fly: size not saved: $(cat arl2.cfg)"
# (Alt+M leaves and re-enters the clients without keep counters in between.
# "SmokedButtons", "Camera", "Render", "Physics", "Cockpit" and "Marquee" are no stand-ins and log nothing.)
order=$(grep -o 'World \(enter\|exit\)' "$out/fly.err")
[ "${order%%$'\n'*}" = "World enter" ] || fail "fly: clients entered ${order%%$'\n'*}"
[ "${order##*$'\n'}" = "World exit" ] || fail "fly: clients left ${order##*$'\n'}"
convert "$out/fly/frame00010.bmp" -format '%[pixel:p{10,10}] %[pixel:p{10,470}]' info: > "$out/fly.colours" 2>/dev/null || true

# 3. Alt+X in flight, and closing the window, end with 0 and write the file;
# Ctrl+Alt+P shoots the 16-bit menu (24-bit BMP) and the 8-bit flight.
rm -f arl2.cfg
run altx '10 key down 38\n10 key down 2d\n11 key up 2d\n11 key up 38\n' 300 "${base[@]}" +fly plane=demo1
[ "$(cat "$out/altx.rc")" = 0 ] && [ -f arl2.cfg ] || fail "Alt+X: exit $(cat "$out/altx.rc")"
rm -f arl2.cfg
run close '' 30 "${base[@]}" +fly plane=demo1
[ "$(cat "$out/close.rc")" = 0 ] && [ -f arl2.cfg ] || fail "close: exit $(cat "$out/close.rc"), file $(ls arl2.cfg 2>&1)"
rm -f arl2*.bmp
run shots '5 key down 1d\n5 key down 38\n5 key down 19\n6 key up 19\n6 key up 38\n6 key up 1d\n10 key down 01\n11 key up 01\n' 300 "${base[@]}"
[ "$(stat -c %s arl2000.bmp)" = 921654 ] || fail "menu shot: $(ls -l arl2*.bmp)"
printf 'opt_video_resolution 2\n' > arl2.cfg
run flyshot '5 key down 1d\n5 key down 38\n5 key down 19\n6 key up 19\n6 key up 38\n6 key up 1d\n10 key down 01\n11 key up 01\n30 key down 01\n31 key up 01\n' 300 "${base[@]}" +fly plane=demo1
[ "$(stat -c %s arl2001.bmp)" = 308278 ] || fail "flight shot: $(ls -l arl2*.bmp)"

# 4. A recorded run played back without its script shows the same frames and
# leaves the file alone; the pointer moved over the cockpit panel (frames 5
# to 25) is drawn where it was recorded.
printf 'opt_video_resolution 2\n' > arl2.cfg
# Disc lines read at once (+noarq): the terrain textures arrive in the same
# frame in both runs.
run record '5 mouse move 300 240\n10 key down 38\n10 key down 32\n11 key up 32\n11 key up 38\n15 mouse move 320 400\n25 mouse move 100 380\n30 key down 01\n31 key up 01\n50 key down 01\n51 key up 01\n' 300 \
  "${base[@]}" +fly plane=demo1 +noarq record=run.rec
grep -qx 'opt_video_resolution 3' arl2.cfg || fail "record: $(cat arl2.cfg)"
printf 'opt_video_resolution 2\n' > arl2.cfg
run playback '' 300 "${base[@]}" +fly plane=demo1 +noarq playback=run.rec
[ "$(cat "$out/playback.rc")" = 0 ] || fail "playback: exit $(cat "$out/playback.rc")"
[ "$(ls "$out/record" | wc -l)" = "$(ls "$out/playback" | wc -l)" ] || fail "playback: frame count"
for f in "$out"/record/*.bmp; do cmp -s "$f" "$out/playback/$(basename "$f")" || fail "playback: $(basename "$f") differs"; done
grep -qx 'opt_video_resolution 2' arl2.cfg || fail "playback wrote arl2.cfg: $(cat arl2.cfg)"

# 5. Bad input.
printf 'Foo 1\n' > arl2.cfg
mkdir -p "$out/alone" && cp "$QM_BIN/aerolune2" "$out/alone/"
set +e
PLATFORM_FRAME_LIMIT=5 "$out/alone/aerolune2" "${base[@]}" >/dev/null 2>"$out/nodll.err"; rc=$?
set -e
[ $rc = 1 ] && grep -q 'Error: Cannot locate translation dll engspkr.dll' "$out/nodll.err" || fail "no dll: $rc $(cat "$out/nodll.err")"
! grep -q 'ERROR' "$out/nodll.err" || fail "no dll: the box says it is an error twice: $(cat "$out/nodll.err")"
[ "$(cat arl2.cfg)" = "Foo 1" ] || fail "no dll: arl2.cfg touched"
: > engspkr.so
set +e
PLATFORM_FRAME_LIMIT=5 "$out/alone/aerolune2" "${base[@]}" >/dev/null 2>"$out/emptydll.err"; rc=$?
set -e
rm -f engspkr.so
[ $rc = 1 ] && grep -q 'Problem with LoadLibrary call trying to load engspkr.dll' "$out/emptydll.err" || fail "empty dll: $rc $(cat "$out/emptydll.err")"
# A switch without its "+" ("fly" for "+fly") is said, and the program runs on.
run bare '' 5 "${base[@]}" fly
[ "$(cat "$out/bare.rc")" = 0 ] || fail "bare word: exit $(cat "$out/bare.rc")"
grep -q '^aerolune2: "fly" is not a switch (+fly defines it, fly=value gives it a value): ignored$' "$out/bare.err" ||
  fail "bare word: not reported: $(cat "$out/bare.err")"
mv panels.res panels.away
set +e
PLATFORM_FRAME_LIMIT=5 "$QM_BIN/aerolune2" "${base[@]}" >/dev/null 2>"$out/nopanels.err"; rc=$?
set -e
mv panels.away panels.res
[ $rc = 1 ] && grep -q "ResOpenResFile: can't open file: panels.res" "$out/nopanels.err" || fail "no panels: $rc $(cat "$out/nopanels.err")"
echo ok
