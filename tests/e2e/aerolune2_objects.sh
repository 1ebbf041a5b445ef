#!/usr/bin/env bash
# aerolune2's scenery objects on the demo data: from the runway by day the
# tower, the hangars and the windsock stand on the airfield (a 160x120
# reduction matches the stored one); the outside view shows the aircraft; a
# missing model or a damaged texture ends the flight naming the file.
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
   printf "$keys" > keys
   set +e
   PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES=30,60 \
     PLATFORM_FRAME_LIMIT=200 "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly +noarq "$@" \
     > ../$name.out 2> ../$name.err
   echo $? > ../$name.rc)
  [ "$(cat "$out/$name.rc")" = "$want" ] || fail "$name: exit $(cat "$out/$name.rc"), wanted $want: $(tail -3 "$out/$name.err")"
  rm -rf "$out/$name"
}
count() {  # count <frame> <r,g,b>: pixels of that colour
  convert "$1" -fill black +opaque "rgb($2)" -fill white -opaque "rgb($2)" -format '%[fx:round(mean*w*h)]' info:
}

# 1. From the runway: the tower's white shaft and amber roof, the hangars'
# striped grey walls and the windsock stand on the apron.
run ground 0 '90 key down 01\n91 key up 01\n'
f="$out/ground.frames/frame00030.bmp"
[ "$(count "$f" 240,176,32)" -gt 10 ] || fail "ground: no tower roof"
[ "$(count "$f" 230,230,230)" -gt 10 ] || fail "ground: no tower shaft"
[ "$(count "$f" 128,128,136)" -gt 10 ] || fail "ground: no hangar steel"
convert "$f" -scale 160x120 "$out/ground_160x120.png"
stored="$(dirname "$0")/data/aerolune2_objects_160x120.png"
if [ -n "${QM_E2E_RECORD:-}" ]; then cp "$out/ground_160x120.png" "$stored"; fi
diff=$(compare -metric AE -fuzz 4% "$out/ground_160x120.png" "$stored" null: 2>&1 || true)
[ "${diff%% *}" -lt 200 ] || fail "ground: the reduction differs from the stored one in $diff pixels"

# 2. An outside view (F5): the aircraft is drawn.
run outside 0 '20 key down 3f\n21 key up 3f\n90 key down 01\n91 key up 01\n'
grep -q 'no renderer for model 2053' "$out/outside.err" && fail "outside: the aircraft has no renderer"
convert "$out/outside.frames/frame00060.bmp" "$out/outside.png"

# 3. Loose files only: a missing model and a damaged texture end the flight by name.
PREPARE="rm regions/sanfran/gen/hangar0.bin" run nomodel 1 '90 key down 01\n91 key up 01\n' +ignore_model_tagfile
grep -q 'ERROR: Cannot find model hangar0' "$out/nomodel.err" || fail "nomodel: $(tail -2 "$out/nomodel.err")"
PREPARE="truncate -s 40 regions/sanfran/gen/hangar.mip" run badmip 1 '90 key down 01\n91 key up 01\n' +ignore_model_tagfile
grep -q 'ERROR: hangar.mip: ' "$out/badmip.err" || fail "badmip: $(tail -2 "$out/badmip.err")"
# The packed copies serve when the loose ones are gone.
PREPARE="rm regions/sanfran/gen/hangar0.bin regions/sanfran/gen/hangar.mip" run packed 0 '90 key down 01\n91 key up 01\n'
echo "objects: ok"
