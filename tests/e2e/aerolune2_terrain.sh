#!/usr/bin/env bash
# aerolune2's terrain on the demo data: the World client starts the tiles and
# the map textures of the region, the height key reads the ground under the
# aircraft from the finest tiles (packed or loose), and damaged or missing
# tile files end the run naming the file.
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
   printf '40 key down 51 ext\n41 key up 51 ext\n60 key down 01\n61 key up 01\n80 key down 01\n81 key up 01\n' > keys
   set +e
   PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys PLATFORM_FRAME_LIMIT=300 \
     "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly "$@" > ../$name.out 2> ../$name.err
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
grep -q 'ERROR: Tile file regions.sanfran.geos.l5aaaa.geo is damaged' "$out/damaged.err" || fail "damaged: $(tail -2 "$out/damaged.err")"

# 3. A present tile whose file is gone.
PREPARE="rm $geos/l5aaaa.geo" run gone 1 +ignore_geos_tagfile
grep -q 'Could not open tile regions.sanfran.geos.l5aaaa.geo' "$out/gone.err" || fail "gone: $(tail -2 "$out/gone.err")"

# 4. A missing blank file turns its level off.
PREPARE="rm $geos/l5blank.geo" run noblank 0 +ignore_geos_tagfile
grep -q 'levels to 4' "$out/noblank.err" || fail "noblank: $(grep 'terrain:' "$out/noblank.err")"
echo "aerolune2 terrain: ok"
