#!/usr/bin/env bash
# DEMA's tower on the demo data, headless: the aircraft takes off from
# runway 27 and climbs out in the class D without ever calling the tower.
# The tower calls it three times on 121.5 (its call sign, "contact the
# tower", 118.70), 30 s apart, then tells everyone on its own frequency that
# the aircraft does not answer.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/vp01.res" ] || { echo "demo voice pack missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
# The take-off keys: starter, brake off, full throttle, the stick pulled at 55 knots.
{
  echo "30 key down 12"; echo "31 key up 12"; echo "200 key down 30"; echo "201 key up 30"
  for i in $(seq 0 39); do f=$((260 + i * 2)); echo "$f key down 4e"; echo "$((f + 1)) key up 4e"; done
  echo "1200 key down 50 ext"; echo "1290 key up 50 ext"
} > "$out/climb.keys"
rm -rf "$out/climb.d" && cp -r "$QM_DEMO" "$out/climb.d"
set +e
(cd "$out/climb.d" && SIM_START=1,27 SIM_WORLD_CONDITIONS=2,0,0,0,10,4,0,0,0 PLATFORM_CLOCK_STEP_MS=33 \
  PLATFORM_INPUT_SCRIPT="$out/climb.keys" PLATFORM_FRAME_LIMIT=6600 PLATFORM_SOUND_CAPTURE="$out/climb.wav" \
  PLATFORM_TRACE="$out/climb.trace" "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 \
  airport=dema random=5 ai_init_time=0 opt_close_caption=1 >"$out/climb.out" 2>"$out/climb.err")
rc=$?
set -e
rm -rf "$out/climb.d"
[ $rc = 0 ] || fail "climb: exit $rc: $(tail -3 "$out/climb.err")"
grep -q ' radio shutdown live=0 ' "$out/climb.trace" || fail "climb: transmissions left"
t="$out/climb.trace"
grep -q ' fm .*contact=0 cand=0' "$t" || fail "no lift-off"
# Three calls on the guard frequency: the call sign, 244, 54 with 118.70 (4748).
plays=$(grep ' radio play kHz=121500 ' "$t" || true)
[ "$(echo "$plays" | grep -c ',200,1008:[0-9]*,139,244,54,1006:4748')" = 3 ] ||
  fail "guard calls: $(echo "$plays" | head -5; grep ' atc controller .* guard' "$t" | head)"
frames=$(echo "$plays" | cut -d' ' -f1 | tr '\n' ' ')
read -r p1 p2 p3 <<<"$frames"
# Each 30 s (909 frames of 33 ms) after the one before.
for gap in $((p2 - p1)) $((p3 - p2)); do
  [ "$gap" -ge 905 ] && [ "$gap" -le 915 ] || fail "guard calls $gap frames apart ($frames)"
done
# Airborne in the class D when called.
alt=$(grep ' fm ' "$t" | awk -v f="$p1" '$1 == f' | sed -n 's/.* agl=\([-0-9.]*\).*/\1/p')
awk -v a="$alt" 'BEGIN { exit !(a > 5) }' || fail "first guard call on the ground (agl $alt)"
# Then the call to all on the tower's frequency: 17, the aircraft, 105.
all=$(grep ' radio play kHz=118700 ' "$t" | grep -E 'tokens=([0-9:,]*,)?17,1013:[0-9]*,105' || true)
[ -n "$all" ] || fail "no call to all: $(grep ' radio .*kHz=118700' "$t" | head -3)"
[ "$(echo "$all" | head -1 | cut -d' ' -f1)" -gt "$p3" ] || fail "the call to all came before the last guard call"
# The guard calls are heard: speech in the capture at the first.
ms=$((p1 * 33 + 300))
read -r _ left _ _ _ _ < <("$QM_BIN/mksnd" measure "$out/climb.wav" "$ms" $((ms + 1000)))
awk -v l="$left" 'BEGIN { exit !(l > 400) }' || fail "guard call not heard at $ms ms (rms $left)"
echo "tower: ok"
