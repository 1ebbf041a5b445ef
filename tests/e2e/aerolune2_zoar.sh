#!/usr/bin/env bash
# aerolune2's free inspection camera in a flight: with "zoar" defined, Ctrl+Z
# takes the view off the chase camera; keypad 8 moves it forward along its
# view, the stick with button 0 lifts it and with button 1 turns it, never
# below the ground; the aircraft waits meanwhile. Ctrl+Z again puts the view
# back behind the aircraft, which flies on. Without "zoar" the key does
# nothing; with "rd_zoar_mode" the flight starts in the free camera.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
fail() { echo "FAIL: $*"; exit 1; }
# F8 (the chase view) at 100; Ctrl+Z at 150 and 300; keypad 8 held from 160
# to 220; button 0 with the stick back from 230 to 241; button 1 with the
# stick right from 250 to 281.
# The script counts presented pages: the region map's two pages come before
# the flight's first frame, so every line is two pages later than the trace's
# frame it aims at.
awk '{ $1 += 2; print }' > "$out/zoar.keys" <<'EOF'
0 joystick 0 axis 0 0
100 key down 42
101 key up 42
150 key down 1d
151 key down 2c
152 key up 2c
153 key up 1d
160 key down 48
220 key up 48
230 joystick 0 button 0 down
231 joystick 0 axis 1 16000
241 joystick 0 axis 1 0
242 joystick 0 button 0 up
250 joystick 0 button 1 down
251 joystick 0 axis 0 16000
281 joystick 0 axis 0 0
282 joystick 0 button 1 up
300 key down 1d
301 key down 2c
302 key up 2c
303 key up 1d
EOF
run() {  # run <name> <frames> [switches...]
  local name=$1 frames=$2
  shift 2
  set +e
  PLATFORM_TRACE="$out/$name.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/zoar.keys" \
    PLATFORM_FRAME_LIMIT=$frames PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=140,290,320 \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5 "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
}
at() { awk -v f="$2" -v k="$3" '$1 == f && $2 == k' "$1"; }
run free 340 +zoar
t="$out/free.trace"
# Chase view before the key, the free camera from it until the second key.
[ -n "$(at "$t" 140 cam)" ] || fail "no chase camera before the key"
[ "$(awk '$2 == "zoar"' "$t" | awk 'NR == 1 { print $1 }')" = 150 ] || fail "the free camera did not start at the key"
[ -z "$(awk '$2 == "zoar" && ($1 < 150 || $1 >= 300)' "$t")" ] || fail "free camera lines outside its span"
[ -z "$(awk '$2 == "cam" && $1 >= 150 && $1 < 300' "$t")" ] || fail "the chase camera moved meanwhile"
# The aircraft waits: no physics step while the free camera is on.
[ -z "$(awk '$2 == "fm" && $1 >= 151 && $1 < 300' "$t")" ] || fail "the aircraft was stepped under the free camera"
[ -n "$(at "$t" 301 fm)" ] || fail "the aircraft did not fly on after the free camera"
# Keypad 8: forward along the view (x grows), never below 0.5 above the ground (22 here).
x150=$(at "$t" 150 zoar | awk '{ print $4 }')
x220=$(at "$t" 221 zoar | awk '{ print $4 }')
awk -v a="$x150" -v b="$x220" 'BEGIN { exit !(b - a > 30) }' || fail "keypad 8 did not move the camera forward: $x150 -> $x220"
awk '$2 == "zoar" && $6 < 22.49 { bad++ } END { exit bad > 0 }' "$t" || fail "the free camera went below the ground"
# Button 0 and the stick: straight up (the stick near half travel, less the
# interface poll's dead zone of a tenth).
z1=$(at "$t" 229 zoar | awk '{ print $6 }')
z2=$(at "$t" 245 zoar | awk '{ print $6 }')
awk -v a="$z1" -v b="$z2" 'BEGIN { exit !(b - a > 30) }' || fail "button 0 did not lift the camera: $z1 -> $z2"
[ "$(at "$t" 229 zoar | awk '{ print $4, $5 }')" = "$(at "$t" 245 zoar | awk '{ print $4, $5 }')" ] || fail "lifting moved the camera sideways"
# Button 1 and the stick right: turned right about the vertical, in place.
y=$(at "$t" 290 zoar | awk '{ print $9 }')
awk -v y="$y" 'BEGIN { exit !(y < -0.3) }' || fail "button 1 did not turn the camera right (forward y $y)"
# Back on the aircraft as before the key.
[ "$(at "$t" 300 cam | cut -d' ' -f3-)" = "$(at "$t" 140 cam | cut -d' ' -f3-)" ] || fail "not back on the aircraft: $(at "$t" 300 cam)"
for f in 140 290 320; do [ -f "$out/free/frame00$f.bmp" ] || fail "frame $f not dumped"; done
# Without "zoar" the key is not taken.
run off 200
[ -z "$(awk '$2 == "zoar"' "$out/off.trace")" ] || fail "the free camera without zoar"
# "rd_zoar_mode": the flight starts in the free camera.
run start 40 +zoar +rd_zoar_mode
[ -n "$(at "$out/start.trace" 1 zoar)" ] || fail "rd_zoar_mode: not in the free camera at the start"
echo "aerolune2 zoar: ok"
