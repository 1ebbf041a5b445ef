#!/usr/bin/env bash
# aerolune2's region load on the demo data: the region and airport chosen by
# switch, their fall-backs, the datum of the region, and the random seed kept
# through a recording.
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
[ "$(loaded pick)" = "region sanfran loaded: airports dema demb;datum WGS 84 zone 10, airport demb;" ] \
  || fail "pick: $(loaded pick)"

# 2. An unknown region loads the first listed; an unknown airport the first airport.
run nowhere region=nowhere airport=zzzz
[ "$(loaded nowhere)" = "region sanfran loaded: airports dema demb;datum WGS 84 zone 10, airport dema;" ] \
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
echo "aerolune2 world: ok"
