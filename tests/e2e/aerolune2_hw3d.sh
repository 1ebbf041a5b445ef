#!/usr/bin/env bash
# A flight with hardware 3D chosen (opt_hw_acceleration=1), run under xvfb-run
# with the sdl2 backend: GL starts and brackets each page; when its context
# cannot be made the flight says so and draws in software; on the null
# backend no device is detected and the flight draws in software unasked.
# 250 units up over DEMA (Page Up), the terrain drawn through GL is the
# software picture within a mean difference of 16 per channel, and no sky
# shows below its horizon. In a lightning storm through GL: below the cloud
# the flashes light the whole view for a frame or more (the device's
# translucent quad) and the cockpit panel stays over the view; above a low storm the deck's white top covers the ground.
# At night the GL view takes the night palette and its light remap: it is the
# software night within the same mean difference.
# Without the traffic (+noai): an aircraft put up over the field is called
# by the tower on 121.5, its caption over the pictures compared here.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/panels.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
printf 'opt_video_resolution 2\n' > arl2.cfg
fail() { echo "FAIL: $*"; exit 1; }
# Under the display a message box would wait for a click: the runs answer
# their boxes from the script instead (and print them on stderr).
export PLATFORM_DIALOG_ANSWERS=ok
bmp_bits() { od -An -t u2 -j28 -N2 "$1" | tr -d ' '; }
run() {  # run <name> <backend> <PLATFORM_GL>
  local name=$1
  # (parked, the brake set: the reminder box is drawn on the moving page)
  printf '10 key down 49 ext\n11 key up 49 ext\n40 key down 01\n41 key up 01\n60 key down 01\n61 key up 01\n' > "$out/$name.keys"
  set +e
  PLATFORM_BACKEND=$2 PLATFORM_GL=$3 PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" \
    PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=30 PLATFORM_FRAME_LIMIT=300 \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +noai +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5 opt_hw_acceleration=1 >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  [ "$(bmp_bits "$out/$name/frame00030.bmp")" = 16 ] || fail "$name: the flight is not 16-bit"
  convert "$out/$name/frame00030.bmp" "$out/$name.png"
  # The page's 2D drawing (the sky's background) is kept above the horizon;
  # below it the terrain covers every pixel.
  local sky
  sky=$(convert "$out/$name.png" -format '%[pixel:p{10,10}]' info:)
  echo "$sky" > "$out/$name.colours"
  local holes
  # (the scene's window of the cockpit view ends at row 288, over the panel)
  holes=$(convert "$out/$name.png" -crop 640x28+0+260 +repage -fill black +opaque "$sky" -fill white -opaque "$sky" \
    -format '%[fx:round(mean*w*h)]' info:)
  [ "$holes" = 0 ] || fail "$name: $holes sky pixels below the horizon"
}
# Mean difference per channel (0 .. 255) of two frames.
mean_diff() { { compare -metric MAE "$1" "$2" null: 2>&1 || true; } | sed 's/.*(\(.*\))/\1/' | awk '{ printf "%d", $1 * 255 + 0.5 }'; }
run gl sdl2 yes
grep -q 'hardware 3D on ' "$out/gl.err" || fail "gl: hardware 3D not started: $(grep -i hardware "$out/gl.err")"
run once sdl2 once
grep -q 'Hardware 3D could not be started' "$out/once.err" || fail "once: no message"
grep -q 'hardware 3D off' "$out/once.err" || fail "once: not drawn in software"
run null null yes
! grep -qi 'hardware 3D' "$out/null.err" || fail "null: hardware 3D was tried"
[ "$(cat "$out/gl.colours")" = "$(cat "$out/null.colours")" ] || fail "gl sky differs: $(cat "$out/gl.colours") vs $(cat "$out/null.colours")"
[ "$(cat "$out/once.colours")" = "$(cat "$out/null.colours")" ] || fail "once sky differs"
d=$(mean_diff "$out/gl.png" "$out/null.png")
echo "GL frame: mean difference $d per channel of the software frame"
[ "$d" -le 16 ] || fail "the GL terrain differs from the software one by $d per channel"
d=$(mean_diff "$out/once.png" "$out/null.png")
[ "$d" -le 4 ] || fail "the fallback frame differs from the software one by $d per channel"
storm() {  # storm <name> <conditions> <frames> <limit> [backend]
  local name=$1 backend=${5:-sdl2}
  # (b at frame 6: the parked start's parking brake off, its reminder out of the view)
  printf '6 key down 30\n7 key up 30\n10 key down 49 ext\n11 key up 49 ext\n' > "$out/$name.keys"
  set +e
  SIM_WORLD_CONDITIONS=$2 PLATFORM_BACKEND=$backend PLATFORM_GL=yes PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" \
    PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=$3 PLATFORM_FRAME_LIMIT=$4 \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +noai +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 +noarq random=5 opt_hw_acceleration=1 >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  [ "$backend" = null ] || grep -q 'hardware 3D on ' "$out/$name.err" || fail "$name: hardware 3D not started"
}
grey() { convert "$1" -crop "$2" +repage -colorspace gray -format '%[fx:round(255*mean)]' info:; }
# phase, weather, base ft, top ft, wind kt, direction, precipitation, haze, ground fog
storm flash "2,4,1000,3000,10,0,1,0,0" "$(seq -s, 20 2 120)" 125
flashes=0 last=
for f in "$out"/flash/frame*.bmp; do
  g=$(grey "$f" 640x200+0+0)
  [ -n "$last" ] && [ "$g" -ge $((last + 5)) ] && { flashes=$((flashes + 1)); cp "$f" "$out/flash.bmp"; }
  last=$g
done
echo "storm: $flashes frames brighter than the one before"
[ "$flashes" -ge 1 ] || fail "storm: no lightning flash lit the view"
convert "$out/flash.bmp" "$out/flash.png"
# The rain and the flash go back into the page before the cockpit is drawn over it.
[ "$(grey "$out/flash.bmp" 640x150+0+300)" -ge 40 ] || fail "storm: the cockpit panel is not drawn over the GL view"
storm deck "2,4,100,300,10,0,1,0,0" 30 35
convert "$out/deck/frame00030.bmp" "$out/deck.png"
white=$(convert "$out/deck.png" -crop 640x100+0+170 +repage -colorspace gray -fx 'u > 0.8 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:)
[ "$white" -ge 32000 ] || fail "deck: the storm's cloud top does not cover the ground ($white of 64000 pixels white)"
storm night-gl "5,0,0,0,0,0,0,0,0" 30 35
storm night-sw "5,0,0,0,0,0,0,0,0" 30 35 null
convert "$out/night-gl/frame00030.bmp" "$out/night-gl.png"
convert "$out/night-sw/frame00030.bmp" "$out/night-sw.png"
d=$(mean_diff "$out/night-gl.png" "$out/night-sw.png")
echo "GL night: mean difference $d per channel of the software night"
[ "$d" -le 16 ] || fail "the GL night differs from the software one by $d per channel"
# The sky through GL: its pictures and flat colours in the page's colours,
# without the phase's light remap, and its layers through the 3D context's
# fog remap. Dawn's twilight band, the sunrise glow and the moon at night are
# the software frames within a small mean difference, and the moon stays as
# bright as in software. Facing the sun at 7 the GL view has the disc, its
# flare and the tint; under ground fog GL draws the sun's fog picture (no
# white in it) where the software draws its one picture.
sky() {  # sky <name> <conditions> <backend> <config line> [keys]
  local name=$1 keys=${5:-'10 key down 49 ext\n11 key up 49 ext\n'}
  rm -rf "$out/$name.d" && cp -r "$QM_DEMO" "$out/$name.d"
  (cd "$out/$name.d" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini &&
   # (b at frame 6: the parked start's parking brake off, its reminder out of the view)
   printf "opt_video_resolution 2\n$4" > arl2.cfg && printf "6 key down 30\n7 key up 30\n$keys" > keys
   set +e
   SIM_WORLD_CONDITIONS=$2 PLATFORM_BACKEND=$3 PLATFORM_GL=yes PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys \
     PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=60 PLATFORM_FRAME_LIMIT=62 \
     "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +noai +fly ai_density_multiplier=0 ai_init_time=0 +noarq random=5 opt_hw_acceleration=1 >"$out/$name.out" 2>"$out/$name.err"
   echo $? > "$out/$name.rc")
  rm -rf "$out/$name.d"
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  [ "$3" = null ] || grep -q 'hardware 3D on ' "$out/$name.err" || fail "$name: hardware 3D not started"
  convert "$out/$name/frame00060.bmp" "$out/$name.png"
}
count() {  # pixels of a box above a grey threshold: count <name> <geometry> <percent>
  convert "$out/$1.png" -crop "$2" +repage -colorspace gray -threshold "$3%" -format '%[fx:round(mean*w*h)]' info:
}
whites() { convert "$out/$1.png" -crop "$2" +repage -fill black +opaque white -fill white -opaque white -format '%[fx:round(mean*w*h)]' info:; }
for pair in "dawn 0,0,0,0,0,0,0,0,0 " "sunrise 1,0,0,0,0,0,0,0,0 " "moon 5,0,0,0,0,0,0,0,0 reg_NightTime 21 0\n" \
            "sun 2,0,0,0,0,0,0,0,0 reg_DayTime 7 0\n"; do
  read -r name conditions config <<< "$pair"
  sky "$name-gl" "$conditions" sdl2 "${config:+$config\n}"
  sky "$name-sw" "$conditions" null "${config:+$config\n}"
  d=$(mean_diff "$out/$name-gl.png" "$out/$name-sw.png")
  echo "GL $name: mean difference $d per channel of the software frame"
  [ "$d" -le 6 ] || fail "the GL $name differs from the software one by $d per channel"
done
gl=$(count moon-gl 100x90+530+30 15); sw=$(count moon-sw 100x90+530+30 15)
[ "$gl" -ge $((sw * 9 / 10)) ] && [ "$gl" -ge 600 ] || fail "moon: the GL moon is dimmer than the software one ($gl, $sw bright pixels)"
[ "$(whites sun-gl 640x100+0+0)" -ge 300 ] || fail "sun: no sun disc through GL"
# The sky, the disc and the flare's blends: more than the sky and the disc.
n=$(convert "$out/sun-gl.png" -crop 640x100+0+0 +repage -format %c histogram:info:- | wc -l)
[ "$n" -ge 3 ] || fail "sun: no flare through GL ($n colours)"
sky fogsun-gl 2,0,0,3000,0,0,0,0,1 sdl2 'reg_DayTime 7 0\n' ' '
sky fogsun-sw 2,0,0,3000,0,0,0,0,1 null 'reg_DayTime 7 0\n' ' '
[ "$(count fogsun-gl 640x100+0+0 88)" -ge 1500 ] || fail "fog sun: no disc through GL ($(count fogsun-gl 640x100+0+0 88) bright pixels)"
[ "$(whites fogsun-gl 640x100+0+0)" = 0 ] || fail "fog sun: GL drew the clear-sky picture under fog"
[ "$(whites fogsun-sw 640x100+0+0)" -ge 300 ] || fail "fog sun: the software sun is not its one picture"
echo "aerolune2 hardware 3D: ok"
