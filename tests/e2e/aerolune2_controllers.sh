#!/usr/bin/env bash
# DEMA's controllers on the demo data, headless: Alt+F twice tunes the ATIS,
# whose broadcast (letter, report time, wind from 270, clear sky, runway 27)
# is in the capture and on the caption band and starts again 1.8 s after it
# is heard, same letter; with "noai" there is none. A tower frequency outside
# the band is reported naming the airport's file and the key: no tower on the
# air, the ground and the ATIS still there. Parked on the ground's frequency,
# the ready call is sent for the ATIS first, read back; after the ATIS the
# call says "with information" and the ground gives the taxi route to 27 by
# its taxiways; left unanswered, it calls twice, repeats, then tells all. An
# airport name key that is no fragment id is reported and the controllers are
# spoken by their labels.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/vp01.res" ] || { echo "demo voice pack missing in $QM_DEMO"; exit 1; }
region=regions/sanfran
fail() { echo "FAIL: $*"; exit 1; }
fly() {  # fly <name> <frames> <keys> [prepare] [switches...]: a fresh copy of the demo
  local name=$1 frames=$2 keys=$3 prepare=${4:-} rc
  shift 4 || shift $#
  printf '%b' "$keys" >"$out/$name.keys"
  rm -rf "$out/$name.d" && cp -r "$QM_DEMO" "$out/$name.d"
  set +e
  (cd "$out/$name.d" && eval "$prepare" &&
   SIM_WORLD_CONDITIONS=2,0,0,0,10,4,0,0,0 PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" \
   PLATFORM_FRAME_LIMIT=$frames PLATFORM_SOUND_CAPTURE="$out/$name.wav" PLATFORM_TRACE="$out/$name.trace" \
   "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 airport=dema random=5 ai_init_time=0 \
     opt_close_caption=1 "$@" >"$out/$name.out" 2>"$out/$name.err")
  rc=$?
  set -e
  rm -rf "$out/$name.d"
  [ $rc = 0 ] || fail "$name: exit $rc: $(tail -3 "$out/$name.err")"
  grep -q ' radio shutdown live=0 ' "$out/$name.trace" || fail "$name: transmissions left"
}
altf='30 key down 38\n31 key down 21\n32 key up 21\n33 key up 38\n60 key down 38\n61 key down 21\n62 key up 21\n63 key up 38\n'

# 1. The ATIS within 120 s plus its length (4800 frames of 33 ms).
fly atis 4800 "$altf"
khz=$(grep ' radio tune ' "$out/atis.trace" | sed 's/.*kHz=\([0-9]*\).*/\1/' | tr '\n' ' ')
[ "$khz" = "121900 118700 127250 " ] || fail "atis: tuned $khz"
plays=$(grep ' radio play kHz=127250 ' "$out/atis.trace" || true)
[ -n "$plays" ] || fail "atis: no broadcast: $(grep ' atc ' "$out/atis.trace" | head)"
first=$(echo "$plays" | head -1)
ids=$(echo "$first" | sed 's/.*tokens=//' | tr ',' '\n' | cut -d: -f1 | tr '\n' ' ')
[ "$ids" = "1008 13 1010 203 1017 233 1007 11 1015 222 1005 176 34 197 1016 67 1016 5 110 1014 141 1010 " ] ||
  fail "atis: tokens $ids"
tokens=$(echo "$first" | sed 's/.*tokens=//')
echo "$tokens" | grep -q ',233,1007:270,11,1015:[0-9]*,' || fail "atis: wind not from 270: $tokens"
minutes=$(echo "$tokens" | sed 's/.*,1017:\([0-9]*\),.*/\1/')
[ $((minutes % 60)) = 0 ] || fail "atis: report time $minutes min is not a whole hour"
letter=$(echo "$tokens" | sed 's/.*,13,1010:\([0-9]*\),.*/\1/')
echo "$tokens" | grep -q ",141,1010:$letter\$" || fail "atis: the closing letter differs: $tokens"
# Spoken by the ATIS's voice: speech in the capture from the play frame on.
at=$(echo "$first" | cut -d' ' -f1)
ms=$((at * 33 + 300))
read -r _ left _ _ hz _ < <("$QM_BIN/mksnd" measure "$out/atis.wav" "$ms" $((ms + 1000)))
awk -v l="$left" 'BEGIN { exit !(l > 400) }' || fail "atis: not heard at $ms ms (rms $left)"
grep ' marquee word ' "$out/atis.trace" | grep -q 'Demo Alpha' || fail "atis: not on the caption band"
# The next starts 1.8 s (55 frames) after it is heard, with the same letter.
heard=$(grep ' radio heard kHz=127250 ' "$out/atis.trace" | head -1 | cut -d' ' -f1)
second=$(echo "$plays" | sed -n 2p)
[ -n "$second" ] || fail "atis: no second broadcast"
gap=$(($(echo "$second" | cut -d' ' -f1) - heard))
[ "$gap" -ge 54 ] && [ "$gap" -le 56 ] || fail "atis: the next one $gap frames after the first was heard"
echo "$second" | grep -q ",13,1010:$letter," || fail "atis: the letter changed: $second"

# 2. With "noai" the ATIS is silent.
fly noai 4800 "$altf" "" +noai
! grep -q ' radio play kHz=127250 ' "$out/noai.trace" || fail "noai: the ATIS broadcast"

# 3. Bad input: DEMA's tower on 1187 (a missing decimal point).
fly badtower 200 "$altf" "sed -i 's/^fbo_tower_frequency .*/fbo_tower_frequency 1187/' $region/airports/dema/fbo2.cfg"
grep 'fbo_tower_frequency' "$out/badtower.err" | grep 'fbo.cfg' | grep -q '"1187" is not a frequency' ||
  fail "badtower: no message naming the file and the key: $(grep -v stand-in "$out/badtower.err" | head -5)"
[ "$(grep -c 'fbo_tower_frequency' "$out/badtower.err")" = 1 ] || fail "badtower: reported more than once"
grep -q ' atc controller [0-9]* activate kind=1 freq=0.000' "$out/badtower.trace" || fail "badtower: the tower is on the air"
grep -q ' radio tune kHz=121900 controller=[1-9]' "$out/badtower.trace" || fail "badtower: no ground"
grep -q ' radio tune kHz=127250 controller=[1-9]' "$out/badtower.trace" || fail "badtower: no ATIS: $(grep ' tune ' "$out/badtower.trace")"
# 4. Parked at DEMA on the ground's 121.90: Space, Enter (the ready call) and
# the ground sends for the ATIS on 127.25 (5090 steps of 25 kHz); Space,
# Enter read it back. Alt+F twice to the ATIS, whose broadcast the pilot hears
# (heard at frame 3512 with random=5), Alt+F back to the ground: the call ends
# "with information" and the ground gives runway 27 and the taxiways A, B, C
# to it; unanswered, it calls again twice, repeats, then tells all.
altfat() { printf '%d key down 38\n%d key down 21\n%d key up 21\n%d key up 38\n' "$1" $(($1 + 1)) $(($1 + 2)) $(($1 + 3)); }
call() { printf '%d key down 39\n%d key up 39\n%d key down 1c\n%d key up 1c\n' "$1" $(($1 + 1)) $(($1 + 30)) $(($1 + 31)); }
fly taxi 5600 "$(call 30)\n$(call 500)\n$(altfat 700)\n$(altfat 730)\n$(altfat 3560)\n$(call 3610)\n"
said() { grep " radio play kHz=121900 speaker=$1 " "$out/taxi.trace" | sed 's/.*tokens=//' || true; }
ground=$(grep -m1 ' radio tune kHz=121900 controller=' "$out/taxi.trace" | sed 's/.*controller=//')
pilot=$(grep -m1 ' radio pilot agent=' "$out/taxi.trace" | sed 's/.*agent=//')
ids() { tr ',' '\n' | cut -d: -f1 | tr '\n' ' '; }
first=$(said "$ground" | head -1)
[ "$first" = "1008:$pilot,125,138,1006:5090,28" ] || fail "taxi: the ground's first answer: $(said "$ground" | head -3)"
[ "$(said "$pilot" | sed -n 2p)" = "1008:$pilot,1006:5090" ] || fail "taxi: the read-back: $(said "$pilot")"
grep -q " radio heard kHz=127250 .*listener=-1 " "$out/taxi.trace" || fail "taxi: no ATIS heard"
letter=$(grep -m1 ' radio play kHz=127250 ' "$out/taxi.trace" | sed 's/.*,13,1010:\([0-9]*\),.*/\1/')
[ "$(said "$pilot" | sed -n 3p)" = "1008:$pilot,193,234" ] || fail "taxi: the call after the ATIS: $(said "$pilot" | sed -n 3p)"
grep -q " atc controller $ground ground taxi ready $pilot code=$letter\$" "$out/taxi.trace" ||
  fail "taxi: the ground did not hear information $letter: $(grep ' ground taxi ready ' "$out/taxi.trace")"
route=$(said "$ground" | sed -n 2p)
echo "$route" | grep -q "^1008:$pilot,188,1014,221,1010:65,1010:66,1010:67,98,1014$" || fail "taxi: the route: $route"
grep -q " atc controller $ground ground route $pilot to 27 " "$out/taxi.trace" ||
  fail "taxi: not routed to 27: $(grep ' ground route ' "$out/taxi.trace")"
rest=$(said "$ground" | sed -n '3,$p' | ids | tr -s ' ')
expect="1008 68 1008 68 $(echo "$route" | ids)145 16 1013 190 "
[ "$rest" = "$expect" ] || fail "taxi: unanswered: $rest (expected $expect)"
[ "$(said "$ground" | tail -1)" = "16,1013:$pilot,190" ] || fail "taxi: the call to all: $(said "$ground" | tail -1)"
# The ground's words are in the capture: speech from its first answer's frame.
at=$(grep -m1 " radio play kHz=121900 speaker=$ground " "$out/taxi.trace" | cut -d' ' -f1)
read -r _ left _ < <("$QM_BIN/mksnd" measure "$out/taxi.wav" $((at * 33 + 300)) $((at * 33 + 1300)))
awk -v l="$left" 'BEGIN { exit !(l > 400) }' || fail "taxi: the ground not heard at frame $at (rms $left)"

# 5. Bad input: DEMA's airport name "Dema" (no fragment id): reported once
# naming DEMA's "fbo.cfg" and the key; the ground still answers, spoken by its
# label alone (no "Demo Alpha" before "ground" in the pilot's call).
fly badname 300 "$(call 30)\n" "sed -i 's/^fbo_airport_name .*/fbo_airport_name Dema/' $region/airports/dema/fbo.cfg"
grep 'fbo_airport_name' "$out/badname.err" | grep 'fbo.cfg' | grep -q '"Dema" is not a fragment id' ||
  fail "badname: no message naming the file and the key: $(grep -v stand-in "$out/badname.err" | head -5)"
[ "$(grep -c 'fbo_airport_name' "$out/badname.err")" = 1 ] || fail "badname: reported more than once"
grep -q ' radio play kHz=121900 speaker=[1-9][0-9]* listener=[0-9]* .*tokens=1008:[0-9]*,125,138' "$out/badname.trace" ||
  fail "badname: the ground did not answer: $(grep ' radio play ' "$out/badname.trace" | head -3)"
band=$(grep ' marquee word ' "$out/badname.trace" | cut -d' ' -f4- | tr '\n' ' ')
echo "$band" | grep -qi 'ground' || fail "badname: the ground's label not spoken: $band"
! echo "$band" | grep -q 'Demo Alpha' || fail "badname: the airport's name still spoken: $band"
echo "controllers: ok"
