#!/usr/bin/env bash
# aerolune2's overcast deck (SIM_WORLD_CONDITIONS weather kind 3), 250 units
# over DEMA looking along the runway: from 500 m below a 2500 ft base, a grey
# underside out to the horizon with darker lumps hanging from it; from 160 m
# over a 300 ft deck, its white top with mounds of cloud standing on it under
# the blue sky; at an 800 ft base, inside the deck, all white. Reductions of
# the deck from below and from above are compared with stored ones.
# Without the traffic (+noai): an aircraft put up over the field is called
# by the tower on 121.5, its caption over the pictures compared here.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }
data="$(dirname "$0")/data"

fly() {  # fly <name> <conditions>: 250 units up (Page Up) at frame 10
  local name=$1 conditions=$2
  rm -rf "$out/$name" && cp -r "$QM_DEMO" "$out/$name"
  (cd "$out/$name" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf 'opt_video_resolution 2\n' > arl2.cfg
   # (b at frame 6: the parked start's parking brake off, its reminder out of the view)
   printf '6 key down 30\n7 key up 30\n10 key down 49 ext\n11 key up 49 ext\n62 key down 01\n63 key up 01\n' > keys
   set +e
   SIM_WORLD_CONDITIONS="$conditions" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys \
     PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES=60 PLATFORM_FRAME_LIMIT=100 \
     "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +noai +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 +noarq random=${SEED:-5} > ../$name.out 2> ../$name.err
   echo $? > ../$name.rc)
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  rm -rf "$out/$name"
  convert "$out/$name.frames/frame00060.bmp" "$out/$name.png"
  convert "$out/$name.png" -scale 160x120 "$out/${name}_160x120.png"
}
count() {  # pixels of a box for which an fx expression holds: count <name> <geometry> <expression>
  convert "$out/$1.png" -crop "$2" +repage -fx "$3 ? 1 : 0" -format '%[fx:round(mean*w*h)]' info:
}
colours() { convert "$out/$1.png" -crop "$2" +repage -format %c histogram:info:- | wc -l; }
matches() {
  local stored="$data/aerolune2_overcast_$1_160x120.png"
  if [ -n "${QM_E2E_RECORD:-}" ]; then cp "$out/$1_160x120.png" "$stored"; fi
  local diff
  diff=$(compare -metric AE -fuzz 4% "$out/$1_160x120.png" "$stored" null: 2>&1 || true)
  [ "$diff" -le 192 ] 2>/dev/null || fail "$1 differs from the stored reduction in $diff of 19200 pixels"
}

# phase, weather, base ft, top ft, wind kt, direction, precipitation, haze, ground fog
fly below "2,3,2500,3000,0,0,0,0,0"
# (the deck's clouds are drawn at random around the eye: seed 3 stands
# some of them in the view's direction)
SEED=3 fly above "2,3,300,400,0,0,0,0,0"
fly inside "2,3,800,3000,0,0,0,0,0"

neutral='abs(r-b) < 0.08'
# Below: the sky is the deck's grey underside, no blue between, in many
# shades (the deck's pattern over the field gives three); its lumps hang
# darker than the underside around them.
sky=640x110+0+0
[ "$(count below $sky "$neutral")" -ge 69000 ] || fail "below: blue through the deck ($(count below $sky "$neutral") grey pixels)"
[ "$(colours below $sky)" -ge 3 ] || fail "below: a flat underside ($(colours below $sky) colours)"
dark=$(count below 640x40+0+95 "$neutral && r < 0.52")
[ "$dark" -ge 800 ] || fail "below: no lumps hang from the deck ($dark dark pixels near the horizon)"
# Above: the white top fills the view below the horizon, the sky above it is
# blue, and mounds of cloud rise over the horizon line into the sky.
[ "$(count above 640x100+0+180 "$neutral && r > 0.75")" -ge 50000 ] || fail "above: the deck's top is not white below"
[ "$(count above 640x80+0+0 'b > r + 0.15')" -ge 50000 ] || fail "above: no blue sky over the deck"
mounds=$(count above 640x30+0+115 "$neutral && r > 0.6")
[ "$mounds" -ge 800 ] || fail "above: no clouds stand on the deck ($mounds pixels)"
# Inside: all white.
[ "$(count inside 640x288+0+0 'r > 0.97 && g > 0.97 && b > 0.97')" -ge 180000 ] || fail "inside: the view is not the cloud's white"
for name in below above; do matches $name; done
echo "aerolune2 overcast: ok"
