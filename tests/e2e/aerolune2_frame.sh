#!/usr/bin/env bash
# aerolune2 starts headless on the demo data, shows its first frames and, when
# the window is closed, ends with 0; the frames are dumped as 640x480 BMPs.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/qm.ini" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
PLATFORM_DUMP_DIR="$out" PLATFORM_DUMP_FRAMES=all PLATFORM_CLOCK_STEP_MS=33 PLATFORM_FRAME_LIMIT=5 \
  "$QM_BIN/aerolune2" +no_splash >"$out/stdout.txt" 2>"$out/stderr.txt" || {
  echo "aerolune2 exited with $?"; cat "$out/stderr.txt"; exit 1; }
frame="$out/frame00001.bmp"
[ -f "$frame" ] || frame="$(ls "$out"/*.bmp 2>/dev/null | sed -n 1p)"
[ -n "$frame" ] && [ -f "$frame" ] || { echo "no frame was dumped"; ls -l "$out"; exit 1; }
# BMP header: "BM", width 640 and height 480 (bottom-up) at offsets 18 and 22.
sig=$(head -c2 "$frame")
w=$(od -An -t u4 -j18 -N4 "$frame" | tr -d ' ')
h=$(od -An -t d4 -j22 -N4 "$frame" | tr -d ' ')
[ "$sig" = "BM" ] && [ "$w" = 640 ] && { [ "$h" = 480 ] || [ "$h" = -480 ]; } || {
  echo "unexpected frame: sig=$sig w=$w h=$h"; exit 1; }
