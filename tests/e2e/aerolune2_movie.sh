#!/usr/bin/env bash
# aerolune2's intro movie headless on the demo data: every frame shown in order
# at twice its size with the tone beside it, Escape or a click skipping it, the
# runs that have no movie, and damaged movie files.
# One part per CTest test (play, skip, none), so that they run side by side.
set -euo pipefail
part="${1:-all}"
want_part() { [ "$part" = all ] || [ "$part" = "$1" ]; }
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/genpile/qmlogo.avi" ] || { echo "demo movie missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
# The debug log to stderr, where the player names a file it cannot play.
printf '[DebugOptions]\nLogDestinations=4\n' > qm.ini
fail() { echo "FAIL: $*"; exit 1; }
bmp_size() { echo "$(od -An -t u4 -j18 -N4 "$1" | tr -d ' ')x$(od -An -t d4 -j22 -N4 "$1" | tr -d ' -')"; }
run() {  # run <name> <script> <frame limit> <switches...>
  local name=$1 script=$2 limit=$3
  shift 3
  printf '%b' "$script" > "$out/$name.keys"
  set +e
  PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_DUMP_DIR="$out/$name" \
    PLATFORM_FRAME_LIMIT=$limit PLATFORM_SOUND_CAPTURE="$out/$name.wav" PLATFORM_TRACE="$out/$name.trace" \
    "$QM_BIN/aerolune2" "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
}
# The movie frame numbers read from the first n dumped frames, "-" for frames
# without a marker (the menu).
markers() {  # markers <name> <n>
  local i files=()
  for i in $(seq 1 "$2"); do files+=("$out/$1/$(printf 'frame%05d.bmp' "$i")"); done
  "$QM_BIN/mkmovie" --marker 2 "${files[@]}" | sed 's/^-1$/-/' | tr '\n' ' '
}
# The flight sounds stay off: their mixer would open the sound device first, in
# its own format, and the capture holds one format only.
base=(+no_splash +skip_dx5_check +nosound)

# 1. The whole movie: frames 0..44 shown once each, in order, at 640x480, then
# the menu; the capture holds the tone for the movie's three seconds.
if want_part play; then
run whole '' 60 "${base[@]}"
[ "$(cat "$out/whole.rc")" = 0 ] || fail "whole: exit $(cat "$out/whole.rc")"
want="$(seq -s ' ' 0 44) - - "
[ "$(markers whole 47)" = "$want" ] || fail "whole: markers $(markers whole 47)"
[ "$(bmp_size "$out/whole/frame00010.bmp")" = 640x480 ] || fail "whole: frame size"
bytes=$(od -An -t u4 -j40 -N4 "$out/whole.wav" | tr -d ' ')
rate=$(od -An -t u4 -j28 -N4 "$out/whole.wav" | tr -d ' ')  # bytes per second
[ "$bytes" -ge $((rate * 29 / 10)) ] && [ "$bytes" -le $((rate * 31 / 10)) ] || fail "whole: sound of $bytes bytes"
# The tone is there in the middle of the movie, not silence.
loud=$(od -An -t d2 -j $((44 + rate * 3 / 2)) -N 400 "$out/whole.wav" | tr -s ' ' '\n' | grep -v '^$' \
  | awk '{ if ($1 > 4000 || $1 < -4000) n++ } END { print n + 0 }')
[ "$loud" -gt 20 ] || fail "whole: no tone in the capture"
! grep -q 'MoviePlayer' "$out/whole.err" || fail "whole: $(grep MoviePlayer "$out/whole.err")"
fi

# 2. Escape at the movie's tenth frame stops it; the menu follows and the
# program runs on until Alt+X. A left click does the same.
if want_part skip; then
altx='80 key down 38\n80 key down 2d\n81 key up 2d\n81 key up 38\n'
for how in escape click; do
  if [ $how = escape ]; then skip='10 key down 01\n11 key up 01\n'; else
    skip='10 mouse down left 100 100\n10 mouse up left 100 100\n'; fi
  run $how "$skip$altx" 300 "${base[@]}"
  [ "$(cat "$out/$how.rc")" = 0 ] || fail "$how: exit $(cat "$out/$how.rc")"
  m=$(markers $how 14)
  [ "$m" = "$(seq -s ' ' 0 9) - - - - " ] || fail "$how: markers $m"
  [ -f "$out/$how/frame00070.bmp" ] || fail "$how: the program did not run on"
  [ ! -f "$out/$how/frame00200.bmp" ] || fail "$how: Alt+X did not end the run"
  grep -q 'screen MainMenu' "$out/$how.trace" || fail "$how: no menu"
done
fi

# 3. No movie with +nomovie, without the file, or while recording.
if want_part none; then
run nomovie '' 10 "${base[@]}" +nomovie
mv genpile/qmlogo.avi "$out/qmlogo.avi"
run missing '' 10 "${base[@]}"
mv "$out/qmlogo.avi" genpile/qmlogo.avi
run record '' 10 "${base[@]}" record=run.rec
for name in nomovie missing record; do
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc")"
  [ "$(markers $name 5)" = "- - - - - " ] || fail "$name: movie frames shown: $(markers $name 5)"
done

# 4. Damaged files: half a movie plays its frames and names the file; random
# bytes show nothing and name the file; the menu follows both.
cp genpile/qmlogo.avi "$out/whole.avi"
head -c $(($(stat -c %s "$out/whole.avi") / 2)) "$out/whole.avi" > genpile/qmlogo.avi
run half '' 60 "${base[@]}"
LC_ALL=C awk 'BEGIN { srand(7); for (i = 0; i < 60000; i++) printf "%c", int(rand() * 255) + 1 }' \
  > genpile/qmlogo.avi
run junk '' 20 "${base[@]}"
cp "$out/whole.avi" genpile/qmlogo.avi
for name in half junk; do
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc")"
  [ "$(grep -c 'MoviePlayer: .*qmlogo.avi' "$out/$name.err")" = 1 ] || fail "$name: log $(grep MoviePlayer "$out/$name.err")"
  grep -q 'screen MainMenu' "$out/$name.trace" || fail "$name: no menu"
  ! grep -q 'Sanitizer' "$out/$name.err" || fail "$name: sanitizer report"
done
m=$(markers half 30)
case "$m" in "0 1 2 3 4 5 6 7 8 9 10 "*) ;; *) fail "half: markers $m" ;; esac
[ "$(markers junk 3)" = "- - - " ] || fail "junk: frames $(markers junk 3)"
fi
echo "movie e2e passed"
