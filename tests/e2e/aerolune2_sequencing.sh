#!/usr/bin/env bash
# DEMA's tower sequencing its computer-flown traffic on the demo data,
# headless: the player parked at DEMA with the wind from 270, tuned to the
# tower by Alt+F, an hour of game time after a ten-minute warm-up (the demo
# traffic needs that long for every exchange). Arrivals are numbered 1 and
# 2, number 2 told whom it follows and where to report, number 1 cleared to
# land; a departure is held short while one lands, then gets the wind, its
# takeoff clearance and its heading; an aircraft coming to an occupied
# runway goes around. The calls are heard and on the caption band.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/vp01.res" ] || { echo "demo voice pack missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
printf '30 key down 38\n31 key down 21\n32 key up 21\n33 key up 38\n' >"$out/run.keys"
rm -rf "$out/run.d" && cp -r "$QM_DEMO" "$out/run.d"
# 100 ms frames: 36000 frames are an hour.
aerolune2_dema_run run 36000 random=5 ai_init_time=600 opt_close_caption=1
t="$out/run.trace"
grep -q ' nav com 118.70 ' "$t" || fail "the radio is not on the tower's frequency"
tower=$(grep -m1 ' atc controller [0-9]* activate kind=1 freq=118.700' "$t" | sed 's/.* controller \([0-9]*\) .*/\1/')
[ -n "$tower" ] || fail "no tower on 118.70"
# The tower's own calls: "frame listener tokens".
grep " radio play kHz=118700 speaker=$tower " "$t" |
  sed 's/^\([0-9]*\) .* listener=\([0-9-]*\) .* tokens=\(.*\)$/\1 \2 \3/' >"$out/tower.calls"
calls="$out/tower.calls"
[ -s "$calls" ] || fail "the tower said nothing"
first() { grep -E "$1" "$calls" | head -1 || true; }

# Number 1, cleared to land (45 full stop, 43 otherwise) on the runway.
n1=$(first ' [0-9:,]*133,1011:1,4[35],1014')
[ -n "$n1" ] || fail "no number 1 cleared to land: $(head -5 "$calls")"
a1=$(echo "$n1" | cut -d' ' -f2)
# Its pattern instructions: the traffic side, the report point, the pattern altitude.
grep -E "^[0-9]+ $a1 .*,12[12],155,1012,23,1000:" "$calls" >/dev/null || fail "number 1 ($a1) got no pattern instructions"
# Number 2: told whom it follows (another aircraft) and where that one is, and its report point.
n2=$(first ' [0-9:,]*133,1011:2,212,1013:[0-9]*,135,1012,155,1012')
[ -n "$n2" ] || fail "no number 2 with the follow phrase and a report point: $(grep '133,1011:2' "$calls" | head -3)"
a2=$(echo "$n2" | cut -d' ' -f2)
ahead=$(echo "$n2" | sed 's/.*,212,1013:\([0-9]*\),.*/\1/')
[ "$ahead" != "$a2" ] || fail "number 2 ($a2) is told to follow itself"
# A departure held short for landing traffic, then given the wind, its
# takeoff clearance on the runway, and (in the same call) its pattern or heading.
hs=$(first ' [0-9:,]*,97,112$')
[ -n "$hs" ] || fail "no departure held short for landing traffic"
fh=$(echo "$hs" | cut -d' ' -f1) d=$(echo "$hs" | cut -d' ' -f2)
to=$(awk -v f="$fh" -v d="$d" '$1 > f && $2 == d && $3 ~ /,233,1007:[0-9]+,11,1015:[0-9]+,37,1014/' "$calls" | head -1)
[ -n "$to" ] || fail "aircraft $d held short at frame $fh was never cleared for takeoff"
# The departure headings: fly heading (1002 9), a turn with it (168 or 115), or straight out (78).
grep -Eq ',37,1014,(1002:[0-9]+,9|16[8],1002:[0-9]+,9|115,1002:[0-9]+,9|78)$' "$calls" ||
  fail "no departure heading: $(grep ',37,1014' "$calls" | head -3)"
# Nobody lands on an occupied runway: the one coming to it goes around (91, 211).
grep -Eq ' [0-9:,]*,91,211$' "$calls" || fail "no go-around"
pah=$(first ',194$' | cut -d' ' -f1)
stats=$(grep ' aistats ' "$t" | tail -1)
stat() { echo "$stats" | sed "s/.* $1=\([0-9]*\).*/\1/"; }
for s in LandingClearances TakeoffClearances TowerTrafficReports ClearedToCrossClearances TowerHoldShortClearances \
  GoArounds; do
  [ "$(stat $s)" -gt 0 ] || fail "$s is 0: $stats"
done
# Heard: speech in the capture while number 2's call plays; on the caption
# band, the wind and the runway of a takeoff clearance.
f2=$(echo "$n2" | cut -d' ' -f1)
aerolune2_heard "$out/run.wav" "$f2" "number 2's call"
rm -f "$out/run.wav"
ft=$(echo "$to" | cut -d' ' -f1)
band=$(awk -v f="$ft" '$1 >= f && $1 < f + 200 && $2 == "marquee" && $3 == "word"' "$t" | cut -d' ' -f4- | tr '\n' ' ')
echo "$band" | grep -q '" wind"' && echo "$band" | grep -q '" two seven' || fail "the takeoff clearance is not on the caption band: $band"
echo "sequencing: number 1 aircraft $a1, number 2 aircraft $a2 behind $ahead, aircraft $d held short at frame $fh" \
  "and cleared at $ft${pah:+, position and hold at frame $pah}: ok"
