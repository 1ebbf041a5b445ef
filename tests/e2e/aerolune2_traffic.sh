#!/usr/bin/env bash
# The computer-flown traffic, headless on the demo data: the warm-up of over
# an hour marks every aircraft on the region map shown before the first view; an
# aircraft made at a DEMA spot listens to the ATIS, taxis, takes off, leaves
# on its plan, arrives at DEMB (radar, unicom, entry), lands, taxis in and is
# deleted there; practice aircraft told to stay keep to their field's circuit; the
# counters at the end add up; a rerun gives the same trace; "noai" has none.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
fly() {  # name frames [extra switches...]
  local name=$1 frames=$2
  shift 2
  set +e
  PLATFORM_CLOCK_STEP_MS=33 PLATFORM_FRAME_LIMIT="$frames" PLATFORM_TRACE="$out/$name.trace" \
    PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES=4,299 \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 random=5 "$@" \
    >"$out/$name.out" 2>"$out/$name.err"
  local rc=$?
  set -e
  [ $rc = 0 ] || fail "$name: exit $rc: $(tail -3 "$out/$name.err")"
}
lines() { grep -E " ($2) " "$out/$1.trace" || true; }
# Yellow cross pixels on the region map presented after the warm-up (frame 4,
# after the two pages of its set-up; the map's own lines are white).
crosses() {
  convert "$out/$1.frames/frame00004.bmp" -fx 'r > 0.6 && g > 0.5 && b < 0.4 ? 1 : 0' -colorspace gray \
    -format '%[fx:round(mean*w*h)]' info:
}

# The warm-up is long enough for an aircraft that waited its turn on the
# ground at DEMA to land at DEMB, taxi in and, parked, be retired by the
# stuck check (aircraft 17; the first direct flight from DEMA goes to DEMD),
# and ends while an aircraft taxis at 5.08 m/s (any end from about 3930 s to
# 4230 s has one in its ten seconds; 4110 s is the middle). To re-tune, run
# "traffic" alone for a range of ai_init_time (seconds each): the DEMA
# aircraft's ai_state lines give the life story, the state 1 and 7 lines of
# the frames the taxi.
fly traffic 300 ai_init_time=4110
# 1. Every state of an aircraft's life, for the first made at DEMA that
# departed for DEMB and ended there: parking (ATIS), taxi, take-off,
# departure, radar and unicom at DEMB, the entry, the landing and taxi in,
# deleted.
states() { lines "$1" ai_state | grep " id=$2 " | sed 's/.* state=\([0-9]*\) intent=\(0x[0-9a-f]*\).* home=\([a-z-]*\).*/\1:\2:\3/' | tr '\n' ' '; }
# (The landing decides the full stop, the hand-off to the ground says it again.)
full='^0:0x00:dema 1:0x0.:dema 2:0x0.:dema 4:0x5.:dema 5:0x5.:dema (8:0x5.:demb )?6:0x5.:demb 3:0x60:demb 7:0x60:demb (7:0x60:demb )?9:0x60:demb $'
id=""
for i in $(lines traffic ai_state | grep ' state=0 .*home=dema' | sed 's/.* id=\([0-9]*\) .*/\1/'); do
  if states traffic "$i" | grep -Eq "$full"; then id=$i; break; fi
done
[ -n "$id" ] || fail "no aircraft went from DEMA to DEMB: $(lines traffic ai_state)"
life=$(states traffic "$id")
echo "aircraft $id: $life"
# Its ATIS, ground, tower and the arrival's controllers by kind.
kinds=$(lines traffic ai_state | grep " id=$id " | sed 's/.* kind=\([0-9]*\) .*/\1/' | tr '\n' ' ')
echo "kinds: $kinds"
# The warm-up's marks on the map, one cross (five pixels) or more per aircraft.
marks=$(crosses traffic)
echo "region map: $marks cross pixels"
[ "$marks" -gt 100 ] || fail "region map: $marks cross pixels"
# The counters add up with the aircraft of the last frame.
stats=$(lines traffic aistats)
stat() { echo "$stats" | sed "s/.* $1=\([0-9]*\).*/\1/"; }
made=$(stat PlaneCreations) gone=$(stat PlaneDeletions)
last=$(lines traffic ai | awk '{print $1}' | sort -n | tail -1)
flying=$(lines traffic ai | awk -v f="$last" '$1 == f' | wc -l)
echo "made $made, deleted $gone, $flying in frame $last"
[ "$made" -gt 0 ] && [ "$(stat TakeoffRequests)" -gt 0 ] && [ "$(stat TakeoffClearances)" -gt 0 ] &&
  [ "$(stat Landings)" -gt 0 ] && [ "$(stat TaxiToParkRequests)" -gt 0 ] ||
  fail "counters: $stats"
[ $((made - gone)) = "$flying" ] || fail "made $made - deleted $gone is not the $flying aircraft flying"
# Taxiing at 5.08 m/s.
lines traffic ai | grep -Eq ' state=[17] .* speed=5.08$' || fail "nobody taxis at 5.08 m/s"
# Positions move smoothly: no aircraft jumps more than 3 m in a frame.
lines traffic ai | awk '{ id=$3; split($10, p, "[=,]"); if (id in x) { d = sqrt((p[2]-x[id])^2 + (p[3]-y[id])^2 + (p[4]-z[id])^2); if (d > 3) { print "jump", $0, d; bad=1 } } x[id]=p[2]; y[id]=p[3]; z[id]=p[4] } END { exit bad }' \
  >"$out/jumps.txt" || fail "a jump: $(head -2 "$out/jumps.txt")"

# 2. The same run again gives the same trace.
fly again 300 ai_init_time=4110
diff <(lines traffic 'ai|ai_state|aistats') <(lines again 'ai|ai_state|aistats') >/dev/null || fail "the rerun differs"
# Without sound the traffic runs the same way.
fly quiet 300 +nosound ai_init_time=4110
[ "$(lines quiet ai_state | wc -l)" -gt 10 ] || fail "nosound: $(lines quiet ai_state | wc -l) state changes"

# 3. Practice aircraft told to stay in the circuit never leave their field's
# (one still flying it at the run's end is let go there).
fly circuit 300 aiplane_prob_remain_in_pattern=100 aiplane_prob_touch_and_go_land=0 aiplane_prob_touch_and_go_depart=0
practice=$(lines circuit ai_state | grep ' category=0 ' | sed 's/.* id=\([0-9]*\) .*/\1/' | sort -u)
[ -n "$practice" ] || fail "circuit: no practice aircraft"
for i in $practice; do
  s=$(states circuit "$i")
  if echo "$s" | grep -q ' 4:'; then
    echo "$s" | grep -Eq ' 4:0x40:(dema|demb)( 4:0x70:\1)*( 9:0x[47]0:\1)? $' || fail "circuit: aircraft $i: $s"
  fi
done
echo "circuit: practice aircraft $(echo $practice | tr '\n' ' ')stay in the circuit"

# 4. "noai": no traffic, no marks.
fly noai 300 +noai
[ -z "$(lines noai 'ai|ai_state')" ] || fail "noai: $(lines noai 'ai|ai_state' | head -2)"
[ "$(crosses noai)" = 0 ] || fail "noai: $(crosses noai) cross pixels on the map"
echo "traffic: warm-up, life story, counters, rerun, circuits and noai as expected"
