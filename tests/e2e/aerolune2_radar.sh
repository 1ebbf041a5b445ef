#!/usr/bin/env bash
# DEMA's approach on the demo data, headless, the player parked at DEMA with
# the wind from 270 and the radio on DEMA's tower (Alt+F once): the
# traffic from DEMD, a field east beyond DEMA's class C, flies into the class
# C and calls the approach. An arrival gets its code (179), radar contact
# (148) and is handed to the tower (198, 149, 55 with 118.70), then calls the
# tower; the arrival that asks for the ILS to 27 is given the intercept (104
# with 27) before its handoff; traffic advisories name the other aircraft
# where it is. The approach's calls are in the trace as heard (half of the arrivals
# call it in the alternate voice, whose exchanges the radio delivers
# unspoken); the first handed-off arrival's call to the tower is heard in the
# capture and on the marquee.
#
# The traffic is arranged: DEMD's ramp makes sixty aircraft an hour (the demo
# density with that one weight raised) at the full rate; with random=123 and
# a warm-up of 2750 s four DEMD arrivals call the approach in the run and two
# are handed to the tower. Another seed or warm-up may be needed when the
# traffic's own rules change: `ai_init_time=6000` with a few frames runs the
# whole story in the warm-up.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/vp01.res" ] || { echo "demo voice pack missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out/run.d" && cp -r "$QM_DEMO" "$out/run.d"
sed '/^node delta/,/^end/s/leaf [0-9.]* /leaf 60 /' "$here/../../data/demo/traffic/density.txt" >"$out/density.txt"
grep -q '^  leaf 60 .* category 1$' "$out/density.txt" || fail "DEMD's traffic not found in the demo density"
"$QM_BIN/mktraffic" density "$out/density.txt" "$out/run.d/fltdnsty.dat" "$out/run.d/fltdnsty.nam"
altf() { printf '%d key down 38\n%d key down 21\n%d key up 21\n%d key up 38\n' "$1" $(($1 + 1)) $(($1 + 2)) $(($1 + 3)); }
altf 30 >"$out/run.keys"
# 100 ms frames: 500 s of game time after the warm-up.
aerolune2_dema_run run 5000 random=123 ai_init_time=2750 ai_density_multiplier=2 opt_close_caption=1
t="$out/run.trace"
grep -q ' radio tune kHz=118700 ' "$t" || fail "the radio never tuned the tower: $(grep ' radio tune ' "$t")"
radar=$(grep -m1 ' atc controller [0-9]* activate kind=3 freq=124.350' "$t" | sed 's/.* controller \([0-9]*\) .*/\1/')
[ -n "$radar" ] || fail "no approach on 124.35"
# What the approach said to an aircraft, heard (spoken or not): frame and tokens.
heard() { grep " radio heard kHz=124350 speaker=$radar listener=$1 " "$t" | sed 's/^\([0-9]*\) .*tokens=/\1 /' || true; }
# Where an aircraft is at a frame, and how far from DEMA's centre (8192, 8192).
at() { grep "^$2 ai id=$1 " "$t" | awk '{ split($10, p, "[=,]"); print p[2], p[3], p[4], sqrt((p[2] - 8192) ^ 2 + (p[3] - 8192) ^ 2) }'; }
# DEMA's class C: 7 nautical miles.
classc=$(awk 'BEGIN { print 7 * 1852 }')

# The aircraft the approach works fly on its expected paths without a gap:
# none is ever without a place (traced at the region's corner).
lost=$(grep ' ai id=[0-9]* .* state=8 controller=[0-9]* pos=0.0,0.0,0.0 ' "$t" | head -1 || true)
[ -z "$lost" ] || fail "an aircraft on the approach has no place: $lost"

# 1. Arrivals from DEMD: made there, outside the class C, bound for DEMA when
# they call the approach (state 8).
from=$(grep ' ai_state .* state=0 .* home=demd$' "$t" | sed 's/.* id=\([0-9]*\) .*/\1/' | sort -u)
n=0 handed=0 ils="" ok="" off=""
for id in $from; do
  call=$(grep -m1 " ai_state id=$id .* state=8 .* home=dema$" "$t" | cut -d' ' -f1 || true)
  [ -n "$call" ] && [ "$call" -gt 0 ] || continue
  born=$(grep -m1 " ai id=$id " "$t" | cut -d' ' -f1)
  read -r _ _ _ d < <(at "$id" "$born")
  awk -v d="$d" -v c="$classc" 'BEGIN { exit !(d > c) }' || fail "aircraft $id started $d m from DEMA, inside the class C"
  said=$(heard "$id")
  echo "$said" | grep -Eq "^[0-9]+ 1008:$id,179,1019:[0-9]+$" || fail "aircraft $id: no code: $said"
  echo "$said" | grep -Eq "^[0-9]+ 1008:$id,148," || fail "aircraft $id: no radar contact: $said"
  n=$((n + 1))
  if echo "$said" | grep -Eq "^[0-9]+ 1008:$id,198,1001:[0-9]+,1005:[0-9]+,149,55,1006:4748$"; then
    handed=$((handed + 1))
    if [ -z "$ok" ]; then
      ok=$id
      off=$(echo "$said" | grep -E "^[0-9]+ 1008:$id,198,.*,149,55,1006:4748$" | head -1 | cut -d' ' -f1)
    fi
    # Handed to the tower, it calls DEMA's tower next.
    grep " ai_state id=$id " "$t" | grep -q ' state=3 .* controller=[0-9]* kind=3 home=dema$' ||
      grep -q " radio play kHz=118700 speaker=$id " "$t" || fail "aircraft $id never called the tower"
  fi
  grep -q " atc controller $radar request aircraft=$id service=768 destination=dema$" "$t" && ils="$ils $id"
done
echo "arrivals from DEMD on the approach: $n, handed to the tower: $handed, ILS:$ils"
[ "$n" -gt 0 ] && [ "$handed" -gt 0 ] || fail "no arrival from beyond the class C was worked and handed off"

# 2. An ILS arrival: the intercept with the runway (104, 27), then the handoff.
icpt=""
for id in $ils; do
  said=$(heard "$id")
  i=$(echo "$said" | grep -E "^[0-9]+ 1008:$id,.*,95,1007:[0-9]+,104,1014$" | head -1 | cut -d' ' -f1 || true)
  h=$(echo "$said" | grep -E "^[0-9]+ 1008:$id,198,.*,149,55,1006:4748$" | head -1 | cut -d' ' -f1 || true)
  [ -n "$i" ] && [ -n "$h" ] && [ "$i" -lt "$h" ] && { icpt="$id: intercept at frame $i, handoff at $h"; break; }
done
[ -n "$icpt" ] || fail "no ILS arrival given the intercept and then handed to the tower:$ils"
echo "ILS arrival $icpt"

# 3. Traffic advisories: the approach names the other aircraft, its clock
# position and its distance, which is where that aircraft is (within half a
# mile) and inside the 5 miles of the advisory.
told=0
while read -r f id other clock tenths; do
  [ "$other" != "$id" ] && [ "$tenths" -gt 0 ] && [ "$tenths" -le 50 ] && [ "$clock" -lt 12 ] ||
    fail "traffic call to $id at frame $f: aircraft $other at clock $clock, $tenths tenths of a mile"
  told=$((told + 1))
  # (The warm-up's calls, at frame 0, came before the places traced then.)
  [ "$f" -gt 0 ] || continue
  read -r x1 y1 _ _ < <(at "$id" "$f") || fail "aircraft $id told of traffic at frame $f has no place"
  read -r x2 y2 _ _ < <(at "$other" "$f") || fail "aircraft $other named as traffic at frame $f has no place"
  awk -v a="$x1" -v b="$y1" -v c="$x2" -v d="$y2" -v n="$tenths" 'BEGIN {
    m = sqrt((a - c) ^ 2 + (b - d) ^ 2) / 160.9344; exit !((m - n) ^ 2 < 25) }' ||
    fail "traffic call to $id at frame $f: aircraft $other said $tenths tenths of a mile away, is not"
done < <(grep " radio heard kHz=124350 speaker=$radar " "$t" | grep -E "tokens=1008:[0-9]+,209,1013:[0-9]+,1001:[0-9]+,1005:[0-9]+$" |
  sed 's/^\([0-9]*\) .* listener=\([0-9]*\) .*,1013:\([0-9]*\),1001:\([0-9]*\),1005:\([0-9]*\)$/\1 \2 \3 \4 \5/')
[ "$told" -gt 0 ] || fail "the approach gave no traffic advisory"
echo "traffic advisories: $told"

stats=$(grep ' aistats ' "$t" | tail -1)
stat() { echo "$stats" | sed "s/.* $1=\([0-9]*\).*/\1/"; }
for k in RadarSquawkClearances RadarContactTowerClearances RadarEntryRequests VectorsILSRequests; do
  [ "$(stat $k)" -gt 0 ] || fail "counters: $k: $stats"
done

# 4. Heard: the first arrival handed off, its first call to DEMA's tower
# after the handoff, in the capture and on the marquee.
first=$(grep " radio play kHz=118700 speaker=$ok listener=" "$t" | awk -v f="$off" '$1 >= f' | head -1)
[ -n "$first" ] || fail "arrival $ok never called the tower after its handoff at frame $off"
fc=$(echo "$first" | cut -d' ' -f1)
aerolune2_heard "$out/run.wav" "$fc" "the call to the tower at frame $fc"
awk -v f="$fc" '$2 == "marquee" && $1 >= f && $1 <= f + 30' "$t" | grep -q . || fail "the call to the tower at frame $fc not on the marquee"
rm -f "$out/run.wav"
echo "radar: $n arrivals from DEMD worked, $handed handed to the tower, the call of $ok to the tower at frame $fc heard: ok"
