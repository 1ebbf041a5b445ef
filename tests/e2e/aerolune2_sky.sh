#!/usr/bin/env bash
# aerolune2's sky over the times of day and the weather kinds
# (SIM_WORLD_CONDITIONS), 250 units over DEMA looking along the runway:
# by day a pale band at the horizon under a deeper blue; at dusk and at night
# a dark sky with stars and at night the moon, at dawn the twilight band glowing toward the sun
# below the horizon; at sunrise the painted glow over the horizon,
# brightest toward the sun, and at sunset the same seen from the free camera
# turned round toward the sun; with "opt_sky_texture" on, the free camera
# pitched up sees pale painted wisps high in the dusk and the night sky; at 7 in the morning, facing the sun, its disc with
# flare discs and rings and the view tinted toward white; below a storm one flat storm-coloured sky; under
# ground fog a sky of the cloud colour; just below an overcast the view veiled
# toward white, and white at its base. Nine frames are compared as 160x120
# reductions with stored ones.
# Without the traffic (+noai): an aircraft put up over the field is called
# by the tower on 121.5, its caption over the pictures compared here.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }
data="$(dirname "$0")/data"

fly() {  # fly <name> <conditions> [prepare] [keys]
  local name=$1 conditions=$2 prepare=${3:-} keys=${4:-'10 key down 49 ext\n11 key up 49 ext\n'}
  rm -rf "$out/$name" && cp -r "$QM_DEMO" "$out/$name"
  (cd "$out/$name" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf 'opt_video_resolution 2\n' > arl2.cfg
   [ -n "$prepare" ] && eval "$prepare"
   # (b at frame 6: the parked start's parking brake off, its reminder out of the view)
   printf "6 key down 30\n7 key up 30\n${keys}62 key down 01\n63 key up 01\n" > keys
   set +e
   SIM_WORLD_CONDITIONS="$conditions" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys \
     PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES=60 PLATFORM_FRAME_LIMIT=300 \
     "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +noai +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 +noarq random=5 > ../$name.out 2> ../$name.err
   echo $? > ../$name.rc)
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  rm -rf "$out/$name"
  convert "$out/$name.frames/frame00060.bmp" "$out/$name.png"
  convert "$out/$name.png" -scale 160x120 "$out/${name}_160x120.png"
}
rgb() { convert "$out/$1.png" -format "%[fx:round(255*p{$2}.r)],%[fx:round(255*p{$2}.g)],%[fx:round(255*p{$2}.b)]" info:; }
sum() { IFS=, read -r r g b <<< "$1"; echo $((r + g + b)); }
colours() {  # distinct colours in a box: colours <name> <geometry>
  convert "$out/$1.png" -crop "$2" +repage -format %c histogram:info:- | wc -l
}
matches() {
  local stored="$data/aerolune2_sky_$1_160x120.png"
  if [ -n "${QM_E2E_RECORD:-}" ]; then cp "$out/$1_160x120.png" "$stored"; fi
  local diff
  diff=$(compare -metric AE -fuzz 4% "$out/$1_160x120.png" "$stored" null: 2>&1 || true)
  [ "$diff" -le 192 ] 2>/dev/null || fail "$1 differs from the stored reduction in $diff of 19200 pixels"
}

# phase, weather, base ft, top ft, wind kt, direction, precipitation, haze, ground fog
fly day "2,0,0,0,0,0,0,0,0"
fly sun "2,0,0,0,0,0,0,0,0" "printf 'reg_DayTime 7 0\\n' >> arl2.cfg"
fly sunrise "1,0,0,0,0,0,0,0,0"
# Up 250 units (Page Up), the free camera (F11), then keypad 4 held for 32
# frames (a half turn) or keypad 8 for six (pitched up 6 x 1024).
free='10 key down 49 ext\n11 key up 49 ext\n20 key down 57\n21 key up 57\n'
fly sunset "3,0,0,0,0,0,0,0,0" "" "${free}25 key down 4b\n57 key up 4b\n"
texture="printf 'opt_sky_texture 1\\n' >> arl2.cfg"
for t in 4:dusk 5:night; do
  fly "${t#*:}_up" "${t%%:*},0,0,0,0,0,0,0,0" "" "${free}25 key down 48\n31 key up 48\n"
  fly "${t#*:}_wisps" "${t%%:*},0,0,0,0,0,0,0,0" "$texture" "${free}25 key down 48\n31 key up 48\n"
done
fly dawn "0,0,0,0,0,0,0,0,0"
fly dusk "4,0,0,0,0,0,0,0,0"
fly night "5,0,0,0,0,0,0,0,0" "printf 'reg_NightTime 21 0\\n' >> arl2.cfg"
fly storm "2,4,1000,3000,10,0,1,0,0"
fly fog "2,2,1000,3000,0,0,0,0,1" "" " "  # on the runway, below the fog top
fly veil "2,3,1100,3000,0,0,0,0,0"   # some 80 m below the overcast
fly incloud "2,3,800,3000,0,0,0,0,0"  # at its base

# Day: the zenith is a deeper blue than the band at the horizon, and between
# them the sky passes through several bands.
top=$(rgb day 320,5); low=$(rgb day 320,140)
IFS=, read -r r g b <<< "$top"
[ "$b" -gt "$r" ] && [ "$b" -ge 200 ] || fail "day: the zenith is not blue: $top"
[ "$(sum "$low")" -gt "$(sum "$top")" ] || fail "day: the horizon ($low) is not paler than the zenith ($top)"
n=$(colours day 1x150+320+0)
[ "$n" -ge 4 ] || fail "day: only $n colours between the zenith and the horizon"
# The sun at 7: a white disc high in the view; by day at 14 it stands behind
# the viewer: no disc, no flare, no tint.
white() { convert "$out/$1.png" -crop "$2" +repage -fill black +opaque white -fill white -opaque white -format '%[fx:round(mean*w*h)]' info:; }
[ "$(white sun 640x100+0+0)" -ge 300 ] || fail "sun: no sun disc ($(white sun 640x100+0+0) white pixels)"
[ "$(white day 640x288+0+0)" = 0 ] || fail "day: a white body with the sun behind the viewer"
# The glare: the ground of the frame facing the sun is brighter than the one
# with the sun behind, and the flare brightens pixels of the sky along its line.
bright() { convert "$out/$1.png" -crop "$2" +repage -colorspace gray -format '%[fx:round(255*mean)]' info:; }
[ "$(bright sun 640x100+0+180)" -gt "$(bright day 640x100+0+180)" ] || fail "sun: no tint toward white"
[ "$(colours sun 640x100+0+0)" -gt "$(colours day 640x100+0+0)" ] || fail "sun: no flare in the sky"
# Sunrise: a warm glow over the horizon (red well above blue), higher on one
# side (toward the sun) than on the other.
warm() { convert "$out/$1.png" -crop "$2" +repage -fx 'r > b + 0.15 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:; }
[ "$(warm sunrise 640x60+0+80)" -ge 3000 ] || fail "sunrise: no glow over the horizon ($(warm sunrise 640x60+0+80) warm pixels)"
[ "$(warm day 640x60+0+80)" = 0 ] || fail "day: a glow over the horizon"
left=$(warm sunrise 200x60+0+80); right=$(warm sunrise 200x60+440+80)
[ "$left" != "$right" ] || fail "sunrise: the glow is even all round ($left, $right)"
# Sunset, turned round toward the sun: the glow again over the horizon (row
# 220 of the free camera's full view), brightest on the sun's side (the right).
[ "$(warm sunset 640x50+0+170)" -ge 3000 ] || fail "sunset: no glow over the horizon ($(warm sunset 640x50+0+170) warm pixels)"
left=$(warm sunset 200x50+0+170); right=$(warm sunset 200x50+440+170)
[ "$right" -gt $((left * 2)) ] || fail "sunset: the glow is not toward the sun ($left, $right)"
# The textured sky at dusk and at night: high in the view, pale wisps over
# the dark sky that the same view without them does not show.
for name in dusk night; do
  wisps=$(compare -metric AE -fuzz 4% "$out/${name}_up.png[640x250+0+0]" "$out/${name}_wisps.png[640x250+0+0]" null: 2>&1 || true)
  [ "$wisps" -ge 1000 ] 2>/dev/null || fail "$name: only $wisps pixels of the textured sky"
  [ "$(bright ${name}_wisps 640x250+0+0)" -gt "$(bright ${name}_up 640x250+0+0)" ] || fail "$name: the wisps are not paler than the sky"
done
# Dawn, facing the sun below the horizon: the twilight band glows warm over
# the horizon on the sun's side and fades away from it.
[ "$(warm dawn 640x40+0+110)" -ge 1500 ] || fail "dawn: no twilight glow ($(warm dawn 640x40+0+110) warm pixels)"
left=$(warm dawn 320x40+0+110); right=$(warm dawn 320x40+320+110)
[ "$left" -gt $((right * 2)) ] || fail "dawn: the glow is not toward the sun ($left, $right)"
# Dusk faces away from the sun: no glow in view.
[ "$(warm dusk 640x40+0+110)" -le 50 ] || fail "dusk: a twilight glow away from the sun"
# Dawn, dusk and night: a dark sky with stars (isolated bright pixels) in it.
for name in dawn dusk night; do
  sky=$(rgb $name 320,60)
  [ "$(sum "$sky")" -lt 90 ] || fail "$name: the sky is not dark: $sky"
  stars=$(convert "$out/$name.png" -crop 640x120+0+0 +repage -colorspace gray -threshold 30% -format '%[fx:round(mean*w*h)]' info:)
  [ "$stars" -ge 5 ] && [ "$stars" -le 2000 ] || fail "$name: $stars star pixels"
done
# At 9 in the evening the moon stands low ahead to the right: a round pale
# body brighter than the sky around it.
moon=$(convert "$out/night.png" -crop 100x90+530+30 +repage -colorspace gray -threshold 15% -format '%[fx:round(mean*w*h)]' info:)
[ "$moon" -ge 600 ] && [ "$moon" -le 3000 ] || fail "night: no moon ($moon bright pixels)"
# By day no star is drawn.
stars=$(convert "$out/day.png" -crop 640x120+0+0 +repage -colorspace gray -negate -threshold 70% -format '%[fx:round(mean*w*h)]' info:)
[ "$stars" = 0 ] || fail "day: $stars dark specks in the sky"
share() {  # the share (percent) of the commonest colour in a box: share <name> <geometry>
  convert "$out/$1.png" -crop "$2" +repage -format %c histogram:info:- | sort -rn | sed -n 1p |
    awk -v n="${2%%+*}" '{split(n, d, "x"); print int(100 * $1 / (d[1] * d[2]))}'
}
# Below the storm: one flat grey-blue colour over the whole sky (the rain on
# the windscreen aside).
[ "$(share storm 640x130+0+0)" -ge 97 ] || fail "storm: the sky is not one colour ($(share storm 640x130+0+0)%)"
s=$(rgb storm 320,40)
IFS=, read -r r g b <<< "$s"
[ "$r" -ge 90 ] && [ "$r" -le 150 ] && [ "$b" -gt "$r" ] || fail "storm: sky colour $s"
# Under ground fog the sky is the cloud colour.
f=$(rgb fog 320,40)
[ "$f" != "$(rgb day 320,40)" ] || fail "fog: the sky is the clear day's"
[ "$(share fog 640x100+0+0)" -ge 97 ] || fail "fog: the sky is not one colour"
# Near the overcast's base the view is veiled toward white; at the base it is
# all white.
[ "$(bright veil 640x100+0+180)" -gt $(( $(bright day 640x100+0+180) + 12 )) ] || fail "veil: the view is not veiled"
[ "$(bright veil 640x100+0+180)" -lt 250 ] || fail "veil: the view is all white below the cloud"
[ "$(share incloud 640x288+0+0)" -ge 97 ] && [ "$(sum "$(rgb incloud 320,200)")" -ge 720 ] || fail "incloud: the view is not the cloud's white"
for name in day sun sunrise sunset dawn dusk night storm fog; do matches $name; done
# Without sky.res the flight still runs, its sky in the day colours.
fly nosky "5,0,0,0,0,0,0,0,0" "rm sky.res"
[ "$(sum "$(rgb nosky 320,5)")" -gt 300 ] || fail "nosky: $(rgb nosky 320,5)"
echo "aerolune2 sky: ok"
