#!/usr/bin/env bash
# aerolune2's float plane: the beaver starts at the seaplane base on the lake
# north of the demo airfield (DEMC, of the kind whose parked start is a
# standing one: its parking spot is afloat, the parking brake off), floats
# there with its floats half under the surface, and runs up across the lake
# at full throttle. Drifting slowly it is heard in the water-run sound, which
# stops once it runs faster than 2 m/s; the trainer idling on land has none.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/plnpile/beaver.res" ] || { echo "demo float plane missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
fail() { echo "FAIL: $*"; exit 1; }
# F6 (close behind and below the wing) at frame 20, e (starter) at frame 30,
# F5 (outside) at frame 110, keypad + forty times from frame 260: full throttle.
{
  echo "20 key down 40"
  echo "21 key up 40"
  echo "30 key down 12"
  echo "31 key up 12"
  echo "110 key down 3f"
  echo "111 key up 3f"
  for i in $(seq 0 39); do
    f=$((260 + i * 2))
    echo "$f key down 4e"
    echo "$((f + 1)) key up 4e"
  done
} > "$out/run.keys"
run() {  # run <name> <frames> <dumps> [switches...]
  local name=$1 frames=$2 dumps=$3
  shift 3
  set +e
  PLATFORM_TRACE="$out/$name.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/${KEYS:-run}.keys" \
    PLATFORM_FRAME_LIMIT=$frames PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=$dumps \
    PLATFORM_SOUND_CAPTURE="$out/$name.wav" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly random=5 "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
}
run lake 800 100,200,700 plane=beaver airport=demc
t="$out/lake.trace"
grep -q 'player aircraft .* at 8442.0 10492.0 .*, start kind 4' "$out/lake.err" \
  || fail "start: $(grep 'player aircraft' "$out/lake.err")"
# 1. Afloat: from the second second on, the reference point rides 1.0 to
# 2.6 m above the lake (its surface at 12 m, the keels 1.8 m below the
# reference point; it bobs on the waves), level, in contact; the run-up from under a knot at full
# throttle to over 15 knots, straight ahead.
field() { sed -n "s/.* $1=\([-0-9.]*\).*/\1/p"; }
awk '$2 == "fm" && $1 >= 60 {
  for (i = 3; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
  if (v["h"] < 13.0 || v["h"] > 14.6 || v["pitch"] < -5 || v["pitch"] > 5 || v["roll"] < -3 || v["roll"] > 3 || v["contact"] != 1) { print; bad++ }
} END { exit bad > 0 }' "$t" > "$out/notafloat.txt" || fail "not afloat: $(head -2 "$out/notafloat.txt")"
at() { awk -v f="$1" '$1 == f && $2 == "fm"' "$t" | field "$2"; }
awk -v a="$(at 250 kt)" -v b="$(at 790 kt)" -v y="$(at 790 y)" 'BEGIN { exit !(a < 1 && b > 15 && y > 10491 && y < 10493) }' \
  || fail "run-up: $(at 250 kt) kt before the throttle, $(at 790 kt) kt at the end, y $(at 790 y)"
# Both floats are in the water from the start (their contact sounds made at
# the keels), and the water-run sound is told to play, then to stop once the
# run-up passes 2 m/s.
[ "$(grep -c '^1 fmsound contact 1 .* -1.858 start ' "$t")" = 2 ] || fail "floats' sounds: $(grep 'fmsound contact' "$t" | head -3)"
grep -q '^1 fmsound 7 1.000$' "$t" || fail "no water run at the start: $(grep 'fmsound 7' "$t")"
stop=$(awk '$2 == "fmsound" && $3 == 7 && $4 == "0.000" { print $1; exit }' "$t")
[ -n "$stop" ] && [ "$stop" -gt 300 ] && [ "$stop" -lt 500 ] || fail "water run stopped at '$stop'"
# 2. Heard: the water run's noise band about 2500 Hz while drifting, gone
# after the run-up and never there on land (the trainer idling at the field);
# it plays in the effects group at the options' default volumes (master 222,
# effects 206), a soft noise well above the silence around it.
# (the trainer's parking brake, set by its parked start, let go at frame 6)
{ echo "6 key down 30"; echo "7 key up 30"; cat "$out/run.keys"; } > "$out/land.keys"
KEYS=land run land 300 5 plane=demo1
band() { for hz in 2300 2500 2700; do "$QM_BIN/mksnd" tone "$1" $hz "$2" "$3"; done | sort -n | tail -1; }
drift=$(band "$out/lake.wav" 4000 8000)
fast=$(band "$out/lake.wav" $((stop * 33 + 2000)) $((stop * 33 + 6000)))
land=$(band "$out/land.wav" 4000 8000)
echo "water run: drifting $drift, running $fast, on land $land"
[ "$drift" -gt 5 ] && [ "$drift" -gt $((2 * fast)) ] && [ "$drift" -gt $((4 * land)) ] \
  || fail "water run: drifting $drift, running $fast, on land $land"
# 3. Seen: close behind, the floats stand in the lake; from outside the
# aircraft rides on its floats, their keels under the surface.
count() {  # count <frame> <crop> <r,g,b>: pixels of that colour
  convert "$1" -crop "$2" +repage -fill black +opaque "rgb($3)" -fill white -opaque "rgb($3)" \
    -format '%[fx:round(mean*w*h)]' info:
}
grey=153,153,156
f="$out/lake/frame00100.bmp"
convert "$f" "$out/behind.png"
[ "$(count "$f" 640x60+0+370 $grey)" -gt 5000 ] || fail "behind: no floats"
for n in 200 700; do
  convert "$out/lake/frame00$n.bmp" "$out/outside$n.png"
  [ "$(count "$out/lake/frame00$n.bmp" 640x480+0+0 $grey)" -gt 1500 ] || fail "outside $n: no floats"
done
echo "aerolune2 water: ok"
