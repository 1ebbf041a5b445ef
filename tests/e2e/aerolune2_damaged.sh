#!/usr/bin/env bash
# aerolune2 flies on with damaged or missing region files and says which file
# it could not use: a map texture file gone from the disc directory is given
# up after a few tries (the flight ends at the frame limit instead of waiting
# for it), a cut codebook leaves the compressed levels out, and a cut tag
# directory, model tag directory, airport field file or airport file is named
# on the debug log and on stderr, once; so is a performance-model file cut
# short.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
region=regions/sanfran
for f in $region/cd/l2aaaa.cpd $region/maps/compress.bin $region/geos/geotiles.tag \
  $region/gen/modelmip.tag $region/airports/dema/lines.fld $region/airports/dema/fbo.cfg aimodel.dat; do
  [ -s "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
done
fail() { echo "FAIL: $*"; exit 1; }

# run <name> <damage>: a 200-frame flight on a copy of the demo data.
run() {
  local name=$1 damage=$2 dir="$out/$1"
  cp -r "$QM_DEMO" "$dir"
  (cd "$dir" && eval "$damage")
  # The debug log goes to a file of the run's own.
  sed -i 's/^LogDestinations=.*/LogDestinations=1/' "$dir/qm.ini"
  printf 'LogFile=%s\n' "$dir/debug.log" >>"$dir/qm.ini"
  printf 'opt_video_resolution 2\n' >"$dir/arl2.cfg"
  local rc=0
  (cd "$dir" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_FRAME_LIMIT=200 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    timeout 240 "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 \
    >"$dir/stdout.txt" 2>"$dir/stderr.txt") || rc=$?
  [ "$rc" != 124 ] || fail "$name: still running after 240 s (200 frames): $(tail -3 "$dir/stderr.txt")"
  [ "$rc" = 0 ] || fail "$name: exit $rc: $(tail -3 "$dir/stderr.txt")"
}
# said <name> <text>: the text is on stderr once and on the debug log.
said() {
  local dir="$out/$1"
  local n
  n=$(grep -cF "$2" "$dir/stderr.txt" || true)
  [ "$n" = 1 ] || fail "$1: '$2' on stderr $n times: $(tail -5 "$dir/stderr.txt")"
  grep -qF "$2" "$dir/debug.log" || fail "$1: '$2' not on the debug log"
}

run tile_gone "rm $region/cd/l2aaaa.cpd"
said tile_gone "l2aaaa.cpd\" cannot be opened"

run book_cut "truncate -s 20 $region/maps/compress.bin"
said book_cut "compress.bin\" cannot be read (shorter than its header)"

run geotiles_cut "truncate -s 3000 $region/geos/geotiles.tag"
said geotiles_cut "geotiles.tag\" is unreadable"

run modelmip_cut "truncate -s 3000 $region/gen/modelmip.tag"
said modelmip_cut "modelmip.tag\" is unreadable"

# By day the airport draws its field lines.
run field_cut "truncate -s 10 $region/airports/dema/lines.fld"
said field_cut "lines.fld\" is unreadable"

# The airport file cut after its first (comment) line: the record lacks its name.
run fbo_cut "truncate -s 40 $region/airports/dema/fbo.cfg"
said fbo_cut "fbo.cfg\" is unreadable: no \"fbo_name\""

# The traffic's performance models cut short: none are loaded, the flight runs.
run aimodel_cut "truncate -s 2000 aimodel.dat"
said aimodel_cut "aimodel.dat\": 2000 bytes, the performance tables need 2128: no models loaded"
echo ok
