#!/usr/bin/env bash
# zfk loses the focus at frame 10 and gets it back at frame 11: while it is in
# the background it presents nothing, so its waits count as frames; the
# script's activate and close still arrive and the run ends by itself with 0,
# showing frames again after the activation.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out/game"
for f in MISC/PHRASE.FLP MISC/PTYPE.FLP MISC/OBJECT.FLP TEXT/ENGLISH/PLIB.FLP; do
  [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
  mkdir -p "$out/game/$(dirname "$f")" && cp "$QM_DEMO/$f" "$out/game/$f"
done
zfk_menu_files "$out/game"
cd "$out/game"
printf '10 deactivate\n11 activate\n40 close\n' >"$out/input.txt"
export PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$out/registry.txt"
export PLATFORM_INPUT_SCRIPT="$out/input.txt" PLATFORM_DUMP_DIR="$out/frames" PLATFORM_DUMP_FRAMES=all
unset ZFK_DISC PLATFORM_FRAME_LIMIT
status=0
timeout 60 "$QM_BIN/zfk" window >"$out/stdout.txt" 2>"$out/stderr.txt" || status=$?
[ "$status" != 124 ] || { echo "zfk did not end by itself after the background wait"; exit 1; }
[ "$status" = 0 ] || { echo "zfk exited with $status"; cat "$out/stderr.txt"; exit 1; }
n=$(ls "$out/frames" | wc -l)
last=$(ls "$out/frames" | sort | tail -1)
# Frames 1..10, then (after the background frame) frames again up to the close.
[ -f "$out/frames/frame00010.bmp" ] || { echo "no frame 10"; exit 1; }
[ "$last" \> "frame00012.bmp" ] || { echo "no frame after the activation (last: $last, $n frames)"; exit 1; }
echo ok
