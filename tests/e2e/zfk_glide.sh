#!/usr/bin/env bash
# zfk on the 3D card, run under xvfb-run with the sdl2 backend and Mesa's
# software GL: the card is found and the test flight draws on it at 640x480
# and 800x600; frame 60 matches the frame of a "NO3DFX" run of the same mode
# (reduced to 80x60: mean difference per channel and pixels within 40): the
# upper half (sky, tower and hangar on the horizon, the status line) within
# a mean of 6 and 99 %, the whole frame within 16 and 95 %. (The card lights
# a texel by multiplying it by its light table's entry, at most 255, so a lit
# texel never passes its palette colour P, while the software tables give
# the ambient light plus P x light: the demo's day keeps its ambient small
# so that the sunlit ground of both is alike.) With PLATFORM_GL=none, or
# headless, the flight is drawn in software. From the second frame no page is sent again; night vision sends
# the palette's lower half once more. A texture budget smaller than the
# scene's pages ends the flight with the pages left, exit 1, SESSION.FLP
# untouched; a missing "misc\sun3dfx.raw" is named after the disc prompt.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "FAIL: $*"; exit 1; }
[ -s "$QM_DEMO/MISC/sun3dfx.raw" ] || fail "demo data missing: $QM_DEMO/MISC/sun3dfx.raw"
# (Every box is answered Cancel where it has that button: the disc prompt
# gives up, other boxes take their first button.)
export PLATFORM_DIALOG_ANSWERS=cancel,cancel,cancel,cancel,cancel,cancel,cancel,cancel PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none
# Return: the test flight; at frame 70 Ctrl+N (night vision); in the night
# run also a screen grab (both Ctrl keys and S) at frame 40.
printf '9 key down 1c\n10 key up 1c\n70 key down 1d\n71 key down 31\n72 key up 31\n73 key up 1d\n' >"$out/flight.txt"
printf '9 key down 1c\n10 key up 1c\n40 key down 1d\n40 key down 1d ext\n40 key down 1f\n42 key up 1f\n42 key up 1d\n42 key up 1d ext\n70 key down 1d\n71 key down 31\n72 key up 31\n73 key up 1d\n' >"$out/night.txt"

game() {  # <name> <screen mode>: a game directory whose session opens that mode
  local dir="$out/$1"
  mkdir -p "$dir"
  cp -r "$QM_DEMO/." "$dir/"
  # The mode is one of the card's own list: the session says the card was in use.
  { cat "$QM_SOURCE/data/demo/zfk/session.txt"; echo "nCurrentScreenMode = $2;"
    echo "eRenderMode = SESSION_RENDER_MODE_3DFX;"; } >"$out/$1.session.txt"
  PLATFORM_BACKEND=null "$QM_BIN/zfkdemo" session "$out/$1.session.txt" "$dir/SESSION.FLP" >/dev/null
  echo "$dir"
}
run() {  # <dir> <backend> <frames> [args]: the exit code
  local dir=$1 backend=$2 frames=$3
  local script=${SCRIPT:-$out/flight.txt}
  shift 3
  (cd "$dir" && PLATFORM_BACKEND=$backend PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$script" PLATFORM_DUMP_DIR="$dir/dump" PLATFORM_DUMP_FRAMES=60 \
    PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT="$frames" \
    timeout 240 "$QM_BIN/zfk" window "$@" >"$dir/stdout.txt" 2>"$dir/stderr.txt") && echo 0 || echo $?
}
clean() { ! grep -qE 'Sanitizer|runtime error' "$1/stderr.txt" || fail "$1: a sanitizer report: $(cat "$1/stderr.txt")"; }
# Mean difference per channel and the share of pixels within 40, at 80x60,
# over the rows given (of 60).
compare_frames() {  # <a.bmp> <b.bmp> <name> <rows> <largest mean> <largest share beyond 40>
  convert "$1" -resize 80x60! -crop "80x$4+0+0" +repage "$out/$3.a.png"
  convert "$2" -resize 80x60! -crop "80x$4+0+0" +repage "$out/$3.b.png"
  local mean far
  mean=$({ compare -metric MAE "$out/$3.a.png" "$out/$3.b.png" null: 2>&1 || true; } | sed 's/.*(\(.*\))/\1/' | awk '{ printf "%d", $1 * 255 + 0.5 }')
  far=$(convert "$out/$3.a.png" "$out/$3.b.png" -compose difference -composite -separate \
    -evaluate-sequence max -threshold 15.7% -format '%[fx:mean]' info:)
  echo "$3: mean difference $mean, $far of the pixels beyond 40"
  [ "$mean" -le "$5" ] || fail "$3: mean difference $mean above $5"
  awk -v f="$far" -v m="$6" 'BEGIN { exit !(f <= m) }' || fail "$3: $far of the pixels differ by more than 40"
}

for size in "640 0 4" "800 1 5"; do
  set -- $size
  card=$(game "card$1" "$2")
  soft=$(game "soft$1" "$3")
  [ "$(run "$card" sdl2 62)" = 0 ] || fail "card $1: $(tail -3 "$card/stderr.txt")"
  [ "$(run "$soft" sdl2 62 no3dfx)" = 0 ] || fail "software $1: $(tail -3 "$soft/stderr.txt")"
  clean "$card"
  clean "$soft"
  grep -q '^[0-9]* glide ' "$card/trace.txt" || fail "card $1: no glide trace line"
  ! grep -q '^[0-9]* glide ' "$soft/trace.txt" || fail "software $1 drew on the card"
  [ "$(identify -format '%w' "$card/dump/frame00060.bmp")" = "$1" ] || fail "card $1: frame not $1 wide"
  compare_frames "$card/dump/frame00060.bmp" "$soft/dump/frame00060.bmp" "upper$1" 30 6 0.01
  compare_frames "$card/dump/frame00060.bmp" "$soft/dump/frame00060.bmp" "frame$1" 60 16 0.05
done

# From the second drawn flight frame no page goes down again.
awk '/ glide / { n++; if (n > 1 && $0 !~ / textures 0 /) { print; exit 1 } }' "$out/card640/trace.txt" \
  || fail "pages sent again after the first flight frame"

# Night vision: one more send of the palette's lower half, in the frame that
# turns it on. A grab on the card writes only the 640x480 file.
dir=$(game night 0)
[ "$(SCRIPT="$out/night.txt" run "$dir" sdl2 100)" = 0 ] || fail "night: $(tail -3 "$dir/stderr.txt")"
lower=$(awk '/ glide / { for (i = 1; i < NF; i++) if ($i == "lower") printf "%s", $(i + 1) }' "$dir/trace.txt")
[[ "$lower" =~ ^10*10*$ ]] || fail "night: lower-half sends per frame $lower, not one at the start and one at the switch"
grep -q ' glide .* night 1$' "$dir/trace.txt" || fail "night: night vision never on"
[ "$(ls "$dir/GRAB")" = SCR0000M.raw ] || fail "night: grab files $(ls "$dir/GRAB" 2>&1)"
[ "$(head -c 6 "$dir/GRAB/SCR0000M.raw")" = mhwanh ] || fail "night: the grab has no header"
[ "$(stat -c %s "$dir/GRAB/SCR0000M.raw")" = $((32 + 640 * 480 * 3)) ] || fail "night: the grab is not 640x480"

# Without GL (or headless) the flight is drawn in software.
for c in "nogl sdl2 none" "headless null yes"; do
  set -- $c
  dir=$(game "$1" 0)
  [ "$(PLATFORM_GL=$3 run "$dir" "$2" 62)" = 0 ] || fail "$1: $(tail -3 "$dir/stderr.txt")"
  ! grep -q '^[0-9]* glide ' "$dir/trace.txt" || fail "$1 drew on the card"
done

# A texture budget too small for the scene's pages.
dir=$(game budget 0)
cp "$dir/SESSION.FLP" "$out/session.before"
status=$(PLATFORM_GL_TEXTURE_MEMORY=40000 run "$dir" sdl2 62)
[ "$status" = 1 ] || fail "budget: exit $status, not 1"
grep -qE ' [0-9]+ Pages left to allocate on 3dfx' "$dir/stderr.txt" || fail "budget: no message: $(tail -3 "$dir/stderr.txt")"
cmp -s "$dir/SESSION.FLP" "$out/session.before" || fail "budget: SESSION.FLP changed"

# No sun texture: the disc prompt, then the file layer's message naming it.
dir=$(game nosun 0)
rm "$dir/MISC/sun3dfx.raw"
status=$(run "$dir" sdl2 62)
[ "$status" = 1 ] || fail "nosun: exit $status, not 1"
grep -qi 'insert' "$dir/stderr.txt" || fail "nosun: no disc prompt"
grep -qi 'sun3dfx.raw' "$dir/stderr.txt" || fail "nosun: the message does not name the file: $(tail -3 "$dir/stderr.txt")"
echo ok
