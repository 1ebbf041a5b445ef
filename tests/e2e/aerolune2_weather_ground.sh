#!/usr/bin/env bash
# aerolune2's ground under the weather's light, in software (null backend, on
# a 16-bit page and on an 8-bit one) and through GL (run under xvfb-run).
# 250 units over DEMA (Page Up) below a storm with full precipitation the
# ground fades into the storm's fog within about 2 km (1000 m of fog
# distance: the band below the horizon is the fog's colour, without the clear
# day's contrast) and is darker than the clear flight's at the same place
# (the under-cloud light's weight). On the ground under the ground fog the
# near ground is darker than on a clear day (the fog's light) and the far
# hills fade toward the fog's colour (by the haze's distance, horizontally).
# The 8-bit page fades through the tables' nearest palette entries and draws
# no haze in clear air: there the storm's fog and the ground fog's darker
# ground are checked.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/panels.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
export PLATFORM_DIALOG_ANSWERS=ok
run() {  # run <name> <backend> <conditions> <keys> <hardware 3D asked (16-bit page)>
  local name=$1
  rm -rf "$out/$name.d" && cp -r "$QM_DEMO" "$out/$name.d"
  (cd "$out/$name.d" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf 'opt_video_resolution 2\n' > arl2.cfg
   # (the pointer's cross goes over the panel, out of the view)
   printf "5 mouse move 632 472\n6 key down 30\n7 key up 30\n$4" > keys
   set +e
   SIM_WORLD_CONDITIONS=$3 PLATFORM_BACKEND=$2 PLATFORM_GL=yes PLATFORM_CLOCK_STEP_MS=33 \
     PLATFORM_INPUT_SCRIPT=keys PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=30 PLATFORM_FRAME_LIMIT=32 \
     "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 +noarq random=5 opt_hw_acceleration=$5 \
     > "$out/$name.out" 2> "$out/$name.err"
   echo $? > "$out/$name.rc")
  rm -rf "$out/$name.d"
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  [ "$2" = null ] || grep -q 'hardware 3D on ' "$out/$name.err" || fail "$name: hardware 3D not started"
  convert "$out/$name/frame00030.bmp" "$out/$name.png"
}
grey() { convert "$out/$1.png" -crop "$2" +repage -colorspace gray -format '%[fx:round(255*mean)]' info:; }
spread() { convert "$out/$1.png" -crop "$2" +repage -colorspace gray -format '%[fx:round(255*standard_deviation)]' info:; }
# The mean difference (0 .. 255) of a box from one colour.
off() { convert "$out/$1.png" -crop "$2" +repage \( +clone -fill "$3" -colorize 100 \) -compose difference -composite \
          -colorspace gray -format '%[fx:round(255*mean)]' info:; }
up='10 key down 49 ext\n11 key up 49 ext\n'
for page in sw:null:1 gl:sdl2:1 sw8:null:0; do
  IFS=: read -r b backend hw <<< "$page"
  run "clear-$b" "$backend" 2,0,0,0,0,0,0,0,0 "$up" "$hw"
  run "storm-$b" "$backend" 2,4,1000,3000,10,0,1,0,0 "$up" "$hw"
  run "parked-$b" "$backend" 2,0,0,0,0,0,0,0,0 '' "$hw"
  run "fog-$b" "$backend" 2,0,0,3000,0,0,0,0,1 '' "$hw"
done
bits() { od -An -t u2 -j28 -N2 "$out/$1/frame00030.bmp" | tr -d ' '; }
[ "$(bits storm-sw)" = 16 ] && [ "$(bits storm-gl)" = 16 ] && [ "$(bits storm-sw8)" = 8 ] || fail "not the pages asked for"
for b in sw gl sw8; do
  ground=640x130+0+155 far=640x25+0+152
  sky=$(convert "$out/storm-$b.png" -format '%[pixel:p{320,60}]' info:)
  c=$(grey "clear-$b" $ground) s=$(grey "storm-$b" $ground)
  echo "$b: ground grey $c clear, $s under the storm; far band off the storm's sky by $(off "storm-$b" $far "$sky"), spread $(spread "clear-$b" $far) clear, $(spread "storm-$b" $far) storm"
  [ "$b" = sw8 ] || [ "$s" -lt "$c" ] || fail "$b storm: the ground ($s) is not darker than the clear day's ($c)"
  [ "$(off "storm-$b" $far "$sky")" -le 12 ] || fail "$b storm: the ground 2 km off is not in the fog"
  [ $((3 * $(spread "storm-$b" $far))) -le "$(spread "clear-$b" $far)" ] || fail "$b storm: the far ground keeps its contrast"
  near=640x120+0+165 hills=120x6+460+151
  fogsky=$(convert "$out/fog-$b.png" -format '%[pixel:p{320,60}]' info:)
  c=$(grey "parked-$b" $near) f=$(grey "fog-$b" $near)
  echo "$b: near ground grey $c clear, $f in the ground fog; the hills off the fog by $(off "fog-$b" $hills "$fogsky"), the near ground by $(off "fog-$b" $near "$fogsky")"
  [ "$f" -le $((c - 10)) ] || fail "$b fog: the near ground ($f) is not darker than the clear day's ($c)"
  # (the hills' distance from the fog's colour an eighth less than the near ground's)
  [ "$b" = sw8 ] || [ $((8 * $(off "fog-$b" $hills "$fogsky"))) -le $((7 * $(off "fog-$b" $near "$fogsky"))) ] || fail "$b fog: the hills do not fade toward the fog"
done
echo "aerolune2 weather on the ground: ok"
