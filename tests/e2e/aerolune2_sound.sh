#!/usr/bin/env bash
# aerolune2's flight sounds on the demo data, heard through the sound capture:
# the flight-enter test sound ("snd_test": word 234 of the general sound table
# at -1500), the silent runs ("nosound", "nosound noai", a card that offers
# only a reduced format) and a damaged "gensnds.res"; then the weather heard
# outside: wind, rain and a storm's thunder.
# Parts (one per CTest test): flight, weather.
set -euo pipefail
part="${1:-all}"
want_part() { [ "$part" = all ] || [ "$part" = "$1" ]; }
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
  # Standing on DEMA's parking spot beside its fixed-location sound, not
  # on DEMB's parking spot where a start at DEMB would put it. The random
  # seed is fixed: one from the clock may bring a wind that rolls the
  # aircraft and makes itself heard where a run wants silence.
  SIM_START=${SIM_START:-4,8192,8192,0} PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_FRAME_LIMIT=90 \
    PLATFORM_SOUND_CAPTURE="$out/$name.wav" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 airport=demb random=1 "${full[@]}" "$@" \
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

if want_part flight; then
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
# Without the traffic ("noai") there is no pilot, whose microphone the l key
# would click on DEMB's unicom frequency.
printf '40 key down 1f\n41 key up 1f\n44 key down 16\n45 key up 16\n48 key down 26\n49 key up 26\n52 key down 16\n53 key up 16\n' \
  > "$out/sequence.keys"
fly sequence +noai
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
# Sound files cut short (the general sounds, the traffic's engines, the
# fixed-location sounds): each is named, and the flight flies on without
# its sounds (no test sound, no airport hum), as when it is missing.
for f in gensnds.res tertsnds.res fixlpres.res; do cp "$QM_DEMO/$f" "$f.whole"; done
for f in gensnds.res tertsnds.res fixlpres.res; do head -c $(($(stat -c %s "$f.whole") / 2)) "$f.whole" > "$f"; done
fly truncated +snd_test
for f in gensnds.res tertsnds.res fixlpres.res; do
  grep -q "^$f: damaged (cut short or not a resource file): " "$out/truncated.err" ||
    fail "truncated: $f not named: $(grep -v stand-in "$out/truncated.err" | tail -3)"
done
silent truncated || fail "truncated: $(measure truncated 0 3000)"
mv tertsnds.res.whole tertsnds.res
rm -f fixlpres.res fixlpres.res.whole gensnds.res.whole
# And a missing one.
rm gensnds.res
fly missing +snd_test
grep -q 'gensnds.res: not found: the general sounds are silent' "$out/missing.err" || fail "missing: no message"
# A damaged aircraft sound set (its step-pair mark, -5, where the tail
# begins, in a set too short for the pair): a message naming the plane file
# and the resource, and the flight goes on with the aircraft silent, its
# engine started (e at frame 30) and all.
cd "$out" && rm -rf "$work" && cp -r "$QM_DEMO" "$work" && cd "$work"
rm fixlpres.res
python3 - <<'PY'
import struct
path = "plnpile/Demo1.res"
d = bytearray(open(path, "rb").read())
head = struct.pack("<ff", 0.7, 0.6)  # the demo set's view attenuations, then its engine marker (-2) at 28
at = [i for i in range(len(d) - 132) if d[i:i + 8] == head and struct.unpack_from("<i", d, i + 28)[0] == -2]
assert len(at) == 1, at
struct.pack_into("<i", d, at[0] + 128, -5)
open(path, "wb").write(d)
PY
printf '30 key down 12\n31 key up 12\n' > "$out/cut.keys"
fly cut
grep -q 'demo1.res: aircraft sound set 26991: shorter than its tail: the aircraft is silent' "$out/cut.err" \
  || fail "cut: no message: $(grep -i 'sound set' "$out/cut.err")"
silent cut || fail "cut: $(measure cut 0 3000)"
# 5. The engine in a real take-off: the starter (e) at frame 30, the keypad
# throttle opened from frame 260, the outside view (F5) at frame 450, the
# stick pulled from frame 775 to 865. Loop A
# is a 200 Hz tone at 2000 rpm: while it sounds its pitch is the trace's rpm
# / 10 (within 5 %), and the swap to the outside samples leaves no gap.
cd "$out" && rm -rf "$work" && cp -r "$QM_DEMO" "$work" && cd "$work"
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
  echo "450 key down 3f"
  echo "451 key up 3f"
  echo "775 key down 50 ext"
  echo "865 key up 50 ext"
} > "$out/engine.keys"
set +e
PLATFORM_TRACE="$out/engine.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/engine.keys" \
  PLATFORM_FRAME_LIMIT=960 PLATFORM_SOUND_CAPTURE="$out/engine.wav" \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5 "${full[@]}" \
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
# The player-stress loop (1320 Hz) belongs to hard manoeuvres: the demo sound
# set's threshold (0.6) lies above the stress of normal flight, which stays
# below it all through this take-off and climb; so the loop is never heard,
# and in the climb after the pull no tone above 1000 Hz is as loud as the
# engine's run loop (rpm / 10 Hz).
top=$(grep ' fm ' "$out/engine.trace" | sed -n 's/.* stress=\([0-9.]*\) .*/\1/p' | sort -n | tail -1)
awk -v s="$top" 'BEGIN { exit !(s < 0.6) }' || fail "engine: the stress reached $top in a normal take-off"
whine=$(tone engine 1320 5000 31000)
[ "$whine" -lt 50 ] || fail "engine: the stress loop heard ($whine) below its threshold"
run=$(tone engine "$(awk -v r="$(rpm_at 30.5)" 'BEGIN { printf "%d", r / 10 }')" 29500 31500)
loudest=0 at=0
for hz in $(awk 'BEGIN { for (f = 1000; f < 5500; f *= 1.07) printf "%d ", f }'); do
  level=$(tone engine "$hz" 29500 31500)
  [ "$level" -gt "$loudest" ] && loudest=$level at=$hz
done
echo "climb: engine loop at rms $run, the loudest tone above 1000 Hz $loudest ($at Hz)"
[ "$loudest" -lt "$run" ] || fail "engine: a tone of $at Hz ($loudest) louder than the engine ($run) in the climb"
fi

if want_part weather; then
# 6. The weather outside (F5 at frame 10), standing by the demo airport with
# its fixed-location loop set aside: the wind alone (clear, 20 kt), the rain
# alone (rain at 0.6, calm), and a storm of both whose thunder claps.
cd "$out" && rm -rf "$work" && cp -r "$QM_DEMO" "$work" && cd "$work"
rm fixlpres.res
"$QM_BIN/mksnd" dump gensnds.res "$out/gensnds.txt"
word() { awk -v w="$1" '$1 == "word" && $2 == w { print $3 }' "$out/gensnds.txt"; }
rain=$(word 150) wind=$(word 152)
[ -n "$rain" ] && [ -n "$wind" ] || fail "weather: no rain (word 150) or wind (word 152) in the demo table"
printf '10 key down 3f\n11 key up 3f\n' > "$out/outside.keys"
weather() {  # weather <name> <conditions> <frames>
  set +e
  SIM_WORLD_CONDITIONS=$2 PLATFORM_TRACE="$out/$1.trace" PLATFORM_CLOCK_STEP_MS=33 \
    PLATFORM_INPUT_SCRIPT="$out/outside.keys" PLATFORM_FRAME_LIMIT=$3 PLATFORM_SOUND_CAPTURE="$out/$1.wav" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 airport=demb random=5 "${full[@]}" \
    >"$out/$1.out" 2>"$out/$1.err"
  local rc=$?
  set -e
  [ $rc = 0 ] || fail "$1: exit $rc: $(tail -3 "$out/$1.err")"
}
# The samples each run made (the trace's weather sounds), and the quietest
# second of its capture from 1 to 10 s: the loops' floor under the gusts.
made() { grep -a ' wsound ' "$out/$1.trace" | cut -d' ' -f3- | sort -u | tr '\n' ',' ; }
floor() {
  for s in 1 2 3 4 5 6 7 8 9; do measure "$1" $((s * 1000)) $((s * 1000 + 1000)); done |
    awk 'NR == 1 || $2 < m { m = $2 } END { print m }'
}
weather windy 2,0,0,0,20,0,0,0,0 330
weather rainy 2,3,1000,3000,0,0,0.6,0,0 330
weather storm 2,4,1000,3000,20,0,0.6,0,0 2100
echo "windy: $(made windy) floor $(floor windy)"
echo "rainy: $(made rainy) floor $(floor rainy)"
echo "storm: $(made storm) floor $(floor storm)"
# The wind plays word 152 alone; the rain word 150 once outside (word 86, the
# heavy rain on the cockpit, before the view left it); the storm both.
made windy | grep -q "^Wind $wind,$" || fail "windy: made $(made windy)"
made rainy | grep -q "Rain $rain," || fail "rainy: no rain outside: $(made rainy)"
made rainy | grep -q "Wind" && fail "rainy: a wind without wind"
made storm | grep -q "Rain $rain," && made storm | grep -q "Wind $wind," || fail "storm: made $(made storm)"
# Each loop is heard all the while, and the storm's floor is the two together.
read -r fw fr fs < <(echo "$(floor windy) $(floor rainy) $(floor storm)")
awk -v w="$fw" -v r="$fr" -v s="$fs" 'BEGIN { b = sqrt(w * w + r * r); exit !(w > 80 && r > 80 && s > b * 0.8 && s < b * 1.25) }' \
  || fail "weather: floors wind $fw, rain $fr, storm $fs"
# The storm's thunder: far claps on its own timer, close ones at its
# lightning; each is heard well over the rain and the wind.
claps=$(grep -a ' wsound Thunder ' "$out/storm.trace" | awk '{ print $1 }')
[ "$(echo "$claps" | grep -c .)" -ge 2 ] || fail "storm: thunder claps at frames $(echo $claps)"
grep -a ' wsound Thunder close ' "$out/storm.trace" >/dev/null || fail "storm: no clap at a lightning strike"
for f in $claps; do
  ms=$((f * 33))
  loud=$(measure storm $((ms + 100)) $((ms + 1100)) | awk '{ print ($2 > $3 ? $2 : $3) }')
  echo "thunder at frame $f ($ms ms): rms $loud over a floor of $fs"
  awk -v l="$loud" -v s="$fs" 'BEGIN { exit !(l > s * 3) }' || fail "storm: the clap at frame $f not heard ($loud)"
done
fi
echo "all sound checks passed"
