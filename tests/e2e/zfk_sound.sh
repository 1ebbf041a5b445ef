#!/usr/bin/env bash
# zfk's sound on the demo data: start-up opens the sound device at 11025 Hz
# 16-bit stereo (the capture's format), loads the demo samples and opens the
# music (trace kind "cd"). Without a sound device the run shows one "No
# Sounddriver available" box and goes on silently. A damaged sample costs one
# line naming it; the rest plays.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out/game"
for f in MISC/PHRASE.FLP MISC/PTYPE.FLP TEXT/ENGLISH/PLIB.FLP SAMPLES/SFX.DSC SAMPLES/SFX03.WAV \
  MUSIC/TRACK02.FLAC MUSIC/TRACK05.FLAC; do
  [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
done
cp -r "$QM_DEMO/MISC" "$QM_DEMO/TEXT" "$QM_DEMO/SAMPLES" "$QM_DEMO/MUSIC" "$out/game/"
cd "$out/game"
export PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$out/registry.txt" PLATFORM_FRAME_LIMIT=30
unset ZFK_DISC

run() {  # run <name> [VAR=value...]: zfk with those variables; its exit code in $status
  local name=$1; shift
  status=0
  env "$@" "$QM_BIN/zfk" window >"$out/stdout_$name.txt" 2>"$out/stderr_$name.txt" || status=$?
}

# The demo samples and tracks read back as written.
"$QM_BIN/zfksound" dump SAMPLES/SFX03.WAV | grep -q "^wav 11025 Hz 1 channels 16 bits 11025 frames" ||
  { echo "the engine sample does not read back"; exit 1; }
"$QM_BIN/zfksound" dump MUSIC/TRACK02.FLAC | grep -q "^flac 11025 Hz 2 channels 16 bits 33075 frames" ||
  { echo "track 2 does not read back"; exit 1; }
"$QM_BIN/zfksound" dump SAMPLES/SFX.DSC | grep -q "^DefineSFX(SFX_PLANE_ENGINE, 20000, 1,"  ||
  { echo "the definitions do not read back"; exit 1; }

run sound PLATFORM_SOUND_CAPTURE="$out/capture.wav" PLATFORM_TRACE="$out/trace.txt"
[ "$status" = 0 ] || { echo "zfk exited with $status"; cat "$out/stderr_sound.txt"; exit 1; }
[ ! -s "$out/stderr_sound.txt" ] || { echo "zfk complained:"; cat "$out/stderr_sound.txt"; exit 1; }
"$QM_BIN/zfksound" dump "$out/capture.wav" | grep -q "^wav 11025 Hz 2 channels 16 bits" ||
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
echo "ok"
