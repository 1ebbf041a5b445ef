#!/usr/bin/env bash
# aerolune2's terrain on the demo data: the World client starts the tiles and
# the map textures of the region, the height key reads the ground under the
# aircraft from the finest tiles (packed or loose), and damaged or missing
# tile files end the run naming the file.
# Without the traffic (+noai): an aircraft put up over the field is called
# by the tower on 121.5, its caption over the pictures compared here.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/regions/sanfran/geos/geotiles.tag" ] || { echo "demo terrain missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
geos=regions/sanfran/geos
run() {  # run <name> <expected exit> <switches...>: Page Down (the ground), then Escape
  local name=$1 want=$2
  shift 2
  rm -rf "$out/$name" && cp -r "$QM_DEMO" "$out/$name"
  (cd "$out/$name" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf 'opt_video_resolution 2\n' > arl2.cfg
   [ -n "${PREPARE:-}" ] && eval "$PREPARE"
   # (b at frame 6: the parked start's parking brake off, its reminder out of the view)
   printf '6 key down 30\n7 key up 30\n40 key down 51 ext\n41 key up 51 ext\n60 key down 01\n61 key up 01\n80 key down 01\n81 key up 01\n' > keys
   set +e
   PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys PLATFORM_FRAME_LIMIT=300 \
     "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +noai +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 "$@" > ../$name.out 2> ../$name.err
   echo $? > ../$name.rc)
  [ "$(cat "$out/$name.rc")" = "$want" ] || fail "$name: exit $(cat "$out/$name.rc"), wanted $want: $(tail -3 "$out/$name.err")"
  rm -rf "$out/$name"
}

# 1. Tiles and textures start with the flight; the ground is read.
PREPARE= run plain 0
grep -q 'terrain: regions.sanfran.geos., 2 x 2 tiles, levels to 5' "$out/plain.err" || fail "plain: tiles not started"
grep -q 'terrain textures: compressed to digit 2' "$out/plain.err" || fail "plain: textures not started"

# 2. The packed copy serves when the loose file is damaged; ignored, the loose one is read.
PREPARE="truncate -s 100 $geos/l5aaaa.geo" run packed 0
PREPARE="truncate -s 100 $geos/l5aaaa.geo" run damaged 1 +ignore_geos_tagfile
grep -q 'Error: Tile file regions.sanfran.geos.l5aaaa.geo is damaged' "$out/damaged.err" || fail "damaged: $(tail -2 "$out/damaged.err")"

# 3. A present tile whose file is gone.
PREPARE="rm $geos/l5aaaa.geo" run gone 1 +ignore_geos_tagfile
grep -q 'Could not open tile regions.sanfran.geos.l5aaaa.geo' "$out/gone.err" || fail "gone: $(tail -2 "$out/gone.err")"

# 4. A missing blank file turns its level off.
PREPARE="rm $geos/l5blank.geo" run noblank 0 +ignore_geos_tagfile
grep -q 'levels to 4' "$out/noblank.err" || fail "noblank: $(grep 'terrain:' "$out/noblank.err")"

# 5. The ground drawn: 250 units up (Page Up) over DEMA, looking along the
# runway. Frames 30 and 60 show the ground with the frame-rate text; below the
# horizon no pixel of the sky's background shows (no cracks between cells);
# a 160x120 reduction matches the stored one; the packed and the loose tiles
# draw the same frame; with the read queue the fine textures are in by frame 12.
view() {  # view <name> <switches...>
  local name=$1
  shift
  rm -rf "$out/$name" && cp -r "$QM_DEMO" "$out/$name"
  (cd "$out/$name" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf 'opt_video_resolution 2\n' > arl2.cfg
   # (b at frame 6: the parked start's parking brake off, its reminder out of the view)
   printf '6 key down 30\n7 key up 30\n10 key down 49 ext\n11 key up 49 ext\n90 key down 01\n91 key up 01\n' > keys
   set +e
   PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES=12,30,60 \
     PLATFORM_FRAME_LIMIT=300 "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +noai +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 +rd_frame_rate random=5 "$@" \
     > ../$name.out 2> ../$name.err
   echo $? > ../$name.rc)
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  rm -rf "$out/$name"
}
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
view ground +noarq
# The near tiles bring their features (DEMA's and DEMB's airport fields and the scenery) into the world.
grep -q 'features: regions.sanfran.models.m0aaaa.mod, 7 groups' "$out/ground.err" || fail "the feature tile was not loaded"
f30="$out/ground.frames/frame00030.bmp"
sky=$(convert "$f30" -format '%[pixel:p{320,100}]' info:)
for f in 30 60; do
  # (the scene's window of the cockpit view ends at row 288, over the panel)
  cracks=$(convert "$out/ground.frames/frame000$f.bmp" -crop 640x28+0+260 +repage -fill black +opaque "$sky" \
    -fill white -opaque "$sky" -format '%[fx:round(mean*w*h)]' info:)
  [ "$cracks" = 0 ] || fail "frame $f: $cracks background pixels below the horizon"
done
# The frame-rate text is drawn over the sky.
convert "$f30" -crop 120x30+0+0 +repage -format '%k' info: | awk '{ if ($1 < 2) exit 1 }' || fail "no frame-rate text"
convert "$f30" -scale 160x120 "$out/ground_160x120.png"
stored="$(dirname "$0")/data/aerolune2_terrain_160x120.png"
if [ -n "${QM_E2E_RECORD:-}" ]; then cp "$out/ground_160x120.png" "$stored"; fi
diff=$(compare -metric AE -fuzz 4% "$out/ground_160x120.png" "$stored" null: 2>&1 || true)
[ "$diff" -le 192 ] 2>/dev/null || fail "the ground differs from the stored reduction in $diff of 19200 pixels"
view loose +noarq +ignore_geos_tagfile
same "$f30" "$out/loose.frames/frame00030.bmp" || fail "the loose tiles draw another frame"
view queued
same "$out/ground.frames/frame00012.bmp" "$out/queued.frames/frame00012.bmp" || fail "with the read queue the fine textures are not in by frame 12"
same "$out/ground.frames/frame00060.bmp" "$out/queued.frames/frame00060.bmp" || fail "with the read queue frame 60 differs"
echo "aerolune2 terrain: ok"
