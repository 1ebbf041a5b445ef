#!/usr/bin/env bash
# zfk's test flight draws the ground: Return in the front end starts scenario 3
# with the player upright at the runway's west end facing east, seen by the
# chase camera (F4); frames 60 and
# 63 show the textured, lit runway between grass below the horizon. The
# terrain task writes a "terrain" line per drawn frame with no item dropped,
# the view counts terrain triangles, and two runs give the same pictures and
# the same trace.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC

fresh() {  # a game directory with the demo data
  local dir="$out/$1"
  mkdir -p "$dir"
  for f in SESSION.FLP MISC/PHRASE.FLP MISC/PTYPE.FLP MISC/OBJECT.FLP TEXT/ENGLISH/PLIB.FLP \
      S3/SCENE.TRE S3/SCENE.LAY S3/SCENE.MAT S3/SCENE.HPS S3/SCENE.HMP S3/SCENE.SD \
      S3/SCENE.SOL S3/SCENE.ICO S3/CLUSTER.DSC S3/LOOP.WPT S3/tobjects.txt S3/FIELD.WPT S3/FAR.WPT S3/SOUTH.WPT \
      S3/SCENE.128 S3/PALETTE.128 FIXED/PALETTE.128 \
      S3/SCENE.7 S3/TEXTURE.7 S3/TEXTURE.PBM FIXED/TEXTURE.7 FIXED/TEXTURE.PBM S3/MFDMAP.RAW MISC/DAMX32.RAW MISC/DAMX35.RAW \
      MISC/FONT18X2.RAW MISC/FONT12X1.RAW MISC/FONT8X9.RAW MISC/FONT6X8.RAW MISC/trail00.trl MISC/trail01.trl MISC/trail02.trl MISC/trail03.trl MISC/trail04.trl MISC/trail05.trl MISC/trail06.trl S3/FIREBALL.RAW MISC/GLOWINT.RAW MISC/CREDITS.FLP; do
    [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
    mkdir -p "$dir/$(dirname "$f")" && cp "$QM_DEMO/$f" "$dir/$f"
  done
  zfk_menu_files "$dir"
  cp -r "$QM_DEMO/PBT" "$QM_DEMO/PBO" "$QM_DEMO/CB" "$dir/"
  echo "$dir"
}

fail() { echo "$*"; exit 1; }

cat >"$out/flight.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
12 key down 3e
13 key up 3e
SCRIPT

# Counts what a 16-bit (5-6-5) bottom-up BMP holds in a band of rows counted
# from the top: "<grass> <grey> <pixels>", grass greener than red and blue,
# grey with its three channels within 24 of each other and brighter than 80.
band() {  # <bmp> <first row> <last row>
  local f="$1" w h off
  w=$(od -An -t u4 -j18 -N4 "$f" | tr -d ' ')
  h=$(od -An -t d4 -j22 -N4 "$f" | tr -d ' ')
  off=$(od -An -t u4 -j10 -N4 "$f" | tr -d ' ')
  od -An -v -t u2 -w2 -j "$off" "$f" | awk -v w="$w" -v h="$h" -v a="$2" -v b="$3" '
    { row = h - 1 - int((NR - 1) / w)
      if (row < a || row > b) next
      v = $1; r = int(v / 2048) * 8; g = int(v / 32) % 64 * 4; bl = v % 32 * 8
      n++
      if (g > r + 16 && g > bl + 16) grass++
      mx = r; if (g > mx) mx = g; if (bl > mx) mx = bl
      mn = r; if (g < mn) mn = g; if (bl < mn) mn = bl
      if (mx - mn <= 24 && mx > 80) grey++ }
    END { printf "%d %d %d\n", grass, grey, n }'
}

for n in 1 2; do
  dir=$(fresh "run$n")
  status=0
  (cd "$dir" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$out/flight.txt" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=70 \
    PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES=60,63 PLATFORM_SOUND_DEVICE=none \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") || status=$?
  [ "$status" = 0 ] || fail "run $n ended with $status: $(cat "$dir/stderr.txt")"
  t="$dir/trace.txt"
  lines=$(grep -c ' terrain vertices ' "$t" || true)
  [ "$lines" -ge 50 ] || fail "run $n: $lines terrain lines"
  # No item lost for want of a bucket, and every frame builds a mesh.
  awk '$2 == "terrain" && ($12 != 0 || $4 < 100 || $6 < 10) {bad = $0} END {exit bad != ""}' "$t" ||
    fail "run $n: $(awk '$2 == "terrain" && ($12 != 0 || $4 < 100 || $6 < 10)' "$t" | head -1)"
  awk '$2 == "view" && $3 == "frame" && $18 > 100 {ok++} END {exit ok < 50}' "$t" ||
    fail "run $n: the view drew few terrain triangles: $(grep ' view ' "$t" | tail -1)"
  for frame in 60 63; do
    f="$dir/frames/frame000$frame.bmp"
    [ -f "$f" ] || fail "run $n: no frame $frame"
    h=$(od -An -t d4 -j22 -N4 "$f" | tr -d ' ')
    # Below the horizon (from the chase camera, low behind the jet): grass beside
    # the grey runway, each a good share of the picture.
    read -r grass grey pixels < <(band "$f" $((h * 7 / 20)) $((h / 2)))
    [ $((grass * 10)) -ge "$pixels" ] || fail "run $n frame $frame: grass $grass of $pixels"
    [ $((grey * 5)) -ge "$pixels" ] || fail "run $n frame $frame: runway $grey of $pixels"
    # The top of the picture lies above the horizon: no ground there (below the
    # camera's label in the top rows).
    read -r grass grey pixels < <(band "$f" $((h / 10)) $((h / 5)))
    [ "$grass" = 0 ] && [ "$grey" = 0 ] || fail "run $n frame $frame: ground above the horizon ($grass, $grey)"
  done
done
cmp -s "$out/run1/frames/frame00060.bmp" "$out/run2/frames/frame00060.bmp" ||
  fail "frame 60 differs between the runs"
# (The CD worker's lines come on its own thread's time and are left out.)
diff <(grep -v -e ' input ' -e ' cd ' "$out/run1/trace.txt") \
  <(grep -v -e ' input ' -e ' cd ' "$out/run2/trace.txt") >/dev/null ||
  fail "the two runs traced differently"
echo ok
