#!/usr/bin/env bash
# The region map shown while a flight warms up: the heading at the top, the
# airports' names at their map points and the region's outline, drawn on the
# page that the flight shows before its first view.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }
cp -r "$QM_DEMO" "$out/demo"
cd "$out/demo"
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
printf 'opt_video_resolution 2\n' > arl2.cfg
set +e
PLATFORM_CLOCK_STEP_MS=33 PLATFORM_DUMP_DIR="$out/frames" PLATFORM_DUMP_FRAMES=2 PLATFORM_FRAME_LIMIT=4 \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 +noarq random=5 > "$out/map.out" 2> "$out/map.err"
rc=$?
set -e
[ "$rc" = 0 ] || fail "exit $rc: $(tail -3 "$out/map.err")"
! grep -q 'region map: no' "$out/map.err" || fail "$(grep 'region map: no' "$out/map.err")"
convert "$out/frames/frame00002.bmp" "$out/map.png"
lit() { convert "$out/map.png" -crop "$1" +repage -colorspace gray -fx 'u > 0.5 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:; }
# The outline (map units 170..540 x 100..380): its top edge a row of light
# from screen x 13 to 494, its right side a column near x 494 from y 100 to 380; inside it
# nothing but the names.
top=$(lit 470x1+18+100); side=$(lit 3x270+492+105)
[ "$top" -ge 460 ] || fail "the outline's top edge: $top of 470 pixels"
[ "$side" -ge 260 ] || fail "the outline's right edge: $side of 270 pixels"
[ "$(lit 150x100+300+260)" = 0 ] || fail "light inside the outline away from the names"
# The heading at (200, 4) and each airport's name at its own map point:
# dema's centre (8192, 8192) at screen (208, 240), demb's (16192, 11192) at (312, 210),
# with nothing between them.
[ "$(lit 200x16+200+4)" -ge 40 ] || fail "no heading"
[ "$(lit 40x12+205+240)" -ge 20 ] || fail "no dema at its centre"
[ "$(lit 40x12+309+210)" -ge 20 ] || fail "no demb at its centre"
[ "$(lit 60x10+250+225)" = 0 ] || fail "light between the two names"
echo "aerolune2 region map: ok"
