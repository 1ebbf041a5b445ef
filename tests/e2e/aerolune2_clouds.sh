#!/usr/bin/env bash
# aerolune2's broken cloud (SIM_WORLD_CONDITIONS weather kinds 1 and 2), 250
# units over DEMA looking along the runway under a 3000 ft base in a 50 kt
# west wind: puffs in the sky, white on top and grey below, scattered thinner
# than broken, moving with the wind as seen from the aircraft parked on the
# runway; at dusk the same puffs dim blue-grey against the dark sky.
# Reductions of the broken sky by day and at dusk are compared with stored
# ones.
# Without the traffic (+noai): an aircraft put up over the field is called
# by the tower on 121.5, its caption over the pictures compared here.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }
data="$(dirname "$0")/data"

fly() {  # fly <name> <conditions> [keys]: by default 250 units up (Page Up) at frame 10
  local name=$1 conditions=$2 keys=${3:-'10 key down 49 ext\n11 key up 49 ext\n'}
  rm -rf "$out/$name" && cp -r "$QM_DEMO" "$out/$name"
  (cd "$out/$name" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf 'opt_video_resolution 2\n' > arl2.cfg
   # (b at frame 6: the parked start's parking brake off, its reminder out of the view)
   printf "6 key down 30\n7 key up 30\n${keys}262 key down 01\n263 key up 01\n" > keys
   set +e
   SIM_WORLD_CONDITIONS="$conditions" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys \
     PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES=60,240 PLATFORM_FRAME_LIMIT=300 \
     "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +noai +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 +noarq random=5 > ../$name.out 2> ../$name.err
   echo $? > ../$name.rc)
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  rm -rf "$out/$name"
  convert "$out/$name.frames/frame00060.bmp" "$out/$name.png"
  convert "$out/$name.frames/frame00240.bmp" "$out/${name}_late.png"
  convert "$out/$name.png" -scale 160x120 "$out/${name}_160x120.png"
}
count() {  # pixels of a box for which an fx expression holds: count <png> <geometry> <expression>
  convert "$1" -crop "$2" +repage -fx "$3 ? 1 : 0" -format '%[fx:round(mean*w*h)]' info:
}
matches() {
  local stored="$data/aerolune2_clouds_$1_160x120.png"
  if [ -n "${QM_E2E_RECORD:-}" ]; then cp "$out/$1_160x120.png" "$stored"; fi
  local diff
  diff=$(compare -metric AE -fuzz 4% "$out/$1_160x120.png" "$stored" null: 2>&1 || true)
  [ "$diff" -le 192 ] 2>/dev/null || fail "$1 differs from the stored reduction in $diff of 19200 pixels"
}

# phase, weather, base ft, top ft, wind kt, direction, precipitation, haze, ground fog
fly clear "2,0,0,0,50,270,0,0,0"
fly scattered "2,1,3000,5000,50,270,0,0,0"
fly broken "2,2,3000,5000,50,270,0,0,0"
fly dusk "4,2,3000,5000,50,270,0,0,0"
# Parked on the runway in a 15 kt wind, so that only the wind moves anything in the sky.
fly clear_parked "2,0,0,0,15,270,0,0,0" " "
fly broken_parked "2,2,3000,5000,15,270,0,0,0" " "

sky=640x90+0+0
# Cloud pixels by day: grey or white (no blue cast), where the clear sky is blue.
neutral='abs(r-b) < 0.08 && r > 0.35'
white='abs(r-b) < 0.08 && r > 0.85'
grey='abs(r-b) < 0.08 && r > 0.35 && r < 0.8'
[ "$(count "$out/clear.png" $sky "$neutral")" = 0 ] || fail "clear: grey in a clear sky"
puffs=$(count "$out/broken.png" $sky "$neutral")
[ "$puffs" -ge 3000 ] || fail "broken: only $puffs cloud pixels in the sky"
few=$(count "$out/scattered.png" $sky "$neutral")
[ "$few" -lt "$puffs" ] || fail "scattered ($few cloud pixels) is not thinner than broken ($puffs)"
# Broken is not overcast: the blue still shows between the puffs.
blue=$(count "$out/broken.png" $sky 'b > r + 0.15')
[ "$blue" -ge 5000 ] || fail "broken: only $blue blue sky pixels between the clouds"
# Their lit tops and grey undersides.
[ "$(count "$out/broken.png" $sky "$white")" -ge 200 ] || fail "broken: no white cloud tops"
[ "$(count "$out/broken.png" $sky "$grey")" -ge 200 ] || fail "broken: no grey cloud undersides"
# The wind carries them: seen from the parked aircraft the sky changes
# between frames 60 and 240, where a clear sky stays as it was.
changed() { compare -metric AE "$out/$1.png" "$out/$1_late.png" -crop $sky +repage null: 2>&1 || true; }
[ "$(changed clear_parked)" = 0 ] || fail "clear_parked: the sky changed ($(changed clear_parked) pixels)"
[ "$(count "$out/broken_parked.png" $sky "$neutral")" -ge 1000 ] || fail "broken_parked: no clouds seen from the runway"
moved=$(changed broken_parked)
[ "$moved" -ge 300 ] 2>/dev/null || fail "broken_parked: the clouds did not move ($moved pixels changed)"
# At dusk the puffs are dark shapes against the dark sky, darker than by day.
bright() { convert "$1" -crop "$2" +repage -colorspace gray -format '%[fx:round(255*mean)]' info:; }
[ "$(bright "$out/dusk.png" $sky)" -lt "$(bright "$out/broken.png" $sky)" ] || fail "dusk: the sky is not darker than by day"
# The dark puffs stand out from the sky behind them: many shades, where the
# clear dusk sky of the sky test is one band colour over most of the view.
shades=$(convert "$out/dusk.png" -crop $sky +repage -format %c histogram:info:- | wc -l)
[ "$shades" -ge 4 ] || fail "dusk: no cloud shapes in the sky ($shades colours)"
for name in broken dusk; do matches $name; done
echo "aerolune2 clouds: ok"
