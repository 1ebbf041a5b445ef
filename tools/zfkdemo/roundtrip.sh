#!/usr/bin/env bash
# zfkdemo's formats go from text to file and back byte for byte: the task
# definitions and a route, and a damaged route is refused naming the fault.
set -euo pipefail
tool="$1" src="$2" routes="$3" work="$4"
rm -rf "$work" && mkdir -p "$work"
"$tool" objects "$src/object.txt" "$work/OBJECT.FLP" >/dev/null
"$tool" objects-text "$work/OBJECT.FLP" "$work/object.txt"
cmp "$src/object.txt" "$work/object.txt"
# The collision boxes: 48 bytes a box, printed back and written again alike.
printf "box -1500 0 -2000 1500 1300 2000\nbox -1 -2 -3 4 5 6.5\n" >"$work/cb.txt"
"$tool" cbx "$work/cb.txt" "$work/CB.CBX"
[ "$(stat -c %s "$work/CB.CBX")" = 96 ]
"$tool" cbx-text "$work/CB.CBX" "$work/cb2.txt"
"$tool" cbx "$work/cb2.txt" "$work/CB2.CBX"
cmp "$work/CB.CBX" "$work/CB2.CBX"
printf "box 5 0 0 1 1 1\n" >"$work/bad.txt"
if "$tool" cbx "$work/bad.txt" "$work/BAD.CBX" 2>"$work/err.txt"; then
  echo "a box with its minimum above its maximum was written"; exit 1
fi
grep -q "minimum above its maximum" "$work/err.txt"
"$tool" wpt "$routes/loop.txt" "$work/LOOP.WPT"
"$tool" wpt-text "$work/LOOP.WPT" "$work/loop.txt"
"$tool" wpt "$work/loop.txt" "$work/AGAIN.WPT"
cmp "$work/LOOP.WPT" "$work/AGAIN.WPT"
[ "$(stat -c %s "$work/LOOP.WPT")" = $((52 + 4 * 20)) ]
printf "waypoint 0 0 0 0\nwaypoint 0 0 0 0 distance 5\n" >"$work/still.txt"
if "$tool" wpt "$work/still.txt" "$work/STILL.WPT" 2>"$work/err.txt"; then
  echo "a route with a zero-length segment was written"; exit 1
fi
grep -q "no length" "$work/err.txt"
# The fonts: drawn, printed as text, packed back byte for byte; a short file is refused.
for name in FONT18X2 FONT12X1 FONT8X9 FONT6X8; do
  "$tool" font "$name" "$work/$name.RAW"
  "$tool" font-text "$work/$name.RAW" "$work/$name.txt"
  "$tool" font-pack "$work/$name.txt" "$work/AGAIN.RAW"
  cmp "$work/$name.RAW" "$work/AGAIN.RAW"
done
[ "$(stat -c %s "$work/FONT12X1.RAW")" = $((12 * 12 * 256 + 800)) ]
grep -q "^glyph 65 advance 9$" "$work/FONT12X1.txt"
head -c 37663 "$work/FONT12X1.RAW" >"$work/SHORT.RAW"
if "$tool" font-text "$work/SHORT.RAW" "$work/short.txt" 2>"$work/err.txt"; then
  echo "a short font was printed"; exit 1
fi
grep -q "size of no font" "$work/err.txt"
# The damage diagrams: 128 x 128 raw pictures, as text and back byte for byte;
# a file that is no square raw picture is refused naming its size.
for plane in X32 X35; do
  "$tool" damx "$plane" "$work/DAM$plane.RAW"
  [ "$(stat -c %s "$work/DAM$plane.RAW")" = 17184 ]
  "$tool" raw-text "$work/DAM$plane.RAW" "$work/dam$plane.txt"
  "$tool" raw-pack "$work/dam$plane.txt" "$work/AGAIN.RAW"
  cmp "$work/DAM$plane.RAW" "$work/AGAIN.RAW"
done
head -c 17183 "$work/DAMX32.RAW" >"$work/SHORT.RAW"
if "$tool" raw-text "$work/SHORT.RAW" "$work/short.txt" 2>"$work/err.txt"; then
  echo "a short raw picture was read"; exit 1
fi
grep -q "17183 bytes is no square raw picture" "$work/err.txt"
# The fire pictures and glow curves: their sizes, and each dumped as hex
# lines and packed back byte for byte.
"$tool" fireball - "$work/FIREBALL.RAW"
"$tool" glowint - "$work/GLOWINT.RAW"
[ "$(stat -c %s "$work/FIREBALL.RAW")" = 17184 ]
[ "$(stat -c %s "$work/GLOWINT.RAW")" = $((32 + 7 * 256)) ]
for f in FIREBALL GLOWINT; do
  "$tool" hex-text "$work/$f.RAW" "$work/$f.txt"
  "$tool" hex-pack "$work/$f.txt" "$work/$f.AGAIN"
  cmp "$work/$f.RAW" "$work/$f.AGAIN"
done
# The credits: the text with its end mark 0xA7, scrambled; an end mark inside
# the text is refused.
"$tool" credits "$src/credits.txt" "$work/CREDITS.FLP"
[ "$(stat -c %s "$work/CREDITS.FLP")" = $(($(stat -c %s "$src/credits.txt") + 1)) ]
printf 'first\n\247second\n' >"$work/marked.txt"
if "$tool" credits "$work/marked.txt" "$work/MARKED.FLP" 2>"$work/err.txt"; then
  echo "a credits text holding the end mark was written"; exit 1
fi
grep -q "end mark" "$work/err.txt"
echo ok
