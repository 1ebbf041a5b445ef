#!/usr/bin/env bash
# zfk's in-game menu on the 3D card (GL under xvfb-run): the bar and the Game
# panel draw into the frame buffer the world pass holds locked, their fills go
# through the card, and the flight goes on to its end.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "FAIL: $*"; exit 1; }
dir="$out/card"
mkdir -p "$dir"
cp -r "$QM_DEMO/." "$dir/"
# Mode 0 of the card's list: 640 x 480.
{ cat "$QM_SOURCE/data/demo/zfk/session.txt"; echo "nCurrentScreenMode = 0;"; } >"$out/session.txt"
PLATFORM_BACKEND=null "$QM_BIN/zfkdemo" session "$out/session.txt" "$dir/SESSION.FLP" >/dev/null
printf '%s\n' '9 key down 1c' '10 key up 1c' '60 key down 01' '61 key up 01' '64 key down 4d ext' \
  '65 key up 4d ext' '68 key down 50 ext' '69 key up 50 ext' >"$out/keys.txt"
rc=0
(cd "$dir" && PLATFORM_DIALOG_ANSWERS=cancel,cancel PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
  PLATFORM_BACKEND=sdl2 PLATFORM_REGISTRY_FILE="$dir/registry.txt" PLATFORM_INPUT_SCRIPT="$out/keys.txt" \
  PLATFORM_DUMP_DIR="$dir/dump" PLATFORM_DUMP_FRAMES=58,70 PLATFORM_TRACE="$dir/trace.txt" \
  PLATFORM_FRAME_LIMIT=100 timeout 240 "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") || rc=$?
[ "$rc" = 0 ] || fail "the flight on the card ended with $rc: $(tail -3 "$dir/stderr.txt")"
! grep -qE 'Sanitizer|runtime error|LOCK' "$dir/stderr.txt" || fail "$(grep -E 'Sanitizer|runtime error|LOCK' "$dir/stderr.txt")"
grep -q ' glide ' "$dir/trace.txt" || fail "the flight did not draw on the card"
grep -q '^68 dropdown change open 1 hot 3 selected 2 ' "$dir/trace.txt" || fail "no Game panel: $(grep dropdown "$dir/trace.txt")"
# The Game panel covers the sky: on the card the tint is a fill of alpha 128,
# half the panel's (96, 96, 192), half the picture.
python3 - "$dir/dump/frame00058.bmp" "$dir/dump/frame00070.bmp" <<'PY' || fail "no panel on the card's frame"
import struct, sys
def pixel(name, x, y):
    f = open(name, 'rb').read()
    off = struct.unpack_from('<I', f, 10)[0]
    w, h = struct.unpack_from('<ii', f, 18)
    p = struct.unpack_from('<H', f, off + ((h - 1 - y) * w + x) * 2)[0]
    return ((p >> 11) & 31) * 255 // 31, ((p >> 5) & 63) * 255 // 63, (p & 31) * 255 // 31
before, after = pixel(sys.argv[1], 190, 60), pixel(sys.argv[2], 190, 60)
want = [(c + b) / 2 for c, b in zip((96, 96, 192), before)]
sys.exit(0 if all(abs(a - w) <= 8 for a, w in zip(after, want)) else 1)
PY
