#!/usr/bin/env bash
# aerolune2 taxis the demo aircraft into the airfield's hangar: full throttle,
# the rudder keys turn it onto a line through the hangar's west wall. The
# nose and the right wing tip hit the wall, the aircraft is stopped there with
# knocks and the crash sound instead of rolling through, and the picture
# shows the wall in front. The wing tip is heard scraping along the wall;
# the blow breaks the right wing off, and the crash reaches the pilot's
# logbook. With model drawing off the scenery is not hit.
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
# (its west wall at x 8492, from y 8340 to 8364).
{
  echo "30 key down 12"
  echo "31 key up 12"
  echo "200 key down 30"  # b: the parked start's parking brake off
  echo "201 key up 30"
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
    PLATFORM_FRAME_LIMIT=1260 PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=1100,1250 PLATFORM_SOUND_CAPTURE="$out/$name.wav" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 random=5 "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
}
field() { sed -n "s/.* $1=\([-0-9.]*\).*/\1/p"; }
# The part to run: "hangar" (the taxi into the wall, and the same without
# models), "logbook" (the taxi from the menus into the logbook) or both.
part=${1:-all}
if [ "$part" != logbook ]; then
run hangar
t="$out/hangar.trace"
# The hits: points on the west wall, its normal facing west (never the
# aircraft's own broken wing, which starts where it was on the aircraft);
# first the nose and the right wing tip (contact points 6 and 5).
first=$(grep -m1 ' hit ' "$t" | awk '{ print $1 }')
[ -n "$first" ] || fail "the aircraft hit nothing"
grep ' hit ' "$t" | awk '{ x = $6; y = $7; if (x < 8491.9 || x > 8492.1 || y < 8340 || y > 8364 || $10 != "-1.000") bad++ }
  END { exit bad > 0 }' || fail "a hit off the hangar's west wall: $(grep ' hit ' "$t" | awk '$10 != "-1.000"' | head -3)"
[ "$(awk -v f="$first" '$1 == f && $2 == "hit" { print $4 }' "$t" | sort | tr '\n' ' ')" = "5 6 " ] \
  || fail "first hits: $(grep "^$first hit" "$t")"
# Near 50 knots just before; stopped within a quarter of a second after.
before=$(awk -v f="$first" '$1 == f - 2 && $2 == "fm"' "$t" | field kt)
after=$(awk -v f="$first" '$1 == f + 8 && $2 == "fm"' "$t" | field kt)
awk -v a="$before" -v b="$after" 'BEGIN { exit !(a > 45 && b < 25) }' || fail "not stopped by the wall: $before kt, then $after kt"
# The aircraft never gets into the hangar (its centre stays 2 m or more
# behind the wall: the nose, 2 m ahead of it, sinks into the wall's contact
# but is held there).
grep ' fm ' "$t" | awk '{ split($4, x, "="); split($5, y, "="); if (x[2] > 8494.5 && y[2] > 8332 && y[2] < 8372) bad++ }
  END { exit bad > 0 }' || fail "the aircraft rolled into the hangar"
# The knock asks for the crash sound (on land): once for the blow, and never
# more than one bump or crash a frame, whatever the flight model's sub-steps.
grep -q "^[0-9]* fmsound 3 1.000" "$t" || fail "no crash sound"
crashes=$(grep -c "^[0-9]* fmsound 3 " "$t")
busiest=$(awk '$2 == "fmsound" && ($3 == 2 || $3 == 3) { n[$1]++ } END { m = 0; for (f in n) if (n[f] > m) m = n[f]; print m }' "$t")
knocks=$(awk '$2 == "fmsound" && ($3 == 2 || $3 == 3)' "$t" | wc -l)
echo "knocks: $knocks requests, $crashes crashes, at most $busiest in a frame"
[ "$busiest" = 1 ] && [ "$crashes" -le 3 ] || fail "knocks: $crashes crash requests, up to $busiest bump or crash requests in a frame"
[ -f "$out/hangar/frame01250.bmp" ] || fail "frame 1250 not dumped"
# The right wing tip scrapes along the wall: its sound starts at the hit at a
# quarter of full loudness (a 12 m/s slide) and ends when the wing breaks off.
scrape=$(grep -m1 "^$first fmsound contact 3 -0.235 -5.500 " "$t" | awk '{ print $NF }')
awk -v v="$scrape" 'BEGIN { exit !(v > 0.15 && v < 0.4) }' || fail "no scrape of the right wing tip at the hit: $(grep -m3 'fmsound contact' "$t")"
grep -q "^$first fmsound contact 3 off" "$t" || fail "the scrape outlived the wing: $(grep -m5 'fmsound contact' "$t")"
# Heard: the scrape's 3000 Hz whine, pitched down by the slow slide to about
# 2200 to 2600 Hz, over the first 300 ms (the knocks' noise reaches into that
# band too), in the effects group at the options' default volume (206: -361);
# before the hit nothing sounds there, nor at the same moment without the
# wall (below).
tone() { "$QM_BIN/mksnd" tone "$1" "$2" "$3" "$4"; }
at=$((first * 33))
band() { for hz in 2200 2400 2600; do tone "$1" $hz "$2" "$3"; done | sort -n | tail -1; }
during=$(band "$out/hangar.wav" $at $((at + 300)))
before=$(band "$out/hangar.wav" $((at - 600)) $((at - 100)))
echo "scrape: before $before, during $during"
[ "$during" -gt 120 ] && [ "$before" -lt 30 ] || fail "the scrape: before $before, during $during"
# The wing is lost (contact 2 confirmed a second later): a crash.
crash=$(awk '$2 == "fm" && / contact=2 / { print $1; exit }' "$t")
[ -n "$crash" ] && [ "$crash" -gt "$first" ] && [ "$crash" -lt $((first + 60)) ] || fail "no crash confirmed after the hit at $first: $crash"
# Models off: the scenery is not searched and the aircraft rolls through.
run ghost rd_models=0
! grep -q ' hit ' "$out/ghost.trace" || fail "rd_models=0: a hit"
last=$(grep ' fm ' "$out/ghost.trace" | tail -1 | field x)
awk -v x="$last" 'BEGIN { exit !(x > 340) }' || fail "rd_models=0: stopped at x $last"
! grep -q 'fmsound contact' "$out/ghost.trace" || fail "rd_models=0: a scrape"
quiet=$(band "$out/ghost.wav" $at $((at + 300)))
[ "$quiet" -lt 30 ] || fail "rd_models=0: $quiet in the scrape's band"
fi
if [ "$part" != hangar ]; then
# The same taxi flown from the menus with a pilot's logbook open: the crash
# is counted in the flight's record and the pilot's totals.
mkdir -p logs && rm -f logs/*
printf 'name Amelia\ntotals takeoffs=2 landings=2 crashes=0\n' > "$out/log.txt"
"$QM_BIN/logbook" write "$out/log.txt" logs/pilot000.log
touch arl2.cfg && sed -i '/^CurrentLog /d' arl2.cfg && echo 'CurrentLog pilot000.log' >> arl2.cfg
shift=23  # the flight starts 23 frames later than with "+fly"
{
  printf '10 mouse move 310 240\n10 mouse down left 310 240\n12 mouse up left 310 240\n'
  printf '20 mouse move 310 240\n20 mouse down left 310 240\n22 mouse up left 310 240\n'
  awk -v s=$shift '{ $1 += s; print }' "$out/taxi.keys"
} > "$out/logged.keys"
set +e
PLATFORM_TRACE="$out/logged.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/logged.keys" \
  PLATFORM_FRAME_LIMIT=$((1260 + shift)) \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check plane=demo1 random=5 >"$out/logged.out" 2>"$out/logged.err"
echo $? > "$out/logged.rc"
set -e
[ "$(cat "$out/logged.rc")" = 0 ] || fail "logged: exit $(cat "$out/logged.rc"): $(tail -3 "$out/logged.err")"
grep -q ' contact=2 ' "$out/logged.trace" || fail "logged: no crash: $(grep ' fm ' "$out/logged.trace" | tail -1)"
"$QM_BIN/logbook" dump logs/pilot000.log > "$out/logged.dump"
grep -q '^totals .*crashes=1' "$out/logged.dump" || fail "logged: totals $(grep totals "$out/logged.dump")"
grep -q '^record .*crashes=1' "$out/logged.dump" || fail "logged: record $(grep record "$out/logged.dump")"
fi
echo "aerolune2 collide: ok"
