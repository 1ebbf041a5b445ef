#!/usr/bin/env bash
# aerolune2's time of day: the same flight start seen by day, at sunrise and
# at night (SIM_WORLD_CONDITIONS sets the conditions as the quick-flight
# screen would). Day shows palette 1000, sunrise the warmer twilight palette
# (1006), night the dark palette (1004); 160x120 reductions match the stored
# ones. A malformed SIM_WORLD_CONDITIONS is reported and ignored; without
# "sky.res" the flight still runs in the day colours. Rain puts drops on the
# windscreen of the cockpit view and streaks in the air, and its lightning is
# seen below the cloud base and only flashes inside the cloud; an overcast closes
# the sky with its deck; ground fog hides the ground under a white layer.
# Without the traffic (+noai): an aircraft put up over the field is called
# by the tower on 121.5, its caption over the pictures compared here.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/sky.res" ] || { echo "demo shading missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
data="$(dirname "$0")/data"

fly() {  # fly <name> <conditions> [prepare] [keys]
  local name=$1 conditions=$2 prepare=${3:-} keys=${4:-'10 key down 49 ext\n11 key up 49 ext\n'}
  rm -rf "$out/$name" && cp -r "$QM_DEMO" "$out/$name"
  (cd "$out/$name" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf 'opt_video_resolution 2\n' > arl2.cfg
   [ -n "$prepare" ] && eval "$prepare"
   # (b at frame 6: the parked start's parking brake off, its reminder out of the view)
   printf "6 key down 30\n7 key up 30\n${keys}90 key down 01\n91 key up 01\n" > keys
   set +e
   SIM_WORLD_CONDITIONS="$conditions" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys PLATFORM_TRACE="$out/$name.trace" \
     PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES=60 PLATFORM_FRAME_LIMIT=300 \
     "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +noai +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 +noarq random=5 > ../$name.out 2> ../$name.err
   echo $? > ../$name.rc)
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  rm -rf "$out/$name"
  convert "$out/$name.frames/frame00060.bmp" -scale 160x120 "$out/${name}_160x120.png"
}
pixel() { convert "$1" -format "%[fx:round(255*p{$2}.r)],%[fx:round(255*p{$2}.g)],%[fx:round(255*p{$2}.b)]" info:; }
mean() { convert "$1" -colorspace gray -format '%[fx:round(255*mean)]' info:; }
matches() {  # matches <name>: the reduction against the stored one
  local stored="$data/aerolune2_conditions_$1_160x120.png"
  if [ -n "${QM_E2E_RECORD:-}" ]; then cp "$out/$1_160x120.png" "$stored"; fi
  local diff
  diff=$(compare -metric AE -fuzz 4% "$out/$1_160x120.png" "$stored" null: 2>&1 || true)
  [ "$diff" -le 192 ] 2>/dev/null || fail "$1 differs from the stored reduction in $diff of 19200 pixels"
}

# Calm, clear, no haze: phase 2 (day), 1 (sunrise), 5 (night), 250 units up
# (Page Up) over DEMA, looking along the runway.
fly day "2,0,0,0,0,0,0,0,0"
fly sunrise "1,0,0,0,0,0,0,0,0"
fly night "5,0,0,0,0,0,0,0,0"
for n in day sunrise night; do matches $n; done

# The sky's colour of each phase, high in the view.
sky_day=$(pixel "$out/day.frames/frame00060.bmp" 320,60)
sky_sunrise=$(pixel "$out/sunrise.frames/frame00060.bmp" 320,60)
sky_night=$(pixel "$out/night.frames/frame00060.bmp" 320,60)
IFS=, read -r r g b <<< "$sky_day"
[ "$b" -gt "$r" ] && [ "$b" -ge 200 ] || fail "day sky $sky_day"
[ "$sky_sunrise" != "$sky_day" ] || fail "the sunrise sky is the day's: $sky_sunrise"
IFS=, read -r r g b <<< "$sky_night"
[ $((r + g + b)) -lt 160 ] || fail "the night sky is not dark: $sky_night"
# The whole picture darkens from day to night.
d=$(mean "$out/day_160x120.png"); s=$(mean "$out/sunrise_160x120.png"); n=$(mean "$out/night_160x120.png")
[ "$d" -gt "$n" ] && [ "$s" -gt "$n" ] && [ "$n" -lt 50 ] || fail "brightness day $d sunrise $s night $n"

# A malformed setting is reported and the flight keeps the reset conditions (day).
fly bad "2,0,0"
grep -q 'SIM_WORLD_CONDITIONS "2,0,0": nine comma-separated fields wanted; ignored' "$out/bad.err" ||
  fail "no report of the malformed setting: $(grep -i conditions "$out/bad.err" | head -2)"
[ "$(pixel "$out/bad.frames/frame00060.bmp" 320,60)" = "$sky_day" ] || fail "the malformed setting changed the day"

# Without sky.res the night flight runs in the day colours, saying why.
fly nosky "5,0,0,0,0,0,0,0,0" "rm sky.res"
grep -q 'Shadtab: no palette resource 1004' "$out/nosky.err" || fail "nosky: $(tail -2 "$out/nosky.err")"
[ "$(pixel "$out/nosky.frames/frame00060.bmp" 320,60)" = "$sky_day" ] || fail "nosky: not the day colours"
# Pixels of a band of sky above the horizon (rows 40-99 of the cockpit's
# scene window) that are not the band's own sky colour (a storm tints it).
specks() {
  local sky
  sky=$(convert "$1" -crop 640x60+0+40 +repage -format %c histogram:info:- | sort -rn | sed -n 1p | grep -o '#[0-9A-F]*' | sed -n 1p)
  convert "$1" -crop 640x60+0+40 +repage -fill black -opaque "$sky" -fill white +opaque black -format '%[fx:round(mean*w*h)]' info:
}
# Rain (a storm, precipitation 1) in the cockpit view the flight starts in:
# drops gather on the windscreen; each shows the picture from a displaced
# place, so the sky just above the horizon carries specks of the ground.
fly rain "2,4,1000,3000,10,0,1,0,0" "" " "
specks=$(specks "$out/rain.frames/frame00060.bmp")
[ "$specks" -ge 30 ] || fail "rain: only $specks drop pixels in the sky"
# The storm's lightning: distant flashes every 0.1-3 s at storm amount 1 (the 3 s
# of game time up to Escape at frame 90), each flash tinting the picture toward white.
far=$(grep -c ' bolt far ' "$out/rain.trace" || true)
[ "$far" -ge 1 ] && [ "$far" -le 40 ] || fail "rain: $far distant flashes in 3 s"
# Below the cloud base the strikes are seen: not every bolt is hidden. From
# inside the cloud (base 500 ft, the camera some 250 units up from frame 12)
# none is seen, only the flashes.
seen=$(grep ' bolt far ' "$out/rain.trace" | grep -vc ' hidden' || true)
[ "$seen" -ge 1 ] || fail "rain: every one of $far bolts hidden below the cloud"
fly incloud "2,4,500,3000,10,0,1,0,0"
bolts() { awk '$1 > 12 && $2 == "bolt" && $3 == "far"' "$out/incloud.trace"; }
[ "$(bolts | wc -l)" -ge 1 ] || fail "incloud: no lightning inside the storm cloud"
[ "$(bolts | grep -vc ' hidden' || true)" = 0 ] || fail "incloud: bolts seen from inside the cloud: $(bolts | grep -v ' hidden' | head -1)"
fly dry "2,0,0,0,10,0,0,0,0" "" " "
specks=$(specks "$out/dry.frames/frame00060.bmp")
[ "$specks" = 0 ] || fail "dry: $specks drop pixels in the sky"
# Below the storm's base the rain falls past the eye as short streaks: on the
# grass (its commonest colour, the storm's light on it) they blend toward the
# rain's grey, which the dry flight never shows: pixels neither the grass's
# nor the taxiway line's yellow.
streaks() {
  local grass
  # (left of the taxiway: the aircraft stands on the line between two fields)
  grass=$(convert "$1" -crop 300x110+0+175 +repage -format %c histogram:info:- | sort -rn | sed -n 1p | grep -o '#[0-9A-F]*' | sed -n 1p)
  convert "$1" -crop 300x110+0+175 +repage -fill black -opaque "$grass" -opaque "#E6BE28" -fill white +opaque black \
    -format '%[fx:round(mean*w*h)]' info:
}
wet=$(streaks "$out/rain.frames/frame00060.bmp"); dry=$(streaks "$out/dry.frames/frame00060.bmp")
[ "$wet" -ge $((dry + 15)) ] || fail "rain: $wet streak pixels on the grass, $dry when dry"

# Overcast (weather 3, base 1000 ft) seen from 250 units up: the deck's grey
# underside closes the sky, its texture in more than one shade.
fly overcast "2,3,1000,3000,10,0,0,0,0"
deck=$(pixel "$out/overcast.frames/frame00060.bmp" 320,40)
IFS=, read -r r g b <<< "$deck"
[ "$deck" != "96,144,224" ] && [ $((b - r)) -lt 30 ] || fail "overcast: the sky is not the deck: $deck"
shades=$(convert "$out/overcast.frames/frame00060.bmp" -crop 640x80+0+0 +repage -format %c histogram:info:- | wc -l)
[ "$shades" -ge 2 ] || fail "overcast: a flat deck ($shades colours)"
# The demo sky holds the deck's cloud models.
! grep -q 'cloud .* is missing' "$out/overcast.err" || fail "overcast: $(grep 'cloud .* is missing' "$out/overcast.err" | head -1)"

# Ground fog: a white layer hides the ground below the horizon; the sky stays clear.
fly fog "2,0,0,0,0,0,0,0,1"
IFS=, read -r r g b <<< "$(pixel "$out/fog.frames/frame00060.bmp" 320,250)"
[ "$r" -gt 180 ] && [ "$g" -gt 180 ] && [ "$b" -gt 180 ] || fail "fog: the ground shows below the fog: $r,$g,$b"
IFS=, read -r r g b <<< "$(pixel "$out/fog.frames/frame00060.bmp" 320,40)"
[ "$b" -gt 200 ] && [ "$b" -gt $((r + 40)) ] || fail "fog: the sky is not clear: $r,$g,$b"
echo "aerolune2 conditions: ok"
