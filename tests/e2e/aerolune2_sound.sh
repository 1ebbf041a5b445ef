#!/usr/bin/env bash
# aerolune2's flight sounds on the demo data, heard through the sound capture:
# the flight-enter test sound ("snd_test": word 234 of the general sound table
# at -1500), the silent runs ("nosound", "nosound noai", a card that offers
# only a reduced format) and a damaged "gensnds.res".
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/gensnds.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
fly() {  # fly <name> <switches...>: 90 frames of 33 ms in a flight, captured
  local name=$1
  shift
  [ -f "$out/$name.keys" ] || printf '' > "$out/$name.keys"
  set +e
  PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_FRAME_LIMIT=90 \
    PLATFORM_SOUND_CAPTURE="$out/$name.wav" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly airport=demb "$@" \
    >"$out/$name.out" 2>"$out/$name.err"
  local rc=$?
  set -e
  [ $rc = 0 ] || fail "$name: exit $rc: $(tail -3 "$out/$name.err")"
}
measure() { "$QM_BIN/mksnd" measure "$out/$1.wav" "$2" "$3"; }
# The first sound of a capture, in ms, or -1.
onset() { measure "$1" 0 3000 | awk '{print $7}'; }
silent() {  # no capture at all, or nothing but silence in it
  [ ! -f "$out/$1.wav" ] && return 0
  [ "$(measure "$1" 0 3000 | awk '{print $2 + $3}')" = 0 ]
}

# 1. "snd_test": a 660 Hz tone of 400 ms (the demo's word 234, amplitude 0.6)
# at -1500: 0.6 x 10^(-15/20) x 32767 / sqrt(2) = 2474 rms, on both sides.
fly test +snd_test
start=$(onset test)
[ "$start" != -1 ] || fail "test: nothing heard"
read -r _ left right _ hz _ < <(measure test $((start + 1)) $((start + 351)))
echo "test: onset $start ms, rms $left $right, $hz Hz"
awk -v l="$left" -v r="$right" -v h="$hz" 'BEGIN { exit !(l > 2100 && l < 2850 && r > 2100 && r < 2850 && h > 627 && h < 693) }' \
  || fail "test: not the 660 Hz tone at -1500: rms $left $right, $hz Hz"
# It plays once: silence after it.
[ "$(measure test $((start + 600)) 2900 | awk '{print $2}')" = 0 ] || fail "test: still sounding after 600 ms"

# The in-flight key sequence s, u, l, then u again plays sound 2703 (a 500 ms
# sweep of amplitude 0.5) at -500: 6510 rms, starting with the last key (frame 52).
printf '40 key down 1f\n41 key up 1f\n44 key down 16\n45 key up 16\n48 key down 26\n49 key up 26\n52 key down 16\n53 key up 16\n' \
  > "$out/sequence.keys"
fly sequence
start=$(onset sequence)
awk -v s="$start" 'BEGIN { exit !(s >= 1680 && s <= 1760) }' || fail "sequence: heard at $start ms"
read -r _ left _ < <(measure sequence $((start + 1)) $((start + 491)))
awk -v l="$left" 'BEGIN { exit !(l > 5800 && l < 7200) }' || fail "sequence: rms $left"

# 2. A flight without it is silent (the stand-in aircraft has no engine yet).
fly quiet
silent quiet || fail "quiet: $(measure quiet 0 3000)"

# 3. "nosound" (a silent manager), "nosound noai" (none) and a card that only
# offers a reduced format: the flight runs, and nothing is heard.
fly nosound +snd_test +nosound
silent nosound || fail "nosound: $(measure nosound 0 3000)"
fly noai +snd_test +nosound +noai
silent noai || fail "noai: $(measure noai 0 3000)"
PLATFORM_SOUND_MAX_FORMAT=8,1 fly reduced +snd_test
silent reduced || fail "reduced: $(measure reduced 0 3000)"

# 4. A damaged general sound table: a message naming the file and the
# resource, and the flight goes on silent.
{ echo "raw 2777 100"; for i in 1 2 3 4; do printf '00 %.0s' $(seq 25); echo; done; } > "$out/bad.txt"
"$QM_BIN/mksnd" build "$out/bad.txt" gensnds.res
fly damaged +snd_test
grep -q 'gensnds.res: resource 2777 is 100 bytes, not 236: no general sounds' "$out/damaged.err" \
  || fail "damaged: no message: $(grep -i gensnds "$out/damaged.err")"
silent damaged || fail "damaged: $(measure damaged 0 3000)"
# And a missing one.
rm gensnds.res
fly missing +snd_test
grep -q 'gensnds.res: not found: the general sounds are silent' "$out/missing.err" || fail "missing: no message"
echo "all sound checks passed"
