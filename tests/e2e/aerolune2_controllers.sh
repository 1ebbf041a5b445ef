#!/usr/bin/env bash
# DEMA's controllers on the demo data, headless: Alt+F twice tunes the ATIS,
# whose broadcast (letter, report time, wind from 270, clear sky, runway 27)
# is in the capture and on the caption band and starts again 1.8 s after it
# is heard, same letter; with "noai" there is none. A tower frequency outside
# the band is reported naming the airport's file and the key: no tower on the
# air, the ground and the ATIS still there.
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
echo "controllers: ok"
