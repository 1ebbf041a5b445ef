#!/usr/bin/env bash
# aerolune2's options under xvfb-run with GL: the 3D-hardware row on the
# graphics page names the GL device after one click and software again after
# the next; the device's long name is cut on the right only, its caption line
# kept whole.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/roptions.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
fail() { echo "FAIL: $*"; exit 1; }
export PLATFORM_DIALOG_ANSWERS=ok
click() { printf '%d mouse move %d %d\n%d mouse down left %d %d\n%d mouse up left %d %d\n' "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3"; }
options=(310 297); graphics=(40 450); hw=(360 145)
{ click 10 "${options[@]}"; click 25 "${graphics[@]}"; click 40 "${hw[@]}"; echo "44 mouse move 600 300"; click 55 "${hw[@]}"; echo "59 mouse move 600 300"; } > "$out/hw.keys"
set +e
PLATFORM_BACKEND=sdl2 PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/hw.keys" PLATFORM_DUMP_DIR="$out/hw" \
  PLATFORM_DUMP_FRAMES=35,50,65 PLATFORM_FRAME_LIMIT=70 PLATFORM_TRACE="$out/hw.trace" \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check >"$out/hw.out" 2>"$out/hw.err"
echo $? > "$out/hw.rc"
set -e
[ "$(cat "$out/hw.rc")" = 0 ] || fail "exit $(cat "$out/hw.rc"): $(tail -3 "$out/hw.err")"
grep -q 'screen UIOptionsGraphics' "$out/hw.trace" || fail "no graphics page: $(grep screen "$out/hw.trace")"
for n in 35 50 65; do convert "$out/hw/frame000$n.bmp" "$out/hw$n.png"; done
# The row's button: its caption line and the device line below it.
row=96x32+342+135; caption=96x14+342+136
crop() { convert "$out/hw$1.png" -crop "$2" +repage rgb:- | md5sum | cut -d' ' -f1; }
[ "$(crop 35 $row)" != "$(crop 50 $row)" ] || fail "the first click did not name the device"
[ "$(crop 65 $row)" = "$(crop 35 $row)" ] || fail "the second click did not go back to software"
# The caption's letters, wherever the line starts: the same after the click.
letters() { convert "$out/hw$1.png" -crop $caption +repage -fill black +opaque white -trim +repage rgb:- | md5sum | cut -d' ' -f1; }
[ "$(letters 50)" = "$(letters 35)" ] || fail "the caption line is cut with the device's name"
echo "aerolune2 options under GL: ok"
