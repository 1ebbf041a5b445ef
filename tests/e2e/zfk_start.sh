#!/usr/bin/env bash
# zfk starts headless on the demo data in a directory without a session file,
# shows its screen, ends with 0 when the window is closed after a frame limit
# and writes the session; a second run reads it back and counts on. "/M" with
# only three numbers ends at once without showing anything.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out/game"
for f in MISC/PHRASE.FLP MISC/PTYPE.FLP MISC/OBJECT.FLP TEXT/ENGLISH/PLIB.FLP; do
  [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
  mkdir -p "$out/game/$(dirname "$f")" && cp "$QM_DEMO/$f" "$out/game/$f"
done
zfk_menu_files "$out/game"
cd "$out/game"
export PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$out/registry.txt"
unset ZFK_DISC

session_id() {
  cp SESSION.FLP "$out/session.txt"
  "$QM_BIN/flip" flip "$out/session.txt" >/dev/null
  sed -n 's/^nSessionID *= \([0-9]*\);\r$/\1/p' "$out/session.txt"
}

for run in 1 2; do
  PLATFORM_FRAME_LIMIT=30 PLATFORM_DUMP_DIR="$out/frames$run" PLATFORM_DUMP_FRAMES=1 \
    "$QM_BIN/zfk" window >"$out/stdout$run.txt" 2>"$out/stderr$run.txt" || {
    echo "zfk run $run exited with $?"; cat "$out/stderr$run.txt"; exit 1; }
  [ -f SESSION.FLP ] || { echo "run $run wrote no session"; exit 1; }
  id=$(session_id)
  [ "$id" = "$run" ] || { echo "run $run: nSessionID is '$id'"; exit 1; }
  frame="$out/frames$run/frame00001.bmp"
  [ -f "$frame" ] || { echo "run $run showed no frame"; exit 1; }
  w=$(od -An -t u4 -j18 -N4 "$frame" | tr -d ' ')
  [ "$w" = 640 ] || { echo "run $run: frame is $w wide, not the 640 of the front end"; exit 1; }
done

rm -f SESSION.FLP
status=0
PLATFORM_FRAME_LIMIT=30 PLATFORM_DUMP_DIR="$out/frames_m" "$QM_BIN/zfk" /M 1 2 3 \
  >"$out/stdout_m.txt" 2>"$out/stderr_m.txt" || status=$?
[ "$status" != 0 ] || { echo "a malformed /M was not reported"; exit 1; }
[ ! -f SESSION.FLP ] || { echo "/M 1 2 3 went on to start the game"; exit 1; }
[ -z "$(ls "$out/frames_m" 2>/dev/null)" ] || { echo "/M 1 2 3 showed a frame"; exit 1; }
echo ok
