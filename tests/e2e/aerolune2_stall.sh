#!/usr/bin/env bash
# aerolune2 takes the demo aircraft off, climbs, closes the throttle and holds
# the stick back until the wing stalls: the stall warning vane on the left
# inner wing switches the aircraft's horn (the sound set's part loop, a
# 2600 Hz tone) on as the wing nears its stall and off when it drops; the
# horn is heard in the capture only between the two.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
fail() { echo "FAIL: $*"; exit 1; }
# The take-off of aerolune2_fly; from frame 2400 keypad - thirty-six times,
# then the stick back (the down arrow) from 2500.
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
  echo "1200 key down 50 ext"
  echo "1290 key up 50 ext"
  for i in $(seq 0 35); do
    f=$((2400 + i * 2))
    echo "$f key down 4a"
    echo "$((f + 1)) key up 4a"
  done
  echo "2500 key down 50 ext"
  echo "2900 key up 50 ext"
} > "$out/stall.keys"
set +e
PLATFORM_TRACE="$out/stall.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/stall.keys" \
  PLATFORM_FRAME_LIMIT=2850 PLATFORM_SOUND_CAPTURE="$out/stall.wav" \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 random=5 >"$out/stall.out" 2>"$out/stall.err"
rc=$?
set -e
[ $rc = 0 ] || fail "exit $rc: $(tail -3 "$out/stall.err")"
t="$out/stall.trace"
# By the state each frame ends with: the flight's sub-steps may switch it
# within a frame as the wing first nears its stall.
ends=$(awk '$2 == "fmsound" && $3 == 4 { last[$1] = $4 } END { for (f in last) print f, last[f] }' "$t" | sort -n)
on=$(echo "$ends" | awk '$2 == "1.000" { print $1; exit }')
off=$(echo "$ends" | awk -v on="$on" '$1 > on && $2 == "0.000" { print $1; exit }')
[ -n "$on" ] && [ -n "$off" ] && [ "$on" -gt 2500 ] && [ "$off" -gt "$on" ] || fail "the warning: on at $on, off at $off"
# One warning: the state each frame ends with comes on once and goes off
# once, save a flicker as the wing drops at the break (within a second of
# its end, over by the frame's end).
edges=$(awk '$2 == "fmsound" && $3 == 4 { last[$1] = $4 } END { for (f in last) print f, last[f] }' "$t" | sort -n |
  awk -v off="$off" 'BEGIN { s = "0.000" } $2 != s { s = $2; if ($1 > off + 30 || $1 < off) n++; else late++ } END { print n + 0, late + 0, s }')
read -r n late final <<< "$edges"
[ "$n" = 1 ] && [ "$final" = 0.000 ] || fail "the warning switched more than once: $(grep ' fmsound 4 ' "$t" | head)"
# Airborne and slow when it sounds.
kt=$(awk -v f="$on" '$1 == f && $2 == "fm"' "$t" | sed -n 's/.* kt=\([0-9.]*\).*/\1/p')
grep -q "^$on fm .*contact=0 " "$t" || fail "the warning on the ground"
awk -v k="$kt" 'BEGIN { exit !(k < 50) }' || fail "the warning at $kt knots"
# The horn, heard from its frame to its end only (33 ms frames, game time = capture time).
tone() { "$QM_BIN/mksnd" tone "$out/stall.wav" 2600 "$1" "$2"; }
a=$((on * 33 + 500)); b=$((off * 33 - 500))
during=$(tone "$a" "$b")
before=$(tone $((on * 33 - 4000)) $((on * 33 - 500)))
after=$(tone $((off * 33 + 1000)) $((off * 33 + 2000)))
echo "horn: before $before, during $during, after $after"
[ "$during" -gt 300 ] && [ "$before" -lt 30 ] && [ "$after" -lt 30 ] || fail "the horn: before $before, during $during, after $after"
echo "aerolune2 stall: ok"
