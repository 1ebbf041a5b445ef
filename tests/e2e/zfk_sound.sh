#!/usr/bin/env bash
# zfk's sound on the demo data: start-up opens the sound device at 11025 Hz
# 16-bit stereo (the capture's format), loads the demo samples and opens the
# music (trace kind "cd"). Without a sound device the run shows one "No
# Sounddriver available" box and goes on silently. A damaged sample costs one
# line naming it; the rest plays. In a test flight (Return) the music task asks
# for track 2: the capture holds its tone at the session's nMusicVolume. With
# isCDOn off a stop is queued and no track; without "MUSIC\" the request is
# tried 11 times and dropped, silently.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out/game"
for f in MISC/PHRASE.FLP MISC/PTYPE.FLP TEXT/ENGLISH/PLIB.FLP SAMPLES/SFX.DSC SAMPLES/SFX03.WAV \
  MUSIC/TRACK02.FLAC MUSIC/TRACK05.FLAC; do
  [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
done
cp -r "$QM_DEMO/MISC" "$QM_DEMO/TEXT" "$QM_DEMO/SAMPLES" "$QM_DEMO/MUSIC" "$out/game/"
zfk_menu_files "$out/game"
cd "$out/game"
export PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$out/registry.txt" PLATFORM_FRAME_LIMIT=30
unset ZFK_DISC

run() {  # run <name> [VAR=value...]: zfk with those variables; its exit code in $status
  local name=$1; shift
  status=0
  env "$@" "$QM_BIN/zfk" window >"$out/stdout_$name.txt" 2>"$out/stderr_$name.txt" || status=$?
}

# The demo samples and tracks read back as written.
grep -q "^wav 11025 Hz 1 channels 16 bits 11025 frames" <<<"$("$QM_BIN/zfksound" dump SAMPLES/SFX03.WAV)" ||
  { echo "the engine sample does not read back"; exit 1; }
grep -q "^flac 11025 Hz 2 channels 16 bits 33075 frames" <<<"$("$QM_BIN/zfksound" dump MUSIC/TRACK02.FLAC)" ||
  { echo "track 2 does not read back"; exit 1; }
grep -q "^DefineSFX(SFX_PLANE_ENGINE, 20000, 2," <<<"$("$QM_BIN/zfksound" dump SAMPLES/SFX.DSC)"  ||
  { echo "the definitions do not read back"; exit 1; }

run sound PLATFORM_SOUND_CAPTURE="$out/capture.wav" PLATFORM_TRACE="$out/trace.txt"
[ "$status" = 0 ] || { echo "zfk exited with $status"; cat "$out/stderr_sound.txt"; exit 1; }
[ ! -s "$out/stderr_sound.txt" ] || { echo "zfk complained:"; cat "$out/stderr_sound.txt"; exit 1; }
grep -q "^wav 11025 Hz 2 channels 16 bits" <<<"$("$QM_BIN/zfksound" dump "$out/capture.wav")" ||
  { echo "the capture is not 11025 Hz 16-bit stereo"; "$QM_BIN/zfksound" dump "$out/capture.wav"; exit 1; }
grep -q " cd queued open$" "$out/trace.txt" && grep -q " cd done open$" "$out/trace.txt" ||
  { echo "the music was not opened"; cat "$out/trace.txt"; exit 1; }

run nodevice PLATFORM_SOUND_DEVICE=none
[ "$status" = 0 ] || { echo "zfk without a sound device exited with $status"; exit 1; }
boxes=$(grep -c "^Sound - Error. ../0/0sound line [0-9]*: No Sounddriver available$" "$out/stderr_nodevice.txt" || true)
[ "$boxes" = 1 ] || { echo "without a sound device: $boxes boxes"; cat "$out/stderr_nodevice.txt"; exit 1; }
[ "$(wc -l <"$out/stderr_nodevice.txt")" = 1 ] || { echo "more than the box:"; cat "$out/stderr_nodevice.txt"; exit 1; }

head -c 100 "$QM_DEMO/SAMPLES/SFX03.WAV" >SAMPLES/SFX03.WAV
run damaged
[ "$status" = 0 ] || { echo "a damaged sample ended the run with $status"; exit 1; }
grep -qF 'SAMPLES\SFX03.WAV: a chunk runs past the end of the file; the sound stays silent' \
  "$out/stderr_damaged.txt" || { echo "the damaged sample was not named"; cat "$out/stderr_damaged.txt"; exit 1; }
[ "$(wc -l <"$out/stderr_damaged.txt")" = 1 ] || { echo "more than one line:"; cat "$out/stderr_damaged.txt"; exit 1; }

# Test flights of scenario 3.
for f in SESSION.FLP MISC/OBJECT.FLP S3/SCENE.TRE S3/SCENE.LAY S3/SCENE.MAT S3/SCENE.HPS S3/SCENE.HMP \
    S3/SCENE.SD S3/SCENE.SOL S3/SCENE.ICO S3/CLUSTER.DSC S3/LOOP.WPT S3/tobjects.txt S3/FIELD.WPT S3/FAR.WPT S3/SOUTH.WPT \
    S3/SCENE.128 S3/PALETTE.128 FIXED/PALETTE.128 \
    S3/SCENE.7 S3/TEXTURE.7 S3/TEXTURE.PBM FIXED/TEXTURE.7 FIXED/TEXTURE.PBM S3/MFDMAP.RAW MISC/DAMX32.RAW MISC/DAMX35.RAW \
    MISC/FONT18X2.RAW MISC/FONT12X1.RAW MISC/FONT8X9.RAW MISC/FONT6X8.RAW \
    MISC/trail00.trl MISC/trail01.trl MISC/trail02.trl MISC/trail03.trl MISC/trail04.trl \
    MISC/trail05.trl MISC/trail06.trl S3/FIREBALL.RAW MISC/GLOWINT.RAW MISC/CREDITS.FLP; do
  [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
  mkdir -p "$(dirname "$f")" && cp "$QM_DEMO/$f" "$f"
done
cp -r "$QM_DEMO/PBT" "$QM_DEMO/PBO" "$QM_DEMO/CB" .
cp "$QM_DEMO/SAMPLES/SFX03.WAV" SAMPLES/SFX03.WAV
printf '9 key down 1c\n10 key up 1c\n' >"$out/flight.txt"
session() {  # session <key> <value>: the demo session with that value
  cp "$QM_DEMO/SESSION.FLP" "$out/session.txt"
  "$QM_BIN/flip" flip "$out/session.txt" >/dev/null
  sed -i "s/^$1 *=.*;/$1 = $2;/" "$out/session.txt"
  grep -q "^$1 = $2;" "$out/session.txt" || { echo "no $1 in the session"; exit 1; }
  "$QM_BIN/flip" flip "$out/session.txt" >/dev/null
  cp "$out/session.txt" SESSION.FLP
}
flight() {  # flight <name>: 150 frames, Return at frame 10; capture and trace
  run "$1" PLATFORM_INPUT_SCRIPT="$out/flight.txt" PLATFORM_FRAME_LIMIT=150 \
    PLATFORM_SOUND_CAPTURE="$out/capture_$1.wav" PLATFORM_TRACE="$out/trace_$1.txt"
  [ "$status" = 0 ] || { echo "flight $1 exited with $status"; cat "$out/stderr_$1.txt"; exit 1; }
}
level() {  # level <name> <hz>: that tone's level from second 1 to 4 of the capture
  "$QM_BIN/zfksound" tone "$out/capture_$1.wav" "$2" 1 4 | awk '{print $2}'
}

session nMusicVolume 256
flight full
grep -q " cd queued play-repeat track 2 count 1$" "$out/trace_full.txt" &&
  grep -q " cd done play-repeat track 2 count 1$" "$out/trace_full.txt" ||
  { echo "the flight did not play track 2"; grep " cd " "$out/trace_full.txt"; exit 1; }
full=$(level full 262)
other=$(level full 330)
# About 10,500 on a quiet machine; the music worker thread runs in real time
# beside the virtual clock (below), and under a whole suite's load the three
# seconds measured held a quarter less of the track (7,872): the floor is well
# above the quarter volume's level, well below the full one's.
[ "$full" -gt 6000 ] && [ "$other" -lt 200 ] ||
  { echo "track 2's tone in the capture: $full (track 3's: $other)"; exit 1; }

session nMusicVolume 64
flight quarter
quarter=$(level quarter 262)
# level / 255 of the full tone, within 30 %: the music worker thread runs in
# real time beside the virtual clock, so on a loaded machine the second
# measured holds somewhat more or less of the track than the first did.
want=$((full * 64 / 255))
[ "$quarter" -gt $((want * 70 / 100)) ] && [ "$quarter" -lt $((want * 130 / 100)) ] ||
  { echo "at nMusicVolume 64 the tone is $quarter, not about $want"; exit 1; }

session isCDOn FALSE
flight off
grep -q " cd queued stop$" "$out/trace_off.txt" || { echo "isCDOn off queued no stop"; exit 1; }
! grep -q " cd queued play" "$out/trace_off.txt" || { echo "isCDOn off still queued a track"; exit 1; }
[ "$(level off 262)" -lt 200 ] || { echo "isCDOn off still plays"; exit 1; }

session isCDOn TRUE
# A flight without a sound device: the one box, no music, no effect.
run flight_nodevice PLATFORM_SOUND_DEVICE=none PLATFORM_INPUT_SCRIPT="$out/flight.txt" \
  PLATFORM_FRAME_LIMIT=150 PLATFORM_TRACE="$out/trace_flight_nodevice.txt"
[ "$status" = 0 ] || { echo "a flight without a sound device exited with $status"; exit 1; }
[ "$(grep -c "No Sounddriver available" "$out/stderr_flight_nodevice.txt")" = 1 ] ||
  { echo "a flight without a sound device: not one box"; exit 1; }
grep -q " play start mode 1 scenario 3$" "$out/trace_flight_nodevice.txt" || { echo "no flight without a sound device"; exit 1; }
! grep -q " sfx start " "$out/trace_flight_nodevice.txt" || { echo "an effect task without a sound device"; exit 1; }

rm -r MUSIC
flight nomusic
grep -q " cd dropped play-repeat track 2 count 1 (Invalid track)$" "$out/trace_nomusic.txt" ||
  { echo "without MUSIC the request was not dropped"; grep " cd " "$out/trace_nomusic.txt"; exit 1; }
! grep -v "^zfk: stand-in: " "$out/stderr_nomusic.txt" || { echo "without MUSIC zfk complained"; exit 1; }
echo "ok"
