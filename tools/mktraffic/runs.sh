#!/usr/bin/env bash
# mktraffic's round trip and refusals: the demo models build, dump and build
# again to the same bytes; a bad description or a damaged file is named with
# its fault and nothing is written.
set -euo pipefail
tool=$1 demo=$2 testdata=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$tool" build "$demo" "$work/a.dat"
[ "$(stat -c %s "$work/a.dat")" = 2129 ] || fail "aimodel.dat is not 2129 bytes"
"$tool" dump "$work/a.dat" "$work/a.txt"
grep -q "^  phase 7 speed 75 power 100 turn 1 flag 0 pitch 5$" "$work/a.txt" || fail "dump lacks the trainer's climb"
grep -q "^  max_power 3000$" "$work/a.txt" || fail "dump lacks the jet's power"
"$tool" build "$work/a.txt" "$work/b.dat"
cmp "$work/a.dat" "$work/b.dat" || fail "the dump does not build the same bytes"

# Odd bits survive the round trip: a spare field, a negative pitch, a NaN.
printf 'model 27\n  jetwash 0x7fc00001 force_lb -0.0\n  phase 11 speed 1023 power 127 turn 3 flag 1 pitch -32 spare 63\nend\nextra 9\n' > "$work/odd.txt"
"$tool" build "$work/odd.txt" "$work/odd.dat"
"$tool" dump "$work/odd.dat" "$work/odd2.txt"
"$tool" build "$work/odd2.txt" "$work/odd2.dat"
cmp "$work/odd.dat" "$work/odd2.dat" || fail "odd bits do not survive the round trip"

if "$tool" build "$testdata/bad.txt" "$work/bad.dat" 2> "$work/err"; then fail "bad.txt was accepted"; fi
grep -q "bad.txt:4: speed \"1024\" is not a whole number from 0 to 1023" "$work/err" || fail "$(cat "$work/err")"
[ ! -e "$work/bad.dat" ] || fail "a refused description wrote a file"

head -c 2000 "$work/a.dat" > "$work/short.dat"
if "$tool" dump "$work/short.dat" 2> "$work/err"; then fail "a short file was dumped"; fi
grep -q "short.dat: 2000 bytes, a model file has 2129" "$work/err" || fail "$(cat "$work/err")"
echo "mktraffic: round trip and refusals hold"

# The route plan: the demo's builds, dumps and builds again to the same bytes;
# a point in metres before the region line is refused by line, writing nothing;
# a plan file the reader would stop in is named by line.
plan=$(dirname "$demo")/plan.txt
"$tool" plan "$plan" "$work/aiplan.txt"
grep -q "^POINT HILLS = (37:[0-9:.]*,-122:[0-9:.]*)$" "$work/aiplan.txt" || fail "aiplan.txt lacks HILLS: $(cat "$work/aiplan.txt")"
grep -q "^LEG DEMA-HILLS 1500 2500 1500 0 4500$" "$work/aiplan.txt" || fail "aiplan.txt lacks the leg"
"$tool" dumpplan "$work/aiplan.txt" "$work/plan2.txt"
"$tool" plan "$work/plan2.txt" "$work/aiplan2.txt"
cmp "$work/aiplan.txt" "$work/aiplan2.txt" || fail "the plan's dump does not build the same bytes"
printf 'point HILLS metres 1 2\n' > "$work/badplan.txt"
if "$tool" plan "$work/badplan.txt" "$work/badplan.out" 2> "$work/err"; then fail "badplan.txt was accepted"; fi
grep -q "badplan.txt:1: a point in metres needs the \"region\" line first" "$work/err" || fail "$(cat "$work/err")"
[ ! -e "$work/badplan.out" ] || fail "a refused plan wrote a file"
printf 'POINT A = (1:0:0,2:0:0)\nLEG A-B 1 2 3 4\n' > "$work/damaged.txt"
if "$tool" dumpplan "$work/damaged.txt" 2> "$work/err"; then fail "a damaged plan was dumped"; fi
grep -q "damaged.txt line 2: not a POINT or LEG line" "$work/err" || fail "$(cat "$work/err")"
echo "mktraffic: the plan's round trip and refusals hold"

# The density: the demo's builds, dumps and builds again to the same bytes; a
# reference to a node not described before it is refused by line, writing
# neither file; a damaged tree is named by line.
density=$(dirname "$demo")/density.txt
"$tool" density "$density" "$work/d.dat" "$work/d.nam"
grep -q "^gate [0-9]*$" "$work/d.nam" || fail "fltdnsty.nam lacks gate"
"$tool" dumpdensity "$work/d.dat" "$work/d.nam" "$work/density2.txt"
"$tool" density "$work/density2.txt" "$work/d2.dat" "$work/d2.nam"
cmp "$work/d.dat" "$work/d2.dat" && cmp "$work/d.nam" "$work/d2.nam" || fail "the density's dump does not build the same bytes"
printf 'node a\n  ref b\nend\nnode b\nend\n' > "$work/baddensity.txt"
if "$tool" density "$work/baddensity.txt" "$work/bd.dat" "$work/bd.nam" 2> "$work/err"; then fail "baddensity.txt was accepted"; fi
grep -q "baddensity.txt:2: node a refers to b, which is not a node described before it" "$work/err" || fail "$(cat "$work/err")"
[ ! -e "$work/bd.dat" ] && [ ! -e "$work/bd.nam" ] || fail "a refused density wrote a file"
printf '0 1 7 0\n' > "$work/damaged.dat"
if "$tool" dumpdensity "$work/damaged.dat" "$work/d.nam" 2> "$work/err"; then fail "a damaged density was dumped"; fi
grep -q "damaged.dat line 1: value 2 is no child" "$work/err" || fail "$(cat "$work/err")"
echo "mktraffic: the density's round trip and refusals hold"
