#!/usr/bin/env bash
# The 3D renderers' test scenes drawn by scene3d from the demo aircraft.
# Headless (null backend): hardware detection gives -1 and every scene is drawn
# in software on 8- and 16-bit pictures.  Under xvfb-run with the sdl2
# backend ("gl" argument): one GL device is found and each scene is also drawn
# through it, within a mean difference of 16 per channel of the software one.
set -euo pipefail
# Under the display a message box would wait for a click: the runs answer
# their boxes from the script instead (and print them on stderr).
export PLATFORM_DIALOG_ANSWERS=ok
mode="${1:-software}"
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
model="$QM_DEMO/models/aircraft.bin"
[ -f "$model" ] || { echo "demo data missing: $model"; exit 1; }
"$QM_BIN/scene3d" "$model" "$out" 320 240 >"$out/stdout.txt" 2>"$out/stderr.txt" || {
  echo "scene3d exited with $?"; cat "$out/stderr.txt"; exit 1; }
cat "$out/stdout.txt"
check_bmp() {  # file, bits per pixel
  local f="$1" sig w h bpp
  [ -f "$f" ] || { echo "missing $f"; exit 1; }
  sig=$(head -c2 "$f")
  w=$(od -An -t u4 -j18 -N4 "$f" | tr -d ' ')
  h=$(od -An -t d4 -j22 -N4 "$f" | tr -d ' ')
  bpp=$(od -An -t u2 -j28 -N2 "$f" | tr -d ' ')
  [ "$sig" = BM ] && [ "$w" = 320 ] && { [ "$h" = 240 ] || [ "$h" = -240 ]; } && [ "$bpp" = "$2" ] || {
    echo "unexpected picture $f: $sig ${w}x$h $bpp bits"; exit 1; }
  # Not a plain sky: the pixels hold several different values.
  local offset distinct
  offset=$(od -An -t u4 -j10 -N4 "$f" | tr -d ' ')
  distinct=$(od -An -v -t x1 -j "$offset" "$f" | tr -s ' ' '\n' | sort -u | wc -l)
  [ "$distinct" -gt 4 ] || { echo "$f looks empty ($distinct byte values)"; exit 1; }
}
for scene in front rear floor; do
  check_bmp "$out/${scene}_sw8.bmp" 8
  check_bmp "$out/${scene}_sw16.bmp" 16
done
if [ "$mode" = software ]; then
  grep -q "^hardware 3D: -1 (none); drawing in software" "$out/stdout.txt" || { echo "detection is not -1"; exit 1; }
  ! ls "$out"/*_gl.bmp >/dev/null 2>&1 || { echo "hardware pictures without a device"; exit 1; }
else
  grep -q "^hardware 3D: 1 device: " "$out/stdout.txt" || { echo "no GL device found"; exit 1; }
  for scene in front rear floor; do
    check_bmp "$out/${scene}_gl.bmp" 16
    d=$(sed -n "s/^$scene: mean difference of the hardware picture \([0-9.]*\) per channel/\1/p" "$out/stdout.txt")
    [ -n "$d" ] && awk -v d="$d" 'BEGIN { exit !(d <= 16) }' || { echo "$scene: hardware picture differs by $d"; exit 1; }
  done
fi
