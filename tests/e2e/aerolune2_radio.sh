#!/usr/bin/env bash
# aerolune2's radio on the demo data, heard through the sound capture: a call
# spoken by the demo voice pack through the voice library, logged; the same
# call in silence under "nosound" (still logged) and "nosound noai".
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/gensnds.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
measure() { "$QM_BIN/mksnd" measure "$out/$1.wav" "$2" "$3"; }
silent() {  # no capture at all, or nothing but silence in it
  [ ! -f "$out/$1.wav" ] && return 0
  [ "$(measure "$1" 0 3000 | awk '{print $2 + $3}')" = 0 ]
}

# At the unicom field the request key (Space, frame 28) shows the pilot's
# general call in the reply menu and Enter (frame 30) sends it: the pilot
# says its call sign on the unicom frequency through the voice library and
# the demo voice pack (spoken by espeak-ng): the capture is quiet before the
# keys, holds speech in the voice band from about 990 ms for about a second,
# and is quiet again after it; the radio log ("vlog") holds the transmission.
[ -f vp01.res ] || fail "radio: vp01.res is missing from the demo data (scripts/setup installs espeak-ng)"
rm fixlpres.res
printf '28 key down 39\n29 key up 39\n30 key down 1c\n31 key up 1c\n' > "$out/radio.keys"
set +e
PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/radio.keys" PLATFORM_FRAME_LIMIT=220 \
  PLATFORM_SOUND_CAPTURE="$out/radio.wav" PLATFORM_TRACE="$out/radio.trace" \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 airport=demb vlog=radio.vlog \
  >"$out/radio.out" 2>"$out/radio.err"
rc=$?
set -e
[ $rc = 0 ] || fail "radio: exit $rc: $(tail -3 "$out/radio.err")"
quiet=$(measure radio 100 950 | awk '{print $2}')
[ "$quiet" -lt 100 ] || fail "radio: heard before the call (rms $quiet)"
loud=0
for ms in $(seq 1000 250 1750); do
  read -r _ left _ _ hz _ < <(measure radio "$ms" $((ms + 250)))
  echo "radio at $ms ms: rms $left, $hz Hz"
  awk -v l="$left" -v h="$hz" 'BEGIN { exit !(l > 400 && h > 100 && h < 3400) }' && loud=$((loud + 1))
done
[ "$loud" -ge 3 ] || fail "radio: speech heard in only $loud of 4 windows"
after=$(measure radio 3500 7000 | awk '{print $2}')
[ "$after" -lt 100 ] || fail "radio: still heard after the call (rms $after)"
grep -q '^\*\*\* New Radio Transmission' radio.vlog || fail "radio: the transmission is not logged"
grep -q '^1008 6001' radio.vlog || fail "radio: the log lacks the call sign: $(cat radio.vlog)"
# The demo pack holds every group the voice library and the aircraft load.
if grep -q 'sound group\|WAVE' "$out/radio.err"; then fail "radio: $(grep 'sound group\|WAVE' "$out/radio.err")"; fi
# The caption band (on by the option table's default: the configuration has
# no "opt_close_caption") shows the call once: the call sign joins the band,
# and no separator follows, for no second message comes.
band=$(grep ' marquee word ' "$out/radio.trace" | cut -d' ' -f4- | tr '\n' ' ')
echo "caption band: $band"
echo "$band" | grep -q 'Demo one two' || fail "radio: the call is not on the caption band: $band"
! grep -q ' marquee word " \*\*\* "' "$out/radio.trace" ||
  fail "radio: $(grep -c ' marquee word " \*\*\* "' "$out/radio.trace") separators after one call: $(echo "$band" | cut -c1-300)"
# With "nosound" the call passes in silence, still logged; with "nosound noai"
# there is no manager and nothing is called.
rm -f radio.vlog
for run in "nosound +nosound" "noai +nosound +noai"; do
  set -- $run
  name=radio_$1
  shift
  set +e
  PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/radio.keys" PLATFORM_FRAME_LIMIT=220 \
    PLATFORM_SOUND_CAPTURE="$out/$name.wav" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 airport=demb vlog=radio.vlog "$@" \
    >"$out/$name.out" 2>"$out/$name.err"
  rc=$?
  set -e
  [ $rc = 0 ] || fail "$name: exit $rc: $(tail -3 "$out/$name.err")"
  silent "$name" || fail "$name: $(measure "$name" 0 7000)"
done
# The pilot's call only (its call sign): an ATIS broadcast may fall within the
# run too, its delay drawn from a seed of the clock.
grep -c '^1008 6001 ' radio.vlog | grep -qx 1 || fail "radio: the silent call is not logged once: $(cat radio.vlog)"

# Bad input: beside the demo pack, a second pack "vp02.res" whose voice 2 has
# a recording that is no sound (its first recording's header overwritten).
# The message names the file and the resource, voice 2 is left out, nothing
# is said of the first pack's voices, and the pilot's call is heard as before.
bad="$out/badpack"
cp -r "$QM_DEMO" "$bad"
printf '%s\n' 'group 15001' 'dictionary 2950' 'texts 2951' 'voice 2 en 50 21000 selectable name Kim' \
  'tone 5039 550 200' 'tone 5040 660 200' >"$bad/vp02.txt"
(
  cd "$bad"
  "$QM_BIN/mkvoice" build vp02.txt vp02.res || exit 1
  at=$(grep -obUa RIFF vp02.res | sed -n 1p | cut -d: -f1)
  [ -n "$at" ] || exit 1
  printf 'JUNK' | dd of=vp02.res bs=1 seek="$at" conv=notrunc status=none
  PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/radio.keys" PLATFORM_FRAME_LIMIT=220 \
    PLATFORM_SOUND_CAPTURE="$out/badpack.wav" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 airport=demb \
    >"$out/badpack.out" 2>"$out/badpack.err"
) || fail "badpack: exit $?: $(tail -3 "$out/badpack.err" 2>/dev/null)"
grep -q '^vp02.res: resource 21000 of voice 2 is not a WAVE sound: voice 2 is left out$' "$out/badpack.err" ||
  fail "badpack: no message naming vp02.res and resource 21000: $(grep -v stand-in "$out/badpack.err")"
[ "$(grep -c 'left out' "$out/badpack.err")" = 1 ] || fail "badpack: $(grep 'left out' "$out/badpack.err")"
loud=0
for ms in $(seq 1000 250 1750); do
  read -r _ left _ _ hz _ < <(measure badpack "$ms" $((ms + 250)))
  awk -v l="$left" -v h="$hz" 'BEGIN { exit !(l > 400 && h > 100 && h < 3400) }' && loud=$((loud + 1))
done
[ "$loud" -ge 3 ] || fail "badpack: the call heard in only $loud of 4 windows"

# radioplay plays the demo radio log through the sound manager, the radio
# voice and the voice library: play, replay (the same again), play (the
# second transmission). Each fragment lies where the lengths and pauses put
# it: a fragment after a pause starts within a 33 ms tick of its place,
# every fragment is heard, and between transmissions there is silence.
PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_CAPTURE="$out/radioplay.wav" \
  "$QM_BIN/radioplay" demo.vlog play replay play >"$out/radioplay.out" 2>"$out/radioplay.err" \
  || fail "radioplay: exit $?: $(tail -3 "$out/radioplay.err")"
cat "$out/radioplay.out"
[ "$(grep -c '^transmission' "$out/radioplay.out")" = 3 ] || fail "radioplay: not three transmissions"
[ -z "$(grep '^transmission' "$out/radioplay.out" | grep -v 'voice 11 volume -100')" ] || fail "radioplay: not the tower's voice at -100"
# The fragments of each transmission, clicks left out.
words() { awk -v n="$1" '/^transmission/ { t = $2 } /^item/ && t == n && ($2 < 9140 || $2 > 9146) { printf "%s ", $2 }' "$out/radioplay.out"; }
[ -n "$(words 1)" ] && [ "$(words 2)" = "$(words 1)" ] || fail "radioplay: the replay is not the first again: $(words 1) / $(words 2)"
[ -n "$(words 3)" ] && [ "$(words 3)" != "$(words 1)" ] || fail "radioplay: play did not move on: $(words 3)"
checked=0
while read -r at start length pause after; do
  t=$((at + start))
  read -r _ rms _ _ _ _ < <(measure radioplay $((t + 5)) $((t + length - 5)))
  [ "$rms" -gt 0 ] || fail "radioplay: nothing heard of the fragment at $t ms"
  if [ "$after" -ge 40 ]; then  # silence before it: its start is seen
    early=$((after - 10 < 60 ? after - 10 : 60))
    from=$((t > early ? t - early : 0))
    read -r _ _ _ _ _ _ onset < <(measure radioplay $from $((t + 60)))
    [ "$onset" -ge $((t - 33)) ] && [ "$onset" -le $((t + 33)) ] || fail "radioplay: fragment at $t ms starts at $onset"
    checked=$((checked + 1))
  fi
done < <(awk '/^transmission/ { last = end ? $4 - end : 1000; at = $4 }
              /^item/ { print at, $4, $6, $8, last; last = $8; end = at + $4 + $6 }' "$out/radioplay.out")
[ "$checked" -ge 5 ] || fail "radioplay: only $checked fragment starts checked"
gap=$(awk '/^transmission/ { if (end) print end + 5, $4 - 5; at = $4 } /^item/ { end = at + $4 + $6 }' "$out/radioplay.out" | sed -n 1p)
[ "$(measure radioplay $gap | awk '{print $2}')" = 0 ] || fail "radioplay: not silent between transmissions ($gap)"
# Bad input: a log that is not there, a command it does not know.
set +e
"$QM_BIN/radioplay" missing.vlog >/dev/null 2>"$out/radioplay_missing.err"; rc=$?
set -e
[ $rc = 1 ] && grep -q 'cannot read the radio log missing.vlog' "$out/radioplay_missing.err" || fail "radioplay: missing log: $rc"
set +e
"$QM_BIN/radioplay" demo.vlog fly >/dev/null 2>"$out/radioplay_usage.err"; rc=$?
set -e
[ $rc = 2 ] && grep -q 'unknown command "fly"' "$out/radioplay_usage.err" || fail "radioplay: bad command: $rc"
echo "all radio checks passed"
