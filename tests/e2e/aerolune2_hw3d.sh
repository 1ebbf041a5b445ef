#!/usr/bin/env bash
# A flight with hardware 3D chosen (opt_hw_acceleration=1), run under xvfb-run
# with the sdl2 backend: GL starts and brackets each page; when its context
# cannot be made the flight says so and draws in software; on the null
# backend no device is detected and the flight draws in software unasked.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/panels.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
printf 'opt_video_resolution 2\n' > arl2.cfg
fail() { echo "FAIL: $*"; exit 1; }
bmp_bits() { od -An -t u2 -j28 -N2 "$1" | tr -d ' '; }
run() {  # run <name> <backend> <PLATFORM_GL>
  local name=$1
  printf '40 key down 01\n41 key up 01\n60 key down 01\n61 key up 01\n' > "$out/$name.keys"
  set +e
  PLATFORM_BACKEND=$2 PLATFORM_GL=$3 PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" \
    PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=30 PLATFORM_FRAME_LIMIT=300 \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly opt_hw_acceleration=1 >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  [ "$(bmp_bits "$out/$name/frame00030.bmp")" = 16 ] || fail "$name: the flight is not 16-bit"
  # The page's 2D drawing (the render stand-in's sky and ground) is kept.
  convert "$out/$name/frame00030.bmp" -format '%[pixel:p{10,10}] %[pixel:p{10,470}]' info: > "$out/$name.colours"
}
run gl sdl2 yes
grep -q 'hardware 3D on ' "$out/gl.err" || fail "gl: hardware 3D not started: $(grep -i hardware "$out/gl.err")"
run once sdl2 once
grep -q 'Hardware 3D could not be started' "$out/once.err" || fail "once: no message"
grep -q 'hardware 3D off' "$out/once.err" || fail "once: not drawn in software"
run null null yes
! grep -qi 'hardware 3D' "$out/null.err" || fail "null: hardware 3D was tried"
[ "$(cat "$out/gl.colours")" = "$(cat "$out/null.colours")" ] || fail "gl frame differs: $(cat "$out/gl.colours") vs $(cat "$out/null.colours")"
[ "$(cat "$out/once.colours")" = "$(cat "$out/null.colours")" ] || fail "once frame differs"
echo "aerolune2 hardware 3D: ok"
