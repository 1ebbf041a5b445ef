#!/usr/bin/env bash
# aerolune2's region load on the demo data: the region and airport chosen by
# switch, their fall-backs, the datum of the region, its resource file, the
# random seed kept through a recording, the player's aircraft made by its
# factory when a flight starts, and mkregion's refusals.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -d "$QM_DEMO/regions/sanfran" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
# The debug log to stderr, where each run's lines are kept.
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
fail() { echo "FAIL: $*"; exit 1; }
run() {  # run <name> <switches...>: the menu, left with Escape
  local name=$1
  shift
  printf '20 key down 01\n21 key up 01\n' > "$out/$name.keys"
  set +e
  PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_FRAME_LIMIT=200 \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
}
loaded() { grep -o 'region [a-z]* loaded: .*\|datum .*' "$out/$1.err" | tr '\n' ';' || true; }

# A 5-letter directory is no airport.
mkdir -p regions/sanfran/airports/toolong && cp regions/sanfran/airports/dema/fbo.cfg regions/sanfran/airports/toolong/

# 1. Names in any case; the datum and zone of "region.cfg".
run pick region=SANFRAN airport=demb
[ "$(loaded pick)" = "region sanfran loaded: airports dema demb demc demd;datum WGS 84 zone 10, airport demb;" ] \
  || fail "pick: $(loaded pick)"
grep -qi 'region resources regions.sanfran.resreg.res: open' "$out/pick.err" || fail "pick: resreg.res not opened"

# 2. An unknown region loads the first listed; an unknown airport the first airport.
run nowhere region=nowhere airport=zzzz
[ "$(loaded nowhere)" = "region sanfran loaded: airports dema demb demc demd;datum WGS 84 zone 10, airport dema;" ] \
  || fail "nowhere: $(loaded nowhere)"

# 3. A region without "region.cfg" is not loaded; the program goes on without one.
mkdir -p regions/aaa
run nocfg region=aaa
grep -q 'region aaa has no region.cfg' "$out/nocfg.err" || fail "nocfg: no message"
[ -z "$(loaded nocfg)" ] || fail "nocfg: $(loaded nocfg)"
rmdir regions/aaa

# 4. The seed: set by "random", and a recording replays with its own.
run seed random=5 record=seed.rec
grep -q 'random seed 5$' "$out/seed.err" || fail "seed: $(grep 'random seed' "$out/seed.err")"
run replay random=9 playback=seed.rec
grep -q 'random seed 5$' "$out/replay.err" || fail "replay: $(grep 'random seed' "$out/replay.err")"
# 5. A flight: the player's aircraft comes from its factory, at the start
# point, and goes with the flight.
printf '' > "$out/fly.keys"
set +e
PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/fly.keys" PLATFORM_FRAME_LIMIT=40 \
  PLATFORM_DUMP_DIR="$out/fly" PLATFORM_DUMP_FRAMES=30 \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 airport=demb >"$out/fly.out" 2>"$out/fly.err"
rc=$?
set -e
[ $rc = 0 ] || fail "fly: exit $rc: $(tail -3 "$out/fly.err")"
# The pile's plane (Demo1) stands on its wheels on DEMB's parking spot, 20
# units up, parked (start kind 0: DEMB is an ordinary field).
grep -q 'player aircraft [0-9]* (model 27) at 16114.8 11100.1 20.8, start kind 0' "$out/fly.err" \
  || fail "fly: no player aircraft: $(grep -i 'aircraft' "$out/fly.err")"
[ -f "$out/fly/frame00030.bmp" ] || fail "fly: frame 30 not dumped"

# 6. An airport without "fbo2.cfg" is still made and can be chosen.
rm regions/sanfran/airports/demb/fbo2.cfg
run nofbo2 airport=demb
[ "$(loaded nofbo2)" = "region sanfran loaded: airports dema demb demc demd;datum WGS 84 zone 10, airport demb;" ] \
  || fail "nofbo2: $(loaded nofbo2)"

# 7. mkregion: a tile-object record of an unknown type ends the read naming the
# file; a bad description is refused by its line and writes nothing.
printf '\005\000\000\000' > "$out/bad.obj"
set +e
"$QM_BIN/mkregion" dump "$out/bad.obj" 2>"$out/badobj.err"
rc=$?
set -e
[ $rc = 1 ] && grep -q "ERROR: Wrong obj type 5 in $out/bad.obj" "$out/badobj.err" \
  || fail "bad obj: exit $rc: $(cat "$out/badobj.err")"
printf 'region broken\nreg_utm_zone ten\n' > "$out/broken.txt"
set +e
"$QM_BIN/mkregion" build "$out/broken.txt" "$out/broken" "$out/broken-obj" 2>"$out/broken.err"
rc=$?
set -e
[ $rc = 1 ] && grep -q 'broken.txt:2: reg_utm_zone: bad number ten' "$out/broken.err" \
  || fail "broken: exit $rc: $(cat "$out/broken.err")"
[ ! -e "$out/broken" ] || fail "broken: files written"
echo "aerolune2 world: ok"
