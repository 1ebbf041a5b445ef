#!/usr/bin/env bash
# aerolune2's airports: the trace lists both demo fields (frequencies, runway
# ends, taxi graphs), the beacons and the airspace rules; the wind picks the
# active runways; the radios tune to the field's frequencies and beacons; a
# tower's field is lit at night and a unicom's is not; runway and approach
# starts put the aircraft on 27 or on its final with the localiser centred
# and the outer marker flashing; damaged airport files and a bad runway start
# are reported by file (or variable), fault and record, and the flight runs.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
region=regions/sanfran
[ -f "$QM_DEMO/$region/beacons.fld" ] || { echo "demo beacons missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
field() { sed -n "s/.* $1=\([-0-9.]*\).*/\1/p"; }
run() {  # run <name> <frames> [prepare] [switches...]: a fresh copy of the demo, trace <name>.trace
  local name=$1 frames=$2 prepare=${3:-} rc
  shift 3 || shift $#
  rm -rf "$out/$name.d" && cp -r "$QM_DEMO" "$out/$name.d"
  [ -f "$out/$name.keys" ] || printf '' > "$out/$name.keys"
  set +e
  (cd "$out/$name.d" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && eval "$prepare" &&
   PLATFORM_TRACE="$out/$name.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" \
   PLATFORM_FRAME_LIMIT=$frames PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES=60 \
   "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5 "$@" \
     >"$out/$name.out" 2>"$out/$name.err")
  rc=$?
  set -e
  rm -rf "$out/$name.d"
  [ $rc = 0 ] || fail "$name: exit $rc: $(tail -3 "$out/$name.err")"
  grep -q ' fm ' "$out/$name.trace" || fail "$name: the flight did not run"
}
has() {  # has <name> <text>: the trace holds the line
  grep -qF -- "$2" "$out/$1.trace" || fail "$1: no '$2' in the trace: $(grep ' airport ' "$out/$1.trace" | head -20)"
}
said() {  # said <name> <text>: stderr holds it
  grep -qF -- "$2" "$out/$1.err" || fail "$1: '$2' not on stderr: $(grep -v stand-in "$out/$1.err" | head -5)"
}
active() { grep " airport $2 start " "$out/$1.trace" | sed -n 's/.* active \([^ ]*\) .*/\1/p'; }

# 1. Calm, clear day: the listing, and the active ends.
SIM_WORLD_CONDITIONS=2,0,0,0,0,0,0,0,0 run calm 40
# DEMA a towered field, DEMB a unicom one (ordinary kinds); DEMC the seaplane
# base, of kind 3, without radios.
has calm 'airport dema name "Demo Alpha" kind 4 ground 121.90 tower 118.70 atis 127.25 radar 124.35'
has calm 'airport demb name "Demo Bravo" kind 1 ground 122.70 tower 122.70 atis 122.70 radar 0.00'
has calm 'airport demc name "Demo Charlie Seaplane Base" kind 3 ground 0.00 tower 0.00 atis 0.00 radar 0.00'
has calm 'airport demc taxi nodes 1 edges 0 spots 1'
# DEMD, a unicom field east beyond DEMA's class C.
has calm 'airport demd name "Demo Delta" kind 1 ground 122.80 tower 122.80 atis 122.80 radar 0.00'
has calm 'airport demd taxi nodes 7 edges 7 spots 2'
has calm 'airport dema runway 27 heading 270.0 length 1300.0 width 58.0 ils 110.30 pattern left'
has calm 'airport dema runway 09 heading 90.0 length 1300.0 width 58.0 ils 0.00 pattern left'
has calm 'airport dema runway 07 heading 70.0 length 500.0'
has calm 'airport demb runway 31 heading 310.0 length 800.0 width 22.9 ils 0.00 pattern right'
has calm 'airport dema taxi nodes 13 edges 13 spots 3'
has calm 'airport demb taxi nodes 7 edges 7 spots 2'
has calm 'airport beacon band 0 freq 114.10 at 8042.0 8272.0 22.0'
has calm 'airport beacon band 3 freq 110.30 at 8192.0 8542.0 22.0'
for r in '1 dema D 1' '2 demb E 1' '3 dema C 1' '4 demd E 1'; do has calm "airport rule $r"; done
[ "$(active calm dema)" = 27,25 ] || fail "calm: DEMA's active ends $(active calm dema)"
[ "$(active calm demb)" = 31 ] || fail "calm: DEMB's active ends $(active calm demb)"
# 10 kt from the east: DEMA keeps its ILS end (light wind), DEMB turns to 13;
# 20 kt: DEMA on the wind alone.
SIM_WORLD_CONDITIONS=2,0,0,0,10,0,0,0,0 run light 10
[ "$(active light dema),$(active light demb)" = 27,25,13 ] || fail "10 kt: $(active light dema) $(active light demb)"
SIM_WORLD_CONDITIONS=2,0,0,0,20,0,0,0,0 run strong 10
[ "$(active strong dema),$(active strong demb)" = 09,07,13 ] || fail "20 kt: $(active strong dema) $(active strong demb)"
# By day neither field's lights are made.
! grep -q ' light rows ' "$out/calm.trace" || fail "calm: light rows made by day"

# 2. Parked at DEMA the radios take its ground, ILS and VOR; at DEMB its
# unicom. Both are ordinary fields: the parked start (kind 0) sets the brake.
grep -m1 ' nav ' "$out/calm.trace" | grep -q 'com 121.90 nav 110.30 vor 114.10 ' \
  || fail "DEMA's radios: $(grep -m1 ' nav ' "$out/calm.trace")"
grep -q 'player aircraft [0-9]* (model 27) at 8192.0 8192.0 22.8, start kind 0' "$out/calm.err" \
  || fail "not on DEMA's parking spot: $(grep 'player aircraft' "$out/calm.err")"
# (the brake let go at frame 6: its reminder would light the night view)
printf '6 key down 30\n7 key up 30\n' | tee "$out/bravo.keys" > "$out/night.keys"
SIM_WORLD_CONDITIONS=5,0,0,0,0,0,0,0,0 run bravo 62 '' airport=demb
grep -m1 ' nav ' "$out/bravo.trace" | grep -q 'com 122.70 ' || fail "DEMB's radio: $(grep -m1 ' nav ' "$out/bravo.trace")"
grep -q 'player aircraft [0-9]* (model 27) at 16114.8 11100.1 20.8, start kind 0' "$out/bravo.err" \
  || fail "not on DEMB's parking spot: $(grep 'player aircraft' "$out/bravo.err")"
# Parked facing the way out: along taxiway A to J (16153.4, 11146.0), north-east.
grep -m1 ' cam ' "$out/bravo.trace" | grep -q ' forward 0.64[0-9]* 0.76[0-9]* ' \
  || fail "DEMB's parked start does not face along taxiway A: $(grep -m1 ' cam ' "$out/bravo.trace")"
# At night DEMA's tower lights its field, calm: all but 09's approach, strobe
# and flasher rows; DEMB's unicom field stays dark until the pilot clicks.
SIM_WORLD_CONDITIONS=5,0,0,0,0,0,0,0,0 run night 62
has night 'airport dema light rows 14 of 18 level 1.00'
has night 'airport dema light row 7 type 9 left out: runway 09 inactive'
has bravo 'airport demb light rows 3 of 3 level 0.00'
lit() { convert "$1" -crop 640x150+0+130 +repage -colorspace gray -threshold 50% -format '%[fx:round(mean*w*h)]' info:; }
convert "$out/night.frames/frame00060.bmp" -scale 160x120 "$out/night_160x120.png"
convert "$out/bravo.frames/frame00060.bmp" -scale 160x120 "$out/bravo_160x120.png"
[ "$(lit "$out/night.frames/frame00060.bmp")" -gt 20 ] || fail "night: DEMA's lights are not seen"
[ "$(lit "$out/bravo.frames/frame00060.bmp")" = 0 ] || fail "night: DEMB's field is lit"

# 3. On final to 27: 4828 m out on the centre line, 304.8 m above the
# threshold, heading west, the nose 7 degrees down; the localiser centred in
# the glide-path zone; the outer marker flashes 0.5 s on, 0.5 s off, until
# 500 m past it.
SIM_START=3,27 run final 820
first=$(grep -m1 ' fm ' "$out/final.trace")
x=$(echo "$first" | field x); y=$(echo "$first" | field y); h=$(echo "$first" | field h)
pitch=$(echo "$first" | field pitch); hdg=$(echo "$first" | field hdg)
awk -v x="$x" -v y="$y" -v h="$h" -v p="$pitch" -v d="$hdg" 'BEGIN {
  exit !(x > 14420.032 - 8 && x < 14420.032 && y > 8541.9 && y < 8542.1 && h > 326.8 - 2 && h < 326.8 + 2 &&
         p < -5.5 && p > -7.5 && (d == -180 || d == 180)) }' || fail "final: first fm line $first"
awk '$2 == "nav" && $1 <= 300 { if ($10 != "yes" || ($12 < -0.001 || $12 > 0.001) || $16 != 1) bad = $0 }
     END { if (bad) { print bad; exit 1 } }' "$out/final.trace" || fail "final: the localiser"
# The lamp's phase: lit (above 0) and dark in turns of 15 frames of 33 ms.
phases=$(awk '$2 == "nav" && $1 <= 300 { print ($(NF-1) > 0) ? "L" : "d" }' "$out/final.trace" | uniq -c | awk 'NR > 1 && NR < 8 { print $1 }' | sort -u | tr '\n' ' ')
[ "$phases" = "15 " ] || [ "$phases" = "15 16 " ] || fail "final: the marker lamp's turns last $phases frames"
dark=$(awk '$2 == "nav" && $(NF-1) == "0.00" && $NF == "0.00" { print $1; exit }' "$out/final.trace")
at=$(grep " fm " "$out/final.trace" | awk -v f="$dark" '$1 == f' | field x)
awk -v x="$at" 'BEGIN { exit !(x > 13582 && x < 13602) }' || fail "final: the marker went dark at x $at (frame $dark)"

# On 27: 6.096 m down from its threshold, heading west; the brake's take-off
# script lifts off. The four-field start keeps its point.
{
  echo "30 key down 12"; echo "31 key up 12"; echo "200 key down 30"; echo "201 key up 30"
  for i in $(seq 0 39); do f=$((260 + i * 2)); echo "$f key down 4e"; echo "$((f + 1)) key up 4e"; done
  echo "1200 key down 50 ext"; echo "1290 key up 50 ext"
} > "$out/runway.keys"
SIM_START=1,27 run runway 1700
first=$(grep -m1 ' fm ' "$out/runway.trace")
[ "$(echo "$first" | field x)" = 9585.90 ] && [ "$(echo "$first" | field y)" = 8542.00 ] || fail "runway: $first"
grep -q 'start kind 1' "$out/runway.err" || fail "runway: not a runway start"
grep -q ' fm .*contact=0 cand=0' "$out/runway.trace" || fail "runway: no lift-off"
SIM_START=1,8192,8192,0 run point 10
grep -q 'player aircraft [0-9]* (model 27) at 8192.0 8192.0 22.8, start kind 1' "$out/point.err" \
  || fail "point: $(grep 'player aircraft' "$out/point.err")"

# 5. Damaged files: each is named with its fault and record, its data is left
# out, and the flight runs.
SIM_START=1,45X run badstart 10
said badstart 'SIM_START "1,45X": "45X" is not a runway designator; ignored'
# The ILS block (the fourth) claims 7 records where the file holds 1.
run badbeacons 10 "printf '\\007' | dd of=$region/beacons.fld bs=1 seek=88 conv=notrunc status=none"
said badbeacons 'beacons.fld" is unreadable: block 4: claims 7 records, the file holds 1; the region has no beacons'
grep -m1 ' nav ' "$out/badbeacons.trace" | grep -q 'vor 115.80 ' || fail "badbeacons: a VOR was found"
# DEMA's last edge (11) leads to node 99 of its 12.
graph=$region/airports/dema/taxigrph.fld
run badgraph 10 "printf 'c\\000\\000\\000' | dd of=$graph bs=1 seek=\$((\$(stat -c %s $graph) - 6)) conv=notrunc status=none"
said badgraph 'taxigrph.fld" is unreadable: edge 12: to node 99 of 13; the airport has no taxi graph'
has badgraph 'airport dema taxi none'
has badgraph 'airport demb taxi nodes 7 edges 7 spots 2'
# A stray word in DEMB's rule: that rule is left out, the others kept.
run badrule 10 "sed -i '/demb/s/within \\[3 n\\]/within [3 n] \\& wiggle [3]/' $region/airspace.txt"
said badrule 'airspace.txt" line 6: "wiggle" is not a condition; the rule is left out'
has badrule 'airport rule 2 dema C 1'
echo ok
