#!/usr/bin/env bash
# zfk's 2D text in flight: the test flight's status line, centred at (0.5,
# 0.68) of the screen in white with a black outline, in the 12 x 12 font at
# 640x480 and the 18 x 20 font at 800x600; the half-size screen doubled with
# every line or every other line; a short font file ends the program with a
# message naming it.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
session="$1"  # the demo session's source, which each run extends
fail() { echo "$*"; exit 1; }

fresh() {  # <name> <session assignments>: a game directory with the demo data
  local dir="$out/$1"
  mkdir -p "$dir"
  for f in MISC/PHRASE.FLP MISC/PTYPE.FLP MISC/OBJECT.FLP TEXT/ENGLISH/PLIB.FLP \
      S3/SCENE.TRE S3/SCENE.LAY S3/SCENE.MAT S3/SCENE.HPS S3/SCENE.HMP S3/SCENE.SD \
      S3/SCENE.SOL S3/SCENE.ICO S3/CLUSTER.DSC S3/LOOP.WPT S3/tobjects.txt S3/FIELD.WPT S3/FAR.WPT S3/SOUTH.WPT \
      S3/SCENE.128 S3/PALETTE.128 FIXED/PALETTE.128 \
      MISC/FONT18X2.RAW MISC/FONT12X1.RAW MISC/FONT8X9.RAW MISC/FONT6X8.RAW MISC/trail00.trl MISC/trail01.trl MISC/trail02.trl MISC/trail03.trl MISC/trail04.trl MISC/trail05.trl MISC/trail06.trl S3/FIREBALL.RAW MISC/GLOWINT.RAW MISC/CREDITS.FLP \
      S3/SCENE.7 S3/TEXTURE.7 S3/TEXTURE.PBM FIXED/TEXTURE.7 FIXED/TEXTURE.PBM S3/MFDMAP.RAW MISC/DAMX32.RAW MISC/DAMX35.RAW; do
    [ -f "$QM_DEMO/$f" ] || fail "demo data missing: $QM_DEMO/$f"
    mkdir -p "$dir/$(dirname "$f")" && cp "$QM_DEMO/$f" "$dir/$f"
  done
  zfk_menu_files "$dir"
  cp -r "$QM_DEMO/PBT" "$QM_DEMO/PBO" "$QM_DEMO/CB" "$dir/"
  { cat "$session"; printf '%s\n' "$2"; } >"$dir/session.txt"
  PLATFORM_BACKEND=null "$QM_BIN/zfkdemo" session "$dir/session.txt" "$dir/SESSION.FLP" >/dev/null
  echo "$dir"
}

run() {  # <game dir>: Return starts the test flight, F3 the outside camera; frame 30 is dumped
  local dir="$1" status=0
  printf '9 key down 1c\n10 key up 1c\n12 key down 3d\n13 key up 3d\n' >"$dir/input.txt"
  (cd "$dir" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$dir/input.txt" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=32 \
    PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES=30 \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") || status=$?
  echo "$status"
}

# The pixels of a 16-bit BMP (rows of whole 32-bit words), one "x y pixel"
# line each, top row first; white is 65535, black 0.
pixels() {
  local f="$1" off w h bits
  off=$(od -An -t u4 -j10 -N4 "$f" | tr -d ' ')
  w=$(od -An -t u4 -j18 -N4 "$f" | tr -d ' ')
  h=$(od -An -t d4 -j22 -N4 "$f" | tr -d ' ')
  bits=$(od -An -t u2 -j28 -N2 "$f" | tr -d ' ')
  [ "$bits" = 16 ] && [ $((w % 2)) = 0 ] || { echo "$f: $bits bits a pixel, $w wide" >&2; return 1; }
  od -An -v -t u2 -j"$off" -w2 "$f" | awk -v w="$w" -v h="$h" '
    { i = NR - 1; x = i % w; r = int(i / w); y = h > 0 ? h - 1 - r : r; print x, y, $1 }'
}

# The box of the white pixels in rows lo..hi (the flight's own picture may hold
# white elsewhere, e.g. runway markings): "x0 y0 x1 y1 whites blacks", blacks
# counted in the box grown by one pixel.
text_box() {
  pixels "$1" | awk -v lo="$2" -v hi="$3" '
    $3 == 65535 && $2 >= lo && $2 <= hi { n++; if (n == 1 || $1 < x0) x0 = $1; if ($1 > x1) x1 = $1;
      if (n == 1 || $2 < y0) y0 = $2; if ($2 > y1) y1 = $2 }
    $3 == 0 { bx[NR] = $1; by[NR] = $2 }
    END { for (k in bx) if (bx[k] >= x0 - 1 && bx[k] <= x1 + 1 && by[k] >= y0 - 1 && by[k] <= y1 + 1) b++;
      print x0 + 0, y0 + 0, x1 + 0, y1 + 0, n + 0, b + 0 }'
}

status_line() {  # <dir> <width> <height> <first cell row> <cell height>
  local dir="$1" frame box x0 y0 x1 y1 whites blacks
  frame="$dir/frames/frame00030.bmp"
  [ -f "$frame" ] || fail "$dir: no frame dumped"
  grep -Eq ' play status [12]$' "$dir/trace.txt" || fail "$dir: no runway status traced"
  grep -q " play mode 1 screen $2x$3" "$dir/trace.txt" || fail "$dir: not at $2x$3"
  box=$(text_box "$frame" $(($4 - 8)) $(($4 + $5 + 8)))
  read -r x0 y0 x1 y1 whites blacks <<<"$box"
  echo "$2x$3 status line: white box $x0,$y0-$x1,$y1, $whites white, $blacks black"
  [ "$whites" -gt 100 ] || fail "$dir: $whites white pixels"
  [ $((2 * blacks)) -gt "$whites" ] || fail "$dir: no black outline ($blacks black)"
  [ "$y0" -ge "$4" ] && [ "$y1" -lt $(($4 + $5)) ] || fail "$dir: text rows $y0..$y1"
  local centre=$(((x0 + x1) / 2)) mid=$(($2 / 2))
  [ "$centre" -ge $((mid - 8)) ] && [ "$centre" -le $((mid + 8)) ] || fail "$dir: centred at $centre"
}

# 1. The status line at 640x480 (mode 4) and 800x600 (mode 5): row 0.68 of
# the 0..0.75 screen height is 435 and 544.
dir=$(fresh s640 "nCurrentScreenMode = 4;")
[ "$(run "$dir")" = 0 ] || fail "640x480 flight failed: $(cat "$dir/stderr.txt")"
status_line "$dir" 640 480 435 12
dir=$(fresh s800 "nCurrentScreenMode = 5;")
[ "$(run "$dir")" = 0 ] || fail "800x600 flight failed: $(cat "$dir/stderr.txt")"
status_line "$dir" 800 600 544 20

# 2. Half size at 640x480: every line gives 2 x 2 blocks of equal pixels;
# every other line leaves the odd lines as they were (black).
dir=$(fresh half "nCurrentScreenMode = 4;
isScreenHalfSize = TRUE;
isScreenEveryLine = TRUE;")
[ "$(run "$dir")" = 0 ] || fail "half-size flight failed: $(cat "$dir/stderr.txt")"
odd=$(pixels "$dir/frames/frame00030.bmp" | awk '
  { k = int($1 / 2) "," int($2 / 2); v = $3
    if (k in seen) { if (seen[k] != v) bad++ } else seen[k] = v }
  END { print bad + 0 }')
[ "$odd" = 0 ] || fail "half size, every line: $odd pixels differ from their 2 x 2 block"
dir=$(fresh alternate "nCurrentScreenMode = 4;
isScreenHalfSize = TRUE;
isScreenEveryLine = FALSE;")
[ "$(run "$dir")" = 0 ] || fail "alternate-line flight failed: $(cat "$dir/stderr.txt")"
lines=$(pixels "$dir/frames/frame00030.bmp" | awk '
  $2 % 2 == 1 && $3 { odd++ } $2 % 2 == 0 && $3 { even++ }
  END { print odd + 0, even + 0 }')
read -r odd even <<<"$lines"
[ "$odd" = 0 ] && [ "$even" -gt 1000 ] || fail "every other line: $odd odd and $even even pixels set"

# Below 640x400 the half-size and every-line options are off: 320x240 shows
# its own frame, not a doubled one.
dir=$(fresh small "nCurrentScreenMode = 1;
isScreenHalfSize = TRUE;
isScreenEveryLine = TRUE;")
[ "$(run "$dir")" = 0 ] || fail "320x240 flight failed: $(cat "$dir/stderr.txt")"
w=$(od -An -t u4 -j18 -N4 "$dir/frames/frame00030.bmp" | tr -d ' ')
[ "$w" = 320 ] || fail "320x240 with half size asked for: a frame $w wide"
grep -q ' play mode 1 screen 320x240' "$dir/trace.txt" || fail "320x240: $(grep -m1 ' screen ' "$dir/trace.txt")"

# 3. A font file one byte short: the file layer's message naming it, exit 1.
dir=$(fresh short "nCurrentScreenMode = 4;")
head -c $((12 * 12 * 256 + 799)) "$QM_DEMO/MISC/FONT12X1.RAW" >"$dir/MISC/FONT12X1.RAW"
[ "$(run "$dir")" = 1 ] || fail "a short font did not end the program"
grep -qF 'MISC\FONT12X1.RAW' "$dir/stderr.txt" || fail "short font: $(cat "$dir/stderr.txt")"
echo ok
