#!/usr/bin/env bash
# DEMA's ground on the demo data, headless, the player parked at DEMA with
# the wind from 270: a departure from the gate taxis to 27 over B, which
# crosses 25. It is cleared to cross 25 (and told to hold short of 27) when
# 10 s from the runway with the runway free, never on the runway before
# that, and sent to the tower (118.70) before 27; it then calls the tower.
# The clearance is heard in the capture.
# Then, with busier traffic at DEMA, two departures meet where taxiway E from
# the apron joins B: the later is told to give way (88) to the one on B and
# holds short of B until that one has passed, then goes on.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/vp01.res" ] || { echo "demo voice pack missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$out/run.d" && cp -r "$QM_DEMO" "$out/run.d"
# 100 ms frames: ten minutes of game time after a ten-minute warm-up.
aerolune2_dema_run run 6000 random=5 ai_init_time=600 opt_close_caption=1
t="$out/run.trace"
# The crossing clearance: 44 with 25, then 98 with 27, at priority 4.
# The first given after the warm-up (frame 0), where the trace can follow it.
cross=$(grep ' radio play kHz=121900 speaker=1 ' "$t" | grep 'priority=4 tokens=1008:[0-9]*,44,1014,98,1014$' | awk '$1 > 0' | head -1 || true)
[ -n "$cross" ] || fail "no crossing clearance: $(grep ' atc .*ground crossing' "$t" | head -5)"
fc=$(echo "$cross" | cut -d' ' -f1)
id=$(echo "$cross" | sed 's/.* listener=\([0-9]*\) .*/\1/')
grep -q "^$fc atc controller 1 ground crossing $id runway=25 cleared" "$t" || fail "the clearance is not 25's"
grep -Eq " atc controller 1 ground crossing $id runway=25 state=1 crossing" "$t" || fail "aircraft $id never queued to cross 25"
# Where the route meets 25 (X on its centre line, 9349.2 8442): the
# aircraft stops 1 s short of the runway's edge at the latest, so it is
# cleared about 10 s before reaching that point and never on the runway
# before the clearance.
edge=$(awk 'BEGIN { print 10 + 75 * 0.3048 / 2 }')  # its size and half 25's width
pos() { grep " ai id=$id " "$t" | awk '{ split($10, p, "[=,]"); dx = p[2] - 9349.2; dy = p[3] - 8442; print $1, sqrt(dx * dx + dy * dy) }'; }
reach=$(pos | awk -v e="$edge" '$2 <= e && !f { print $1; f = 1 }')
[ -n "$reach" ] || fail "aircraft $id never reached 25"
gap=$(awk -v a="$reach" -v b="$fc" 'BEGIN { print (a - b) * 0.1 }')
awk -v g="$gap" 'BEGIN { exit !(g >= 8 && g <= 12) }' || fail "cleared $gap s before reaching 25 (frame $fc, at $reach)"
[ "$reach" -gt "$fc" ] || fail "on 25 at frame $reach before the clearance at $fc"
# Sent to the tower on 118.70 (4748) before 27, after the crossing; then it
# calls the tower.
tower=$(grep " radio play kHz=121900 speaker=1 listener=$id " "$t" | grep 'tokens=1008:[0-9]*,55,1006:4748$' | head -1 || true)
[ -n "$tower" ] || fail "aircraft $id not sent to the tower"
ft=$(echo "$tower" | cut -d' ' -f1)
[ "$ft" -gt "$fc" ] || fail "sent to the tower (frame $ft) before crossing 25 ($fc)"
grep " ai_state id=$id " "$t" | grep -q ' state=4 .* kind=1 ' || fail "aircraft $id never called the tower"
stats=$(grep ' aistats ' "$t" | tail -1)
stat() { echo "$stats" | sed "s/.* $1=\([0-9]*\).*/\1/"; }
[ "$(stat ClearedToCrossClearances)" -gt 0 ] && [ "$(stat ContactTowerClearances)" -gt 0 ] || fail "counters: $stats"
# Heard: speech in the capture while the clearance plays.
aerolune2_heard "$out/run.wav" "$fc" "crossing clearance"
rm -f "$out/run.wav"
echo "ground: aircraft $id cleared across 25 at frame $fc, $gap s before it, sent to the tower at frame $ft: ok"

# The give way. The traffic is arranged: DEMA's gate and apron and DEMB's
# ramp make twenty trainers an hour each (the demo density with those weights
# raised) at the full rate; with random=37 two departures made in the warm-up
# meet at J3 (8732, 8442) a minute into the run. Another seed or warm-up may
# be needed when the traffic's own rules change: `ai_init_time=6000` with a
# few frames runs hours of it in the warm-up, its trace shows the 88.
warm=2390
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out/gw.d" && cp -r "$QM_DEMO" "$out/gw.d"
sed 's/^  ref _trainers\( 2\)\?$/  ref _trainers 20/' "$here/../../data/demo/traffic/density.txt" >"$out/density.txt"
[ "$(grep -c '^  ref _trainers 20$' "$out/density.txt")" = 3 ] || fail "the trainers' places not found in the demo density"
"$QM_BIN/mktraffic" density "$out/density.txt" "$out/gw.d/fltdnsty.dat" "$out/gw.d/fltdnsty.nam"
aerolune2_dema_run gw 1500 random=37 ai_init_time=$warm ai_density_multiplier=2 opt_close_caption=1
t="$out/gw.trace"
# 88 to the later one, naming the one it gives way to and that one's taxiway (B).
gw=$(grep ' radio play kHz=121900 speaker=1 ' "$t" | grep -E 'tokens=1008:[0-9]+,88,1013:[0-9]+,189,1010:66$' | awk '$1 > 0' | head -1 || true)
[ -n "$gw" ] || fail "giveway: no give-way instruction: $(grep ' atc .*ground hold' "$t" | tail -3)"
fg=$(echo "$gw" | cut -d' ' -f1)
x=$(echo "$gw" | sed 's/.* listener=\([0-9]*\) .*/\1/')
y=$(echo "$gw" | sed 's/.*,1013:\([0-9]*\),.*/\1/')
grep -q "^$fg atc controller 1 ground hold $x from=.* partner=$y$" "$t" ||
  grep -q " atc controller 1 ground hold $x from=.* partner=$y$" "$t" || fail "giveway: $x holds for nobody named $y"
# The two routes: the later from the apron over E, the earlier along B.
grep " radio play kHz=121900 speaker=1 listener=$x " "$t" | grep -q ',221,1010:69,1010:66,' || fail "giveway: $x not from the apron over E"
grep -q " ai_state id=$x .* category=" "$t" && grep -q " ai_state id=$y " "$t" || fail "giveway: no state of $x or $y"
# Where each is: the later stands short of B until the earlier has passed J3.
pos() { grep " ai id=$1 " "$t" | awk '$1 > 0 { split($10, p, "[=,]"); print $1, p[2], p[3] }'; }
passed=$(pos "$y" | awk '$2 >= 8732 && ($3 - 8442) ^ 2 < 1 && !f { print $1; f = 1 }')
[ -n "$passed" ] || fail "giveway: $y never passed J3"
# The hold: the first run of 20 frames or more after the instruction in
# which the later moves less than 0.15 m a frame (taxiing is 0.5 m).
read -r from to hx hy < <(pos "$x" | awk -v f="$fg" '$1 >= f {
    if (n) { d = sqrt(($2 - px) ^ 2 + ($3 - py) ^ 2); if (d < 0.15) { if (!s) s = $1; e = $1 } else { if (s && e - s >= 20 && !done) { done = 1; print s, e, px, py } s = 0 } }
    px = $2; py = $3; n = 1 } END { if (s && e - s >= 20 && !done) print s, e, px, py }')
[ -n "$from" ] || fail "giveway: $x never held"
echo "giveway: $x told at frame $fg to give way to $y; holds at ($hx, $hy) frames $from-$to; $y past J3 at frame $passed"
# It stands before the other reaches J3 and reaches J3 only after it.
reached=$(pos "$x" | awk -v f="$fg" '$1 >= f && $2 >= 8732 && ($3 - 8442) ^ 2 < 1 && !d { print $1; d = 1 }')
[ -n "$reached" ] || fail "giveway: $x never reached J3"
[ "$from" -lt "$passed" ] && [ "$reached" -gt "$passed" ] ||
  fail "giveway: the hold ($from-$to) and $x at J3 (frame $reached) do not leave J3 to $y first (frame $passed)"
awk -v x="$hx" -v y="$hy" 'BEGIN { d = sqrt((x - 8732) ^ 2 + (y - 8442) ^ 2); exit !(d > 20 && d < 200) }' || fail "giveway: held at ($hx, $hy), not short of B"
# The ground's hold window for it ends when it moves on (game time = the
# warm-up at frame 0, 0.1 s a frame).
grep -E " atc controller 1 ground hold $x (ends )?from=" "$t" | grep " partner=$y$" | sed 's/.* to=\([0-9.]*\) .*/\1/' |
  awk -v r="$to" -v w="$warm" '{ d = $1 - (w + r * 0.1); if (d < 0) d = -d; if (d < 5) ok = 1 } END { exit !ok }' ||
  fail "giveway: no hold window of $x for $y ends near frame $to"
# It goes on along B after the one it gave way to.
pos "$x" | awk -v f="$to" '$1 > f && $2 >= 8732 && ($3 - 8442) ^ 2 < 1 { ok = 1 } END { exit !ok }' ||
  fail "giveway: $x never went on along B"
stats=$(grep ' aistats ' "$t" | tail -1)
[ "$(stat GiveWayClearances)" -gt 0 ] || fail "giveway: counters: $stats"
aerolune2_heard "$out/gw.wav" "$fg" "giveway: the instruction"
awk -v f="$fg" '$2 == "marquee" && $1 >= f && $1 <= f + 30' "$t" | grep -q . || fail "giveway: the instruction not on the marquee"
rm -f "$out/gw.wav"
echo "giveway: ok"
