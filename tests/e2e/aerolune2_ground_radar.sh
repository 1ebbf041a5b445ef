#!/usr/bin/env bash
# DEMA's ground on the demo data, headless, the player parked at DEMA with
# the wind from 270: a departure from the gate taxis to 27 over B, which
# crosses 25. It is cleared to cross 25 (and told to hold short of 27) when
# 10 s from the runway with the runway free, never on the runway before
# that, and sent to the tower (118.70) before 27; it then calls the tower.
# The clearance is heard in the capture.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/vp01.res" ] || { echo "demo voice pack missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$out/run.d" && cp -r "$QM_DEMO" "$out/run.d"
set +e
# 100 ms frames: ten minutes of game time after a ten-minute warm-up.
(cd "$out/run.d" && SIM_WORLD_CONDITIONS=2,0,0,0,10,4,0,0,0 PLATFORM_CLOCK_STEP_MS=100 PLATFORM_FRAME_LIMIT=6000 \
  PLATFORM_SOUND_CAPTURE="$out/run.wav" PLATFORM_TRACE="$out/run.trace" "$QM_BIN/aerolune2" +nomovie +no_splash \
  +skip_dx5_check +fly plane=demo1 airport=dema random=5 ai_init_time=600 opt_close_caption=1 \
  >"$out/run.out" 2>"$out/run.err")
rc=$?
set -e
rm -rf "$out/run.d"
[ $rc = 0 ] || fail "exit $rc: $(tail -3 "$out/run.err")"
t="$out/run.trace"
grep -q ' radio shutdown live=0 ' "$t" || fail "transmissions left"
# The crossing clearance: 44 with 25, then 98 with 27, at priority 4.
cross=$(grep ' radio play kHz=121900 speaker=1 ' "$t" | grep 'priority=4 tokens=1008:[0-9]*,44,1014,98,1014$' | head -1 || true)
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
ms=$((fc * 100 + 300))
read -r _ left _ _ _ _ < <("$QM_BIN/mksnd" measure "$out/run.wav" "$ms" $((ms + 1000)))
awk -v l="$left" 'BEGIN { exit !(l > 400) }' || fail "crossing clearance not heard at $ms ms (rms $left)"
rm -f "$out/run.wav"
echo "ground: aircraft $id cleared across 25 at frame $fc, $gap s before it, sent to the tower at frame $ft: ok"
