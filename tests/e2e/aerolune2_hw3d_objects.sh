#!/usr/bin/env bash
# aerolune2's flat-coloured model faces through GL (run under xvfb-run): the
# same views drawn in software (null backend) and through GL, object by
# object. From the parking place: the tower's amber roof, white shaft and
# blue cab, the windsock and the yellow taxiway line; from behind (F8) the
# aircraft's wings, their leading edges, the tailplane and the fin; from the
# tower (Shift+T) the hangars' roofs and the cab's ceiling. In each object's
# box the GL frame has the software frame's colour (within a fuzz of 5%,
# about 13 of 255 per channel) on as many pixels within a quarter.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/regions/sanfran/gen/modelmip.tag" ] || { echo "demo scenery missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
export PLATFORM_DIALOG_ANSWERS=ok
run() {  # run <name> <backend> <keys> <frame>
  local name=$1
  rm -rf "$out/$name.d" && cp -r "$QM_DEMO" "$out/$name.d"
  (cd "$out/$name.d" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf 'opt_video_resolution 2\n' > arl2.cfg
   # (the pointer's cross goes over the panel, out of the view)
   printf "5 mouse move 632 472\n6 key down 30\n7 key up 30\n$3" > keys
   set +e
   SIM_WORLD_CONDITIONS=2,0,0,0,0,0,0,0,0 PLATFORM_BACKEND=$2 PLATFORM_GL=yes PLATFORM_CLOCK_STEP_MS=33 \
     PLATFORM_INPUT_SCRIPT=keys PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=$4 PLATFORM_FRAME_LIMIT=$(($4 + 2)) \
     "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 +noarq random=5 opt_hw_acceleration=1 \
     > "$out/$name.out" 2> "$out/$name.err"
   echo $? > "$out/$name.rc")
  rm -rf "$out/$name.d"
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  [ "$2" = null ] || grep -q 'hardware 3D on ' "$out/$name.err" || fail "$name: hardware 3D not started"
  convert "$out/$name/frame$(printf %05d "$4").bmp" "$out/$name.png"
}
count() {  # count <image> <box> <r,g,b>: pixels of about that colour in the box
  convert "$1" -crop "$2" +repage -fuzz 5% -fill black +opaque "rgb($3)" -fill white -opaque "rgb($3)" \
    -format '%[fx:round(mean*w*h)]' info:
}
for view in ground:'90 key down 01\n91 key up 01\n':30 behind:'20 key down 42\n21 key up 42\n':60 \
            tower:'20 key down 2a\n21 key down 14\n22 key up 14\n23 key up 2a\n':60; do
  IFS=: read -r name keys frame <<< "$view"
  run "$name-sw" null "$keys" "$frame"
  run "$name-gl" sdl2 "$keys" "$frame"
done
# view, object, box, the software colour, the least the software frame shows
while read -r view object box colour least; do
  sw=$(count "$out/$view-sw.png" "$box" "$colour")
  gl=$(count "$out/$view-gl.png" "$box" "$colour")
  echo "$view $object: $sw pixels in software, $gl through GL"
  [ "$sw" -ge "$least" ] || fail "$object: not in the software frame ($sw pixels of rgb($colour))"
  [ $((4 * gl)) -ge $((3 * sw)) ] && [ $((4 * gl)) -le $((5 * sw)) ] ||
    fail "$object: $gl pixels of rgb($colour) through GL, $sw in software"
done <<'EOF'
ground roof 26x40+118+120 240,176,32 30
ground shaft 26x40+118+120 230,230,230 100
ground cab 26x40+118+120 30,60,120 100
ground windsock 8x14+196+148 250,100,20 8
ground taxiline 60x100+290+160 230,190,40 500
behind wings 200x20+225+220 115,138,165 800
behind edges 220x10+220+232 247,178,33 400
behind tailplane 100x20+270+270 247,178,33 800
behind fin 20x70+310+145 231,190,41 150
tower hangar-roofs 100x12+165+275 99,85,57 600
tower ceiling 640x20+0+0 30,60,120 10000
EOF
echo "aerolune2 GL objects: ok"
