#!/usr/bin/env bash
# aerolune2 flies the demo aircraft headless: the starter cranks the engine,
# the keypad throttle (or the joystick's lever) opens it, the aircraft rolls,
# lifts off and climbs, each frame's flight-model state written to the trace.
# Two runs and a recording's playback write the same trace; a force-feedback
# stick gets its springs; failures come and the repair key mends them; an
# unknown plane ends the program with a message naming its file.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/plnpile/Demo1.res" ] || { echo "demo aircraft missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
fail() { echo "FAIL: $*"; exit 1; }
# e (starter) at frame 30; b (the parked start's parking brake off) at
# frame 200; keypad + forty times from frame 260; the down arrow (the stick
# pulled) held for three seconds from 55 knots.
{
  echo "30 key down 12"
  echo "31 key up 12"
  echo "200 key down 30"
  echo "201 key up 30"
  for i in $(seq 0 39); do
    f=$((260 + i * 2))
    echo "$f key down 4e"
    echo "$((f + 1)) key up 4e"
  done
  echo "1200 key down 50 ext"
  echo "1290 key up 50 ext"
} > "$out/fly.keys"
# Without the traffic (+noai): the ATIS's broadcasts end when the voice has
# said them, which follows the sound device rather than the virtual clock,
# and a recording run would not fly the same.
fly() {  # fly <name> [switches...]
  local name=$1
  shift
  set +e
  PLATFORM_TRACE="$out/$name.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/fly.keys" \
    PLATFORM_FRAME_LIMIT=3700 PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=1200 \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5 +noai "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
}
run() {  # run <name> <frames> [switches...]: the input script <name>.keys, the trace <name>.trace
  local name=$1 frames=$2 rc
  shift 2
  set +e
  PLATFORM_TRACE="$out/$name.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" \
    PLATFORM_FRAME_LIMIT=$frames "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check "$@" \
    >"$out/$name.out" 2>"$out/$name.err"
  rc=$?
  set -e
  [ $rc = 0 ] || fail "$name: exit $rc: $(tail -3 "$out/$name.err")"
}
fly one
grep -q 'player aircraft [0-9]* (model 27) at .*, start kind' "$out/one.err" || fail "no player aircraft"
field() { sed -n "s/.* $1=\([-0-9.]*\).*/\1/p"; }
takeoff() {  # takeoff <trace> <what>: the checks of a take-off
  local t=$1 what=$2
  # The crank: the engine turns under the starter before the throttle opens.
  crank=$(grep ' fm ' "$t" | awk '$1 > 31 && $1 < 200' | field rpm | sort -n | tail -1)
  awk -v r="$crank" 'BEGIN { exit !(r >= 100) }' || fail "$what: no crank (rpm $crank)"
  # The throttle reaches full; the ground roll passes 45 knots on the wheels.
  [ "$(grep ' fm ' "$t" | field thr | grep -c '^1.000$')" -gt 0 ] || fail "$what: throttle never full"
  roll=$(grep ' fm .*contact=1 cand=1' "$t" | field kt | sort -n | tail -1)
  awk -v k="$roll" 'BEGIN { exit !(k >= 45) }' || fail "$what: no ground roll (top speed on the wheels $roll kt)"
  # Lift-off at 45 to 60 knots: the candidate contact goes to 0, and is
  # confirmed about four seconds later.
  lift=$(grep -m1 ' fm .*contact=1 cand=0' "$t" | field t)
  [ -n "$lift" ] || fail "$what: no lift-off"
  liftkt=$(grep -m1 ' fm .*contact=1 cand=0' "$t" | field kt)
  awk -v k="$liftkt" 'BEGIN { exit !(k >= 45 && k <= 60) }' || fail "$what: lift-off at $liftkt knots"
  confirmed=$(grep -m1 ' fm .*contact=0 cand=0' "$t" | field t)
  awk -v a="$lift" -v b="$confirmed" 'BEGIN { d = b - a; exit !(d > 3.9 && d < 4.3) }' \
    || fail "$what: contact 0 confirmed at $confirmed after lift-off at $lift"
  # The climb: 150 m above the field within 120 s of game time.
  climb=$(grep ' fm ' "$t" | awk '{ split($3, a, "="); if (a[2] <= 120) print }' | field agl | sort -n | tail -1)
  awk -v h="$climb" 'BEGIN { exit !(h >= 150) }' || fail "$what: no climb (highest $climb m)"
}
takeoff "$out/one.trace" keyboard
[ -f "$out/one/frame01200.bmp" ] || fail "frame 1200 not dumped"
# The same with the joystick: throttle axis (Z) from idle to full, the stick
# (Y) pulled to 0.6 for three seconds from 55 knots.
printf '0 joystick 0 axis 2 32767\n30 key down 12\n31 key up 12\n200 key down 30\n201 key up 30\n260 joystick 0 axis 2 -32768\n1200 joystick 0 axis 1 19660\n1290 joystick 0 axis 1 0\n' > "$out/joy.keys"
run joy 3700 +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5
# Idle on the lever is the least throttle; full forward the most.
[ "$(grep -m1 ' fm ' "$out/joy.trace" | field thr)" = 0.100 ] || fail "joy: not idle at the start"
takeoff "$out/joy.trace" joystick
# 5. The same input flies the same flight; a recording plays it back the same.
fly two
cmp -s "$out/one.trace" "$out/two.trace" || fail "two runs differ"
fly rec record=fly.rec
cmp -s "$out/one.trace" "$out/rec.trace" || fail "the recorded run differs"
fly play playback=fly.rec
cmp -s "$out/rec.trace" "$out/play.trace" || fail "the playback differs from the recording"
# 6. On a force-feedback stick the springs follow the airspeed every frame,
# the lateral one a fifth of the longitudinal one.
# Then the nose is pushed down (the up arrow held) into the ground: the
# hard knock clears the springs and plays a jolt of 200 ms.
cp "$out/fly.keys" "$out/ff.keys"
echo "5 joystick 0 axis 0 0" >> "$out/ff.keys"
echo "1550 key down 48 ext" >> "$out/ff.keys"
set +e
PLATFORM_JOYSTICK_FORCE=0 PLATFORM_HAPTIC_RECORD="$out/ff.haptic" PLATFORM_CLOCK_STEP_MS=33 \
  PLATFORM_INPUT_SCRIPT="$out/ff.keys" PLATFORM_FRAME_LIMIT=1800 \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5 >"$out/ff.out" 2>"$out/ff.err"
rc=$?
set -e
[ $rc = 0 ] || fail "ff: exit $rc: $(tail -3 "$out/ff.err")"
grep -q '^open 0$' "$out/ff.haptic" || fail "ff: the stick was not opened"
springs=$(grep -c '^update 0 spring' "$out/ff.haptic")
[ "$springs" -gt 1000 ] || fail "ff: $springs spring updates"
# At speed, until the crash: strength and saturation s on y, s / 5 on x (whole hundredths, each truncated).
# Each frame updates X, then Y: the line after a Y update holds both.
awk '/ constant / { exit } /^update 0 spring/ && ++u % 2 == 1 { split($7, x, "="); split(x[2], xv, ","); split($8, y, "="); split(y[2], yv, ",");
       if (yv[2] > 0) { n++; d = yv[2] / 100 / 5 - xv[2] / 100; if (d <= -1 || d >= 1.01) bad++ } }
     END { exit !(n > 100 && bad == 0) }' "$out/ff.haptic" || fail "ff: lateral spring is not a fifth"
awk '/^create [0-9]+ constant duration=200 / { if (last ~ / x=0,0,0,0,0,0 y=0,0,0,0,0,0$/) ok = 1; exit } { last = $0 }
     END { exit !ok }' "$out/ff.haptic" || fail "ff: no jolt after cleared springs on the crash"
# One jolt per knock, not one per flight-model sub-step while in contact.
jolts=$(grep -cE '^(create|update) [0-9]+ constant ' "$out/ff.haptic")
[ "$jolts" -le 4 ] || fail "ff: $jolts jolts for the crash"
grep -q '^close 0$' "$out/ff.haptic" || fail "ff: the stick was not closed"
# 7. Failures: with a mean time of 0.001 h an engine or a tank fails within a
# minute; the repair key (Page Up, which also lifts the aircraft) mends it.
# The running engine's failure is heard failing, then stopping; the repair
# switches those sounds off.
printf '30 key down 12\n31 key up 12\n1850 key down 49 ext\n1851 key up 49 ext\n' > "$out/fail.keys"
set +e
PLATFORM_TRACE="$out/fail.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/fail.keys" \
  PLATFORM_FRAME_LIMIT=1900 "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5 \
  engine_mtbf=0.001 >"$out/fail.out" 2>"$out/fail.err"
rc=$?
set -e
[ $rc = 0 ] || fail "fail: exit $rc: $(tail -3 "$out/fail.err")"
first=$(grep -m1 ' fm .* fail=[1-9]' "$out/fail.trace" | awk '{ print $1 }')
[ -n "$first" ] && [ "$first" -le 1800 ] || fail "fail: no failure within a minute"
# (at this rate new failures soon follow: the frames just after the key are clear)
before=$(awk '$1 >= 1830 && $1 < 1845' "$out/fail.trace" | grep -c ' fail=0' || true)
after=$(awk '$1 >= 1845 && $1 <= 1856' "$out/fail.trace" | grep -c ' fail=0' || true)
[ "$before" = 0 ] && [ "$after" -gt 0 ] || fail "fail: the repair key did not clear the failures"
failing=$(grep -m1 ' fmsound 8 ' "$out/fail.trace" | awk '{ print $1 }' || true)
stopped=$(grep -m1 ' fmsound 9 ' "$out/fail.trace" | awk '{ print $1 }' || true)
# Which failures come depends on the random stream: the engine may still be
# winding down when the repair comes, and then it is never heard stopping.
[ -n "$failing" ] || fail "fail: the engine was not heard failing"
rest=$(awk -v f="$failing" '$1 > f && $1 < 1845 && $2 == "fm"' "$out/fail.trace" | grep -m1 ' rpm=0 ' | awk '{ print $1 }' || true)
if [ -n "$rest" ]; then
  [ -n "$stopped" ] && [ "$failing" -lt "$stopped" ] && [ "$stopped" -lt 1845 ] \
    || fail "fail: the engine was not heard failing, then stopping ($failing, $stopped)"
fi
[ -n "$(awk '$1 >= 1845 && $1 <= 1856 && $2 == "fmsound" && $3 == 10' "$out/fail.trace")" ] \
  || fail "fail: the repair did not switch the engine's sounds off"
# 8. The runway start sets the parking brake too (as the parked one does):
# the brake holds the aircraft until b releases it; then the same take-off.
# The joystick's button 6 releases it the same way.
cp "$out/fly.keys" "$out/brake.keys"
printf '0 joystick 0 axis 2 32767\n30 key down 12\n31 key up 12\n200 joystick 0 button 6 down\n205 joystick 0 button 6 up\n260 joystick 0 axis 2 -32768\n1200 joystick 0 axis 1 19660\n1290 joystick 0 axis 1 0\n' > "$out/brakejoy.keys"
for run in brake brakejoy; do
  SIM_START=1,8192,8192,0 run $run 3700 +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5
  grep -q 'start kind 1' "$out/$run.err" || fail "$run: not a runway start"
  t="$out/$run.trace"
  # (the script counts the region map's two pages before the flight's first frame)
  held=$(grep ' fm ' "$t" | awk '$1 >= 30 && $1 < 195' | field brk | sort -u | tr '\n' ' ')
  [ "$held" = "1.00 " ] || fail "$run: the brake was not set until released ($held)"
  moved=$(grep ' fm ' "$t" | awk '$1 == 195' | field x)
  awk -v x="$moved" 'BEGIN { exit !(x > 8191 && x < 8193) }' || fail "$run: the aircraft rolled against the brake (x $moved)"
  [ "$(grep ' fm ' "$t" | awk '$1 == 240' | field brk)" = "0.00" ] || fail "$run: the brake was not released"
  takeoff "$t" "$run"
done
# 9. The mouse stick: a drag down the flight view pulls the elevator.
{
  echo "100 mouse move 320 240"
  echo "101 mouse down left 320 240"
  for i in $(seq 1 10); do echo "$((101 + i)) mouse move 320 $((240 + 10 * i))"; done
  echo "160 mouse up left 320 340"
} > "$out/mouse.keys"
run mouse 140 +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5
trim=$(grep ' fm ' "$out/mouse.trace" | awk '$1 == 90' | field elev)
pulled=$(grep ' fm ' "$out/mouse.trace" | awk '$1 == 135' | field elev)
awk -v a="$trim" -v b="$pulled" 'BEGIN { exit !(b - a > 0.08) }' || fail "mouse: the drag did not pull the elevator ($trim -> $pulled)"
# 10. A flight from the menus with a pilot's log, left by Escape after twenty
# seconds with the engine running: the flight's record keeps its time.
mkdir -p logs && rm -f logs/*
[ -x "$QM_BIN/logbook" ] || fail "the logbook tool is missing"
printf 'name Amelia\n' > "$out/log.txt"
"$QM_BIN/logbook" write "$out/log.txt" logs/pilot000.log
touch arl2.cfg && sed -i '/^CurrentLog /d' arl2.cfg && echo 'CurrentLog pilot000.log' >> arl2.cfg
printf '10 mouse move 305 240\n10 mouse down left 305 240\n12 mouse up left 305 240\n20 mouse move 310 240\n20 mouse down left 310 240\n22 mouse up left 310 240\n60 key down 12\n61 key up 12\n666 key down 01\n667 key up 01\n690 mouse move 310 445\n690 mouse down left 310 445\n692 mouse up left 310 445\n' > "$out/logged.keys"
run logged 720 plane=demo1 random=5
"$QM_BIN/logbook" dump logs/pilot000.log > "$out/logged.dump"
logged=$(grep -m1 '^record' "$out/logged.dump" | sed -n 's/.* time=\([0-9.]*\).*/\1/p')
awk -v t="$logged" 'BEGIN { exit !(t >= 18.5 && t <= 21.5) }' || fail "logged: the record's time is $logged: $(grep -m1 '^record' "$out/logged.dump")"
# 11. An unknown plane: one message naming its file, exit 1.
set +e
PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/fly.keys" PLATFORM_FRAME_LIMIT=100 \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=nosuch >"$out/nosuch.out" 2>"$out/nosuch.err"
rc=$?
set -e
[ $rc = 1 ] || fail "nosuch: exit $rc"
grep -q 'nosuch.res' "$out/nosuch.err" "$out/nosuch.out" || fail "nosuch: no message naming nosuch.res: $(tail -3 "$out/nosuch.err")"
echo "aerolune2 fly: ok"
