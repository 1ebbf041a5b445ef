#!/usr/bin/env bash
# aerolune2's scenery objects on the demo data: from the parking place by day
# the tower, the hangars, the windsock and the painted taxiway line (a 160x120
# reduction matches the stored one); the windsock streams downwind in a wind
# and hangs in a calm; at night the airport's light rows and the tower's roof
# light burn; the outside
# view shows the aircraft with its propeller turning over a glowing disc and
# its control surfaces following the keys; at night its own lights burn only
# while its light switch is on; the view from the tower looks out of its cab
# over the runway's centre dashes and edge lines;
# a missing model or a damaged texture ends the flight naming the file.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/regions/sanfran/gen/modelmip.tag" ] || { echo "demo scenery missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
run() {  # run <name> <expected exit> <keys> <switches...>
  local name=$1 want=$2 keys=$3
  shift 3
  rm -rf "$out/$name" && cp -r "$QM_DEMO" "$out/$name"
  (cd "$out/$name" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf 'opt_video_resolution 2\n' > arl2.cfg
   [ -n "${PREPARE:-}" ] && eval "$PREPARE"
   # (b at frame 6: the parked start's parking brake off, its reminder out of the view)
   printf "6 key down 30\n7 key up 30\n$keys" > keys
   set +e
   SIM_WORLD_CONDITIONS="${CONDITIONS:-}" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys PLATFORM_DUMP_DIR="$out/$name.frames" \
     PLATFORM_DUMP_FRAMES=${DUMP:-15,30,60} PLATFORM_TRACE="$out/$name.trace" \
     PLATFORM_FRAME_LIMIT=${FRAMES:-200} "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 +noarq "$@" \
     > ../$name.out 2> ../$name.err
   echo $? > ../$name.rc)
  [ "$(cat "$out/$name.rc")" = "$want" ] || fail "$name: exit $(cat "$out/$name.rc"), wanted $want: $(tail -3 "$out/$name.err")"
  rm -rf "$out/$name"
}
count() {  # count <frame> <r,g,b>: pixels of that colour
  convert "$1" -fill black +opaque "rgb($2)" -fill white -opaque "rgb($2)" -format '%[fx:round(mean*w*h)]' info:
}
rgb() {  # rgb <frame> [crop]: "r g b" a pixel
  convert "$1" ${2:+-crop $2} txt:- | sed -n 's/.*: (\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p'
}
extent() {  # extent <frame> <r,g,b>: width and height of the box around that colour in the scene
  convert "$1" -crop 640x288+0+0 txt:- | grep "($2)" | awk -F'[,:]' 'NR == 1 {x0 = x1 = $1; y0 = y1 = $2}
    {if ($1 < x0) x0 = $1; if ($1 > x1) x1 = $1; if ($2 < y0) y0 = $2; if ($2 > y1) y1 = $2}
    END {if (NR) print x1 - x0 + 1, y1 - y0 + 1; else print 0, 0}'
}

# 1. From the parking place by day: the tower's white shaft and amber roof,
# the hangars' striped grey walls and the windsock stand on the apron; the
# yellow taxiway line leads ahead.
run ground 0 '90 key down 01\n91 key up 01\n'
f="$out/ground.frames/frame00030.bmp"
[ "$(count "$f" 240,176,32)" -gt 10 ] || fail "ground: no tower roof"
[ "$(count "$f" 230,230,230)" -gt 10 ] || fail "ground: no tower shaft"
[ "$(count "$f" 128,128,136)" -gt 10 ] || fail "ground: no hangar steel"
[ "$(count "$f" 230,190,40)" -gt 100 ] || fail "ground: no taxiway line"
convert "$f" -scale 160x120 "$out/ground_160x120.png"
stored="$(dirname "$0")/data/aerolune2_objects_160x120.png"
if [ -n "${QM_E2E_RECORD:-}" ]; then cp "$out/ground_160x120.png" "$stored"; fi
diff=$(compare -metric AE -fuzz 4% "$out/ground_160x120.png" "$stored" null: 2>&1 || true)
[ "${diff%% *}" -lt 200 ] || fail "ground: the reduction differs from the stored one in $diff pixels"

# 2. The orange sock hangs down the pole (taller than wide) in the calm of
# the first run, and streams downwind (wider than tall) in a 20-knot wind.
read -r w h <<< "$(extent "$out/ground.frames/frame00060.bmp" 250,100,20)"
[ "$h" -gt "$w" ] && [ "$w" -gt 0 ] || fail "calm: the sock is ${w}x$h"
grep -q 'AirportFieldCreate' "$out/ground.err" && fail "ground: the airport field is a stand-in"
FRAMES=62 CONDITIONS=2,0,0,0,20,6,0,0,0 run wind 0 ''
read -r w h <<< "$(extent "$out/wind.frames/frame00060.bmp" 250,100,20)"
[ "$w" -gt "$h" ] && [ "$h" -gt 0 ] || fail "wind: the sock is ${w}x$h"

# 3. At night the taxiway's blue edge and green centre lights burn ahead, and
# to the left (keypad 4) the runway's and the approach's white lights.
FRAMES=62 CONDITIONS=5,0,0,0,0,0,0,0,0 run night 0 '20 key down 4b\n21 key up 4b\n'
lights() {  # lights <frame> <crop>: blue, green and white light pixels
  rgb "$1" "$2" | awk '$3 > 200 && $1 < 90 && $2 < 90 {b++} $2 > 200 && $1 < 120 && $3 < 120 {g++}
    $1 > 200 && $2 > 200 && $3 > 200 {w++} END {print b + 0, g + 0, w + 0}'
}
read -r blue green white <<< "$(lights "$out/night.frames/frame00015.bmp" 640x288+0+0)"
[ "$blue" -gt 50 ] && [ "$green" -gt 50 ] || fail "night: taxiway lights blue $blue green $green"
read -r blue green white <<< "$(lights "$out/night.frames/frame00060.bmp" 640x480+0+0)"
[ "$white" -gt 30 ] || fail "night: runway lights $white"
# The tower's roof light burns white above its roof (the tower's top at about
# (130, 118) ahead on the left).
read -r blue green white <<< "$(lights "$out/night.frames/frame00015.bmp" 16x10+122+108)"
[ "$white" -ge 3 ] || fail "night: no light on the tower's roof ($white white)"
# By day the field shows lines, not lights.
read -r blue green white <<< "$(lights "$out/ground.frames/frame00030.bmp" 640x288+0+0)"
[ "$blue" -eq 0 ] || fail "ground: lights by day ($blue blue)"

# 4. An outside view (F5): the aircraft is drawn.
run outside 0 '20 key down 3f\n21 key up 3f\n90 key down 01\n91 key up 01\n'
grep -q 'no renderer for model 2053' "$out/outside.err" && fail "outside: the aircraft has no renderer"
convert "$out/outside.frames/frame00060.bmp" "$out/outside.png"

# 4b. From inside (F1, view mode 10) the aircraft's own model is hidden: no
# fuselage grey over the ground ahead; back outside (F5) it is drawn again.
FRAMES=62 DUMP=30,60 run inside 0 '20 key down 3b\n21 key up 3b\n40 key down 3f\n41 key up 3f\n'
grep -q ' cam mode 10 ' "$out/inside.trace" || fail "inside: no view mode 10"
convert "$out/inside.frames/frame00030.bmp" -crop 640x220+0+260 +repage "$out/inside_30.png"
fuselage=$(count "$out/inside_30.png" 70,70,74)
[ "$fuselage" -lt 20 ] || fail "inside: the aircraft is drawn from inside ($fuselage pixels)"
[ "$(count "$out/inside.frames/frame00060.bmp" 70,70,74)" -gt 1000 ] || fail "inside: the aircraft stays hidden outside"

# 5. From behind (F8) on the ground: with the engine started (e) the grey
# propeller disc turns at the nose from frame to frame over the pale glow of
# the aircraft's glow texture, yellow toward the blade tips; never started,
# the black blades stand still and nothing glows. Holding up and left (arrows) from frame 40
# deflects the elevator and the ailerons.
aircraft() {  # aircraft <run> <frame>: the aircraft's part of the frame
  convert "$out/$1.frames/frame000$2.bmp" -crop 200x120+220+180 +repage "$out/$1_$2.png"
}
start='10 key down 12\n11 key up 12\n'
chase='20 key down 42\n21 key up 42\n'
for r in running:"$start$chase" stopped:"$chase" held:"$start$chase"'40 key down 48 ext\n40 key down 4b ext\n'; do
  FRAMES=92 DUMP=90,91 run "${r%%:*}" 0 "${r#*:}"
  aircraft "${r%%:*}" 90
  aircraft "${r%%:*}" 91
done
differ() { compare -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1 || true; }
[ "$(count "$out/running_90.png" 128,128,136)" -gt 20 ] || fail "running: no propeller disc"
[ "$(differ running_90 running_91)" -gt 20 ] || fail "running: the disc does not turn"
[ "$(count "$out/stopped_90.png" 128,128,136)" -eq 0 ] || fail "stopped: a disc without the engine"
[ "$(count "$out/stopped_90.png" 16,16,24)" -gt 20 ] || fail "stopped: no blades"
[ "$(differ stopped_90 stopped_91)" -eq 0 ] || fail "stopped: the blades move"
[ "$(differ running_90 held_90)" -gt 100 ] || fail "held: the surfaces do not follow the keys"
glowing() {  # glowing <image>: the ground lightened toward the glow's pale and yellow colours
  # (red from 140: the pale meadow green beside the taxiway is no glow)
  rgb "$out/$1.png" | awk '$1 >= 140 && $1 <= 200 && $2 >= 140 && $3 <= 110 {n++} END {print n + 0}'
}
[ "$(glowing running_90)" -gt 50 ] || fail "running: the disc does not glow ($(glowing running_90))"
[ "$(glowing stopped_90)" -eq 0 ] || fail "stopped: a glow without the engine"

# 5b. At night from behind: the aircraft's lights stay dark with its light
# switch off (as it starts); once L (Shift+l) turns it on, the white lights
# at the wing tips, the tail and the nose burn, with the red beacon on the fin.
switch_on='30 key down 2a\n31 key down 26\n32 key up 26\n33 key up 2a\n'
for r in lightsoff:"$chase" lightson:"$chase$switch_on"; do
  FRAMES=62 DUMP=60 CONDITIONS=5,0,0,0,0,0,0,0,0 run "${r%%:*}" 0 "${r#*:}"
  aircraft "${r%%:*}" 60
done
burning() {  # burning <image>: white and red light pixels
  rgb "$out/$1.png" | awk '$1 > 200 && $2 > 200 && $3 > 200 {w++} $1 > 200 && $2 < 80 && $3 < 80 {r++} END {print w + 0, r + 0}'
}
read -r white red <<< "$(burning lightsoff_60)"
[ "$white" -eq 0 ] && [ "$red" -eq 0 ] || fail "lightsoff: the aircraft's lights burn ($white white, $red red)"
read -r white red <<< "$(burning lightson_60)"
[ "$white" -gt 200 ] && [ "$red" -gt 20 ] || fail "lightson: white $white, red $red"

# 6. The view from the tower (Shift+T): the eye in the cab 22.5 m above the
# tower's foot, under the cab's blue ceiling and over its grey floor, the
# hangars' steel out of the window.
FRAMES=62 DUMP=60 run tower 0 '20 key down 2a\n21 key down 14\n22 key up 14\n23 key up 2a\n'
grep -q ' cam mode 12 at 8412.00 8322.00 44.50 ' "$out/tower.trace" || fail "tower: $(grep ' cam ' "$out/tower.trace" | tail -1)"
f="$out/tower.frames/frame00060.bmp"
convert "$f" "$out/tower.png"
[ "$(convert "$f" -format '%[pixel:p{320,30}]' info:)" = "srgb(30,60,120)" ] || fail "tower: no ceiling"
[ "$(convert "$f" -format '%[pixel:p{320,450}]' info:)" = "srgb(120,120,120)" ] || fail "tower: no floor"
[ "$(count "$f" 128,128,136)" -gt 100 ] || fail "tower: no hangars out of the window"
# Out of the window to the left the runway: its centre-line dashes (the map's
# marks) and, along both edges, the painted white edge lines, fine at this
# distance; nothing of the taxiway's yellow line is drawn over the sky.
convert "$f" -crop 330x45+0+240 +repage "$out/tower_runway.png"
[ "$(count "$out/tower_runway.png" 230,230,230)" -gt 100 ] || fail "tower: no runway centre dashes"
[ "$(count "$out/tower_runway.png" 235,235,230)" -ge 20 ] || fail "tower: no runway edge lines"
convert "$f" -crop 600x150+20+80 +repage "$out/tower_sky.png"
[ "$(count "$out/tower_sky.png" 230,190,40)" = 0 ] || fail "tower: taxiway line pixels over the sky"

# 7. Loose files only: a missing model and a damaged texture end the flight by name.
PREPARE="rm regions/sanfran/gen/hangar0.bin" run nomodel 1 '90 key down 01\n91 key up 01\n' +ignore_model_tagfile
grep -q 'Error: Cannot find model hangar0' "$out/nomodel.err" || fail "nomodel: $(tail -2 "$out/nomodel.err")"
PREPARE="truncate -s 40 regions/sanfran/gen/hangar.mip" run badmip 1 '90 key down 01\n91 key up 01\n' +ignore_model_tagfile
grep -q 'Error: hangar.mip: ' "$out/badmip.err" || fail "badmip: $(tail -2 "$out/badmip.err")"
# The packed copies serve when the loose ones are gone.
PREPARE="rm regions/sanfran/gen/hangar0.bin regions/sanfran/gen/hangar.mip" run packed 0 '90 key down 01\n91 key up 01\n'
# A light field naming a point past its list leaves the airport dark and names the file.
past_list() {  # the last element of DEMA's lights names point 255
  local f=regions/sanfran/airports/dema/lights.fld
  printf '\xff\x00\x00\x00' | dd of=$f bs=1 seek=$(($(stat -c %s $f) - 12)) conv=notrunc 2>/dev/null
}
FRAMES=17 PREPARE=past_list CONDITIONS=5,0,0,0,0,0,0,0,0 run badfield 0 ''
grep -q 'lights.fld" is unreadable: element .* names point' "$out/badfield.err" || fail "badfield: $(grep -i fld "$out/badfield.err" | tail -2)"
# Below the horizon: the night sky has blue stars.
read -r blue green white <<< "$(lights "$out/badfield.frames/frame00015.bmp" 640x136+0+152)"
[ "$blue" -eq 0 ] || fail "badfield: lights burn ($blue blue)"
echo "objects: ok"
