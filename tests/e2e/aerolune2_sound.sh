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
# The options' group volumes at full (222: -1), so that the levels below are
# the sounds' own; the run "defaults" leaves them as the options give them.
full=(opt_sfx_volume=222 opt_engine_volume=222 opt_radio_volume=222)
fly() {  # fly <name> <switches...>: 90 frames of 33 ms in a flight, captured
  local name=$1
  shift
  [ -f "$out/$name.keys" ] || printf '' > "$out/$name.keys"
  set +e
  PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_FRAME_LIMIT=90 \
    PLATFORM_SOUND_CAPTURE="$out/$name.wav" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 airport=demb "${full[@]}" "$@" \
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

# The demo airport's fixed-location loop would sound under every run here:
# it is set aside until the runs that check it (2. and 5.).
mv fixlpres.res "$out/fixlpres.res"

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

# The options' volumes reach the flight: with the master volume at 111
# (-1251, a factor of 10^(-1251/2000) = 0.237) the same tone is that much
# softer; with the effects volume at its default 206 (-361: 0.66), so much.
fly master +snd_test opt_master_volume=111
start=$(onset master)
[ "$start" != -1 ] || fail "master: nothing heard"
read -r _ soft _ < <(measure master $((start + 1)) $((start + 351)))
read -r _ loud _ < <(measure test $(($(onset test) + 1)) $(($(onset test) + 351)))
echo "master volume 111: rms $soft of $loud"
awk -v s="$soft" -v f="$loud" 'BEGIN { exit !(s > f * 0.2 && s < f * 0.28) }' || fail "master: rms $soft of $loud"
kept=("${full[@]}") && full=()
fly defaults +snd_test
full=("${kept[@]}")
read -r _ soft _ < <(measure defaults $(($(onset defaults) + 1)) $(($(onset defaults) + 351)))
echo "effects volume 206: rms $soft of $loud"
awk -v s="$soft" -v f="$loud" 'BEGIN { exit !(s > f * 0.6 && s < f * 0.72) }' || fail "defaults: rms $soft of $loud"

# The in-flight key sequence s, u, l, then u again plays sound 2703 (a 500 ms
# sweep of amplitude 0.5) at -500: 6510 rms, starting with the last key (frame 52).
printf '40 key down 1f\n41 key up 1f\n44 key down 16\n45 key up 16\n48 key down 26\n49 key up 26\n52 key down 16\n53 key up 16\n' \
  > "$out/sequence.keys"
fly sequence
start=$(onset sequence)
awk -v s="$start" 'BEGIN { exit !(s >= 1680 && s <= 1760) }' || fail "sequence: heard at $start ms"
read -r _ left _ < <(measure sequence $((start + 1)) $((start + 491)))
awk -v l="$left" 'BEGIN { exit !(l > 5800 && l < 7200) }' || fail "sequence: rms $left"

# 2. Parked by the demo airport's fixed-location sound (day, dry; 60 m away,
# heard within 70 m) with the engine off: only its 880 Hz loop is heard, on
# and on past the length of its sample (1 s).
cp "$out/fixlpres.res" .
fly quiet
rm fixlpres.res
tone() { "$QM_BIN/mksnd" tone "$out/$1.wav" "$2" "$3" "$4"; }
hum=$(tone quiet 880 100 2900)
all=$(measure quiet 100 2900 | awk '{print $2}')
echo "parked: 880 Hz at rms $hum of $all"
awk -v h="$hum" -v a="$all" 'BEGIN { exit !(h > 150 && h > a * 0.9) }' || fail "parked: 880 Hz at $hum, all $all"
for ms in 500 1000 1500 2000 2500; do
  [ "$(tone quiet 880 "$ms" $((ms + 100)))" -gt 150 ] || fail "parked: a gap in the loop at $ms ms"
done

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
# 5. The engine in a real take-off: the starter (e) at frame 30, the keypad
# throttle opened from frame 260, the outside view (F5) at frame 450, the
# stick pulled from frame 775 to 865. Loop A
# is a 200 Hz tone at 2000 rpm: while it sounds its pitch is the trace's rpm
# / 10 (within 5 %), and the swap to the outside samples leaves no gap.
cd "$out" && rm -rf "$work" && cp -r "$QM_DEMO" "$work" && cd "$work"
{
  echo "30 key down 12"
  echo "31 key up 12"
  for i in $(seq 0 39); do
    f=$((260 + i * 2))
    echo "$f key down 4e"
    echo "$((f + 1)) key up 4e"
  done
  echo "450 key down 3f"
  echo "451 key up 3f"
  echo "775 key down 50 ext"
  echo "865 key up 50 ext"
} > "$out/engine.keys"
set +e
PLATFORM_TRACE="$out/engine.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/engine.keys" \
  PLATFORM_FRAME_LIMIT=960 PLATFORM_SOUND_CAPTURE="$out/engine.wav" \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 random=5 "${full[@]}" \
  >"$out/engine.out" 2>"$out/engine.err"
rc=$?
set -e
[ $rc = 0 ] || fail "engine: exit $rc: $(tail -3 "$out/engine.err")"
# Before the starter only the fixed-location hum is heard; then the crank,
# the start transient and the run loop.
early=$(measure engine 200 950 | awk '{print $2}')
awk -v e="$early" 'BEGIN { exit !(e < 400) }' || fail "engine: heard before the starter (rms $early)"
started=$(measure engine 7000 8000 | awk '{print $2}')
awk -v e="$started" 'BEGIN { exit !(e > 1000) }' || fail "engine: not heard after the crank (rms $started)"
rpm_at() {  # the trace's rpm nearest to a game time in seconds
  grep ' fm ' "$out/engine.trace" | sed -n 's/.* t=\([0-9.]*\) .* rpm=\([-0-9]*\) .*/\1 \2/p' |
    awk -v t="$1" 'BEGIN { best = 1e9 } { d = $1 - t; if (d < 0) d = -d; if (d < best) { best = d; r = $2 } } END { print r }'
}
for ms in 12000 13000 14000 16000 17000; do
  read -r _ left _ _ hz _ < <(measure engine "$ms" $((ms + 240)))
  rpm=$(rpm_at "$(awk -v m="$ms" 'BEGIN { print (m + 120) / 1000 }')")
  echo "engine at $ms ms: rms $left, $hz Hz, rpm $rpm"
  awk -v h="$hz" -v r="$rpm" -v l="$left" 'BEGIN { e = r / 10; exit !(l > 1000 && h > e * 0.95 && h < e * 1.05) }' \
    || fail "engine at $ms ms: $hz Hz for $rpm rpm (rms $left)"
done
# The view change (frame 450, 14.85 s) swaps the samples in place: every 33 ms
# around it sounds, and the outside view is louder than the cockpit's.
for ms in $(seq 14600 33 15100); do
  [ "$(measure engine "$ms" $((ms + 33)) | awk '{print ($2 > 1000)}')" = 1 ] || fail "engine: a gap at $ms ms"
done
inside=$(measure engine 14000 14500 | awk '{print $2}')
outside=$(measure engine 15500 16000 | awk '{print $2}')
awk -v i="$inside" -v o="$outside" 'BEGIN { exit !(o > i * 1.2) }' || fail "engine: inside $inside, outside $outside"
# The fixed-location loop sounds while the aircraft stands by it, and stops
# once the take-off roll has carried the listener beyond its 70 m.
[ "$(tone engine 880 2000 4000)" -gt 150 ] || fail "engine: the fixed-location loop is not heard at the start"
far=$(tone engine 880 18500 20400)
[ "$far" -lt 30 ] || fail "engine: the fixed-location loop still heard far from it ($far)"
# The player-stress loop (1320 Hz) fades in once the trace's stress passes the
# demo sound set's threshold of 0.05, and not before.
over=$(grep ' fm ' "$out/engine.trace" | sed -n 's/.* t=\([0-9.]*\) .* stress=\([0-9.]*\) .*/\1 \2/p' |
  awk '$2 > 0.05 && !seen { print int($1 * 1000); seen = 1 }')
[ -n "$over" ] || fail "engine: the stress never passes 0.05"
before=$(tone engine 1320 5000 $((over - 1000)))
after=$(tone engine 1320 $((over + 1500)) $((over + 3500)))
echo "stress over 0.05 at $over ms: 1320 Hz before $before, after $after"
[ "$before" -lt 50 ] && [ "$after" -gt 1000 ] || fail "engine: the stress loop at $before before, $after after"
echo "all sound checks passed"
