#!/usr/bin/env bash
# aerolune2 taxis the demo aircraft into the airfield's hangar: full throttle,
# the rudder keys turn it onto a line through the hangar's west wall. The
# gear and contact points hit the wall, the aircraft is stopped there with
# knocks and the crash sound instead of rolling through, and the picture
# shows the wall in front. With model drawing off the scenery is not hit.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
fail() { echo "FAIL: $*"; exit 1; }
# e (starter) at frame 30; keypad + forty times from frame 260; the left
# rudder key (.) twenty times from frame 341, centred (/) at frame 531: the
# aircraft rolls on a heading of 28 degrees past the tower into the hangar
# (its west wall at x 300, from y 148 to 172).
{
  echo "30 key down 12"
  echo "31 key up 12"
  for i in $(seq 0 39); do
    f=$((260 + i * 2))
    echo "$f key down 4e"
    echo "$((f + 1)) key up 4e"
  done
  for i in $(seq 0 19); do
    f=$((341 + i * 2))
    echo "$f key down 34"
    echo "$((f + 1)) key up 34"
  done
  echo "531 key down 35"
  echo "532 key up 35"
} | sort -n -s -k1,1 > "$out/taxi.keys"
run() {  # run <name> [switches...]
  local name=$1
  shift
  set +e
  PLATFORM_TRACE="$out/$name.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/taxi.keys" \
    PLATFORM_FRAME_LIMIT=1260 PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=1100,1250 \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 random=5 "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
}
field() { sed -n "s/.* $1=\([-0-9.]*\).*/\1/p"; }
run hangar
t="$out/hangar.trace"
# The hits: points on the west wall, its normal facing west.
first=$(grep -m1 ' hit ' "$t" | awk '{ print $1 }')
[ -n "$first" ] || fail "the aircraft hit nothing"
grep ' hit ' "$t" | awk '{ x = $6; y = $7; if (x < 299.9 || x > 300.1 || y < 148 || y > 172 || $10 != "-1.000") bad++ }
  END { exit bad > 0 }' || fail "a hit off the hangar's west wall: $(grep ' hit ' "$t" | head -3)"
# Near 50 knots just before; stopped within a quarter of a second after.
before=$(awk -v f="$first" '$1 == f - 2 && $2 == "fm"' "$t" | field kt)
after=$(awk -v f="$first" '$1 == f + 8 && $2 == "fm"' "$t" | field kt)
awk -v a="$before" -v b="$after" 'BEGIN { exit !(a > 45 && b < 25) }' || fail "not stopped by the wall: $before kt, then $after kt"
# The aircraft never gets into the hangar.
grep ' fm ' "$t" | awk '{ split($4, x, "="); split($5, y, "="); if (x[2] > 302 && y[2] > 140 && y[2] < 180) bad++ }
  END { exit bad > 0 }' || fail "the aircraft rolled into the hangar"
# The knock asks for the crash sound (on land).
grep -q "^[0-9]* fmsound 3 1.000" "$t" || fail "no crash sound"
[ -f "$out/hangar/frame01250.bmp" ] || fail "frame 1250 not dumped"
# Models off: the scenery is not searched and the aircraft rolls through.
run ghost rd_models=0
! grep -q ' hit ' "$out/ghost.trace" || fail "rd_models=0: a hit"
last=$(grep ' fm ' "$out/ghost.trace" | tail -1 | field x)
awk -v x="$last" 'BEGIN { exit !(x > 340) }' || fail "rd_models=0: stopped at x $last"
echo "aerolune2 collide: ok"
