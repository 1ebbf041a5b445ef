#!/usr/bin/env bash
# zfk's test flight draws the object list's models: the chase camera sits
# behind and above the player's X-32, which stands at the runway's west end
# facing east; the hangar and the tower stand by the apron ahead on the left.
# The frame after 80 presented frames must show the jet in the middle and
# the sky above the horizon, the view line must count drawn
# model faces, every model the list names must load, and two runs must give
# the same picture. A mesh with a damaged partition tree ends the program
# with a message naming the file.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC

run() {  # <dir> <frames>
  (cd "$1" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
    PLATFORM_REGISTRY_FILE="$1/registry.txt" PLATFORM_INPUT_SCRIPT="$out/flight.txt" \
    PLATFORM_TRACE="$1/trace.txt" PLATFORM_FRAME_LIMIT="$2" PLATFORM_DUMP_DIR="$1/frames" \
    PLATFORM_DUMP_FRAMES=80 "$QM_BIN/zfk" window >"$1/stdout.txt" 2>"$1/stderr.txt") && echo 0 || echo $?
}
fail() { echo "$*"; exit 1; }
# F4 (the chase camera) right after the start.
printf '9 key down 1c\n10 key up 1c\n12 key down 3e\n13 key up 3e\n' >"$out/flight.txt"

for n in 1 2; do
  dir=$(fresh "run$n")
  [ "$(run "$dir" 90)" = 0 ] || fail "run $n failed: $(cat "$dir/stderr.txt")"
  t="$dir/trace.txt"
  # The player's own models are those of the test flight's X-35.
  for m in X32 X32SHD X35A X35S V35A HANGAR TOWER DEPOT SAM KRAZ; do
    grep -q " model $m levels " "$t" || fail "run $n: model $m not loaded"
  done
  line=$(awk '$1 == 80 && $2 == "view"' "$t")
  faces=$(echo "$line" | sed -n 's/.* faces \([0-9]*\) .*/\1/p')
  objects=$(echo "$line" | sed -n 's/.* objects \([0-9]*\) .*/\1/p')
  [ -n "$faces" ] && [ "$faces" -gt 50 ] || fail "run $n: model faces drawn: '$line'"
  [ "$objects" -ge 5 ] || fail "run $n: objects: '$line'"
  [ -f "$dir/frames/frame00080.bmp" ] || fail "run $n: no frame 80"
done
cmp -s "$out/run1/frames/frame00080.bmp" "$out/run2/frames/frame00080.bmp" ||
  fail "two runs drew different pictures"

# Where the models are: dark pixels (the jet's paint) in the box of the jet,
# sky blue above the horizon (320 x 200, 16-bit 5-6-5, rows from the bottom).
python3 - "$out/run1/frames/frame00080.bmp" <<'PY' || fail "the models are not where they should be"
import struct, sys
b = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', b, 10)[0]
w, h = struct.unpack_from('<ii', b, 18)
def count(x0, y0, x1, y1, test):  # screen box, y down
    n = 0
    for y in range(y0, y1):
        row = off + (h - 1 - y) * ((w * 2 + 3) & ~3)
        for x in range(x0, x1):
            p = struct.unpack_from('<H', b, row + 2 * x)[0]
            if test((p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3):
                n += 1
    return n
jet = count(110, 80, 210, 120, lambda r, g, b: max(r, g, b) < 100)  # the X-32 from behind
sky = count(0, 20, 320, 60, lambda r, g, b: b > r and b > 150)      # the sky's gradient
print("jet", jet, "sky", sky)
sys.exit(0 if jet > 400 and sky > 320 * 40 * 9 // 10 else 1)
PY

# A damaged mesh: its partition tree names a node past its end.
dir=$(fresh damaged)
python3 - "$dir/PBO/TOWERA.PBO" <<'PY'
import struct, sys
p = sys.argv[1]
b = bytearray(open(p, 'rb').read())
nodes = struct.unpack_from('<i', b, 76)[0]
struct.pack_into('<HHHH', b, nodes + 48, 0, 0, 9, 9)  # both sides: child node 9
open(p, 'wb').write(b)
PY
[ "$(run "$dir" 60)" = 1 ] || fail "a damaged mesh did not end the program"
grep -qF 'PBO\TOWERA.PBO' "$dir/stderr.txt" || fail "damaged mesh: $(cat "$dir/stderr.txt")"
echo ok
