#!/usr/bin/env bash
# zfk's intro movie on the demo data: started full screen with isPlayMovies on,
# every frame of "movies\intro.rpl" is shown in order over the 640 x 480
# picture, then the front end; its tone is in the capture at the music volume.
# Escape or a left button released at frame 10 end it there; "WINDOW",
# isPlayMovies off or "/M" show none; a cut or random-byte movie costs one
# line and start-up goes on.
set -euo pipefail
# The part to run (they run side by side): whole, stop or none.
part=${1:?part: whole, stop or none}
out="$QM_E2E_OUT/$part"
rm -rf "$out" && mkdir -p "$out/game"
for f in MISC/PHRASE.FLP MISC/PTYPE.FLP TEXT/ENGLISH/PLIB.FLP SAMPLES/SFX.DSC SESSION.FLP \
  movies/intro.rpl movies/program.rpl movies/x32.rpl movies/x35.rpl movies/weapons.rpl; do
  [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
done
cp -r "$QM_DEMO/MISC" "$QM_DEMO/TEXT" "$QM_DEMO/SAMPLES" "$QM_DEMO/movies" "$QM_DEMO/SESSION.FLP" "$out/game/"
zfk_menu_files "$out/game"
cd "$out/game"
export PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$out/registry.txt" PLATFORM_FRAME_LIMIT=60
unset ZFK_DISC
frames=45  # the demo movies' length

run() {  # run <name> <args> [VAR=value...]: zfk with those arguments; exit code in $status
  local name=$1 args=$2; shift 2
  status=0
  rm -rf "$out/frames_$name"
  # shellcheck disable=SC2086
  env PLATFORM_DUMP_DIR="$out/frames_$name" PLATFORM_TRACE="$out/trace_$name.txt" "$@" \
    "$QM_BIN/zfk" $args >"$out/stdout_$name.txt" 2>"$out/stderr_$name.txt" || status=$?
  [ "$status" = "${want_status:-0}" ] || { echo "zfk ($name) exited with $status"; cat "$out/stderr_$name.txt"; exit 1; }
}
pixel() {  # pixel <bmp> <x> <y>: the 16-bit value of a pixel of a 640-wide dump
  local off h row
  off=$(od -An -tu4 -j10 -N4 "$1" | tr -d ' ')
  h=$(od -An -td4 -j22 -N4 "$1" | tr -d ' ')
  if [ "$h" -lt 0 ]; then row=$3; else row=$((h - 1 - $3)); fi
  od -An -tu2 -j$((off + row * 1280 + $2 * 2)) -N2 "$1" | tr -d ' '
}
markers() {  # markers <name>: the frame number each dumped frame carries, -1 for none
  # The front end's empty screen is black all over, which would read as
  # frame 0: a movie frame is never black in the middle of its picture.
  local f m
  local -a read
  mapfile -t read < <("$QM_BIN/mkmovie" --marker 2 "$out/frames_$1"/frame*.bmp)
  m=0
  for f in "$out/frames_$1"/frame*.bmp; do
    if [ "$(pixel "$f" 600 240)" = 0 ]; then echo -n "-1 "; else echo -n "${read[$m]} "; fi
    m=$((m + 1))
  done
}
expect_markers() {  # expect_markers <name> <shown>: movie frames 0..shown-1, then the front end
  local want="" i
  for ((i = 0; i < $2; i++)); do want+="$i "; done
  local got
  got=$(markers "$1")
  [ "${got#"$want"}" != "$got" ] || { echo "$1: frames $got, not $want..."; exit 1; }
  local rest="${got#"$want"}"
  [ -n "$rest" ] || { echo "$1: no front end after the movie"; exit 1; }
  for m in $rest; do [ "$m" = -1 ] || { echo "$1: frame marked $m after the movie ($got)"; exit 1; }; done
}
session() {  # session <key> <value>: the demo session with that value
  cp "$QM_DEMO/SESSION.FLP" "$out/session.txt"
  "$QM_BIN/flip" flip "$out/session.txt" >/dev/null
  sed -i "s/^$1 *=.*;/$1 = $2;/" "$out/session.txt"
  grep -q "^$1 = $2;" "$out/session.txt" || { echo "no $1 in the session"; exit 1; }
  "$QM_BIN/flip" flip "$out/session.txt" >/dev/null
  cp "$out/session.txt" SESSION.FLP
}

# The demo movies read back: each a movie of 45 frames with its own tone.
for m in intro program x32 x35 weapons; do
  [ "$(head -c 4 "movies/$m.rpl")" = RIFF ] || { echo "movies/$m.rpl is not what mkmovie writes"; exit 1; }
done

case "$part" in
whole)
# The whole intro, with its sound.
session nMusicVolume 256
run whole "" PLATFORM_SOUND_CAPTURE="$out/capture_whole.wav"
[ ! -s "$out/stderr_whole.txt" ] || { echo "zfk complained:"; cat "$out/stderr_whole.txt"; exit 1; }
expect_markers whole "$frames"
grep -q " movie intro frames $frames end$" "$out/trace_whole.txt" ||
  { echo "no movie line"; grep movie "$out/trace_whole.txt"; exit 1; }
size=$(od -An -td4 -j18 -N8 "$out/frames_whole/frame00001.bmp" | awk '{print $1 "x" ($2 < 0 ? -$2 : $2)}')
[ "$size" = 640x480 ] || { echo "movie frame size $size"; exit 1; }
convert "$out/frames_whole/frame00020.bmp" "$out/movie_frame20.png" 2>/dev/null || true
tone() {  # tone <name> <hz>: that tone's level over the movie's first two seconds
  "$QM_BIN/zfksound" tone "$out/capture_$1.wav" "$2" 0.2 2.2 | awk '{print $2}'
}
# At nMusicVolume 256 (0 dB) the tone keeps its recorded level, 8000, less
# the 3 dB of a centred sound in each channel: 5657.
full=$(tone whole 660)
[ "$full" -gt 5400 ] && [ "$full" -lt 5900 ] || { echo "the intro's tone in the capture: $full, not 5657"; exit 1; }
[ "$(tone whole 550)" -lt 200 ] || { echo "another movie's tone in the capture"; exit 1; }

# The music volume sets the movie's volume; at 0 it is silent.
session nMusicVolume 0
run silent "" PLATFORM_SOUND_CAPTURE="$out/capture_silent.wav"
[ "$(tone silent 660)" -lt 200 ] || { echo "at nMusicVolume 0 the movie is heard"; exit 1; }
expect_markers silent "$frames"
session nMusicVolume 256

;;
stop)
# Interrupted at frame 10: Escape, or the left button released.
printf '10 key down 01\n11 key up 01\n' >"$out/escape.txt"
run escape "" PLATFORM_INPUT_SCRIPT="$out/escape.txt"
shown=$(awk '/ movie intro frames [0-9]+ escape$/ {print $5}' "$out/trace_escape.txt")
[ -n "$shown" ] && [ "$shown" -ge 10 ] && [ "$shown" -le 12 ] ||
  { echo "Escape at frame 10: $(grep movie "$out/trace_escape.txt")"; exit 1; }
expect_markers escape "$shown"
printf '5 mouse down left 320 240\n10 mouse up left 320 240\n' >"$out/button.txt"
run button "" PLATFORM_INPUT_SCRIPT="$out/button.txt"
shown=$(awk '/ movie intro frames [0-9]+ button$/ {print $5}' "$out/trace_button.txt")
[ -n "$shown" ] && [ "$shown" -ge 10 ] && [ "$shown" -le 12 ] ||
  { echo "button released at frame 10: $(grep movie "$out/trace_button.txt")"; exit 1; }
expect_markers button "$shown"
# (A button held down plays on: 0movie's unit tests.)

;;
none)
# No movie: in a window, with isPlayMovies off, or started by a lobby.
short=PLATFORM_FRAME_LIMIT=5
run window window $short
session isPlayMovies FALSE
run off "" $short
session isPlayMovies TRUE
# A lobby start hosts its game (at a port of this run's own) and opens on the
# lobby screen.
run lobby "/M 1 2 3 4 5 6" $short PLATFORM_NET_ADDRESS=127.0.0.1 PLATFORM_NET_LOBBY=127.0.0.1:$((20000 + $$ % 20000))
# Its first frame is the lobby itself, which is not black where a movie frame
# carries its number: the trace alone tells that no movie played.
grep -q "^0 menu screen lobby stack lobby$" "$out/trace_lobby.txt" || { echo "the lobby start did not open on the lobby"; exit 1; }
for name in window off lobby; do
  ! grep -q " movie " "$out/trace_$name.txt" || { echo "$name: a movie was played"; exit 1; }
  [ "$name" = lobby ] || [ "$(markers "$name" | awk '{print $1}')" = -1 ] ||
    { echo "$name: the first frame is a movie frame"; exit 1; }
done

# Damaged movies: the start-up goes on after one line naming the file.
head -c 20000 "$QM_DEMO/movies/intro.rpl" >movies/intro.rpl
run cut ""
[ "$(wc -l <"$out/stderr_cut.txt")" -le 1 ] || { echo "a cut movie: more than one line"; cat "$out/stderr_cut.txt"; exit 1; }
grep -q " movie intro frames [0-9]* end$" "$out/trace_cut.txt" || { echo "a cut movie did not play what it holds"; exit 1; }
[ "$(markers cut | awk '{print $NF}')" = -1 ] || { echo "no front end after a cut movie"; exit 1; }
head -c 30000 /dev/urandom >movies/intro.rpl
run noise "" $short
[ "$(wc -l <"$out/stderr_noise.txt")" = 1 ] && grep -qF 'movies\intro.rpl' "$out/stderr_noise.txt" ||
  { echo "a random-byte movie: not one line naming it"; cat "$out/stderr_noise.txt"; exit 1; }
[ "$(markers noise | awk '{print $1}')" = -1 ] || { echo "a random-byte movie showed a picture"; exit 1; }
rm movies/intro.rpl
run missing "" $short
[ ! -s "$out/stderr_missing.txt" ] || { echo "a missing movie said something"; cat "$out/stderr_missing.txt"; exit 1; }
;;
*) echo "unknown part $part"; exit 2 ;;
esac
echo "zfk movie ($part): all checks passed"
