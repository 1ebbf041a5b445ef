#!/usr/bin/env bash
# zfk's texture page files must hold the pages their models and the terrain
# use: a cut or empty ".7" ends the test flight with exit code 1 and a
# message naming the file (no page is read past the file's end), and the
# whole demo data set still flies.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC

run() {  # <dir> <frames>: the exit code
  (cd "$1" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
    PLATFORM_REGISTRY_FILE="$1/registry.txt" PLATFORM_INPUT_SCRIPT="$out/flight.txt" \
    PLATFORM_FRAME_LIMIT="$2" "$QM_BIN/zfk" window >"$1/stdout.txt" 2>"$1/stderr.txt") && echo 0 || echo $?
}
fail() { echo "$*"; exit 1; }
for f in FIXED/TEXTURE.7 S3/SCENE.7; do
  [ -s "$QM_DEMO/$f" ] || fail "demo data missing: $QM_DEMO/$f"
done
# Return: the test flight.
printf '9 key down 1c\n10 key up 1c\n' >"$out/flight.txt"

dir=$(fresh whole)
[ "$(run "$dir" 60)" = 0 ] || fail "the demo flight failed: $(cat "$dir/stderr.txt")"

# <case> <file> <how>: cut to 1000 bytes, or emptied. (The demo scene's
# terrain uses its first page only, so a cut scene file still holds it.)
for c in "fixed_cut FIXED/TEXTURE.7 cut" "fixed_empty FIXED/TEXTURE.7 empty" \
  "scene_empty S3/SCENE.7 empty"; do
  set -- $c
  dir=$(fresh "$1")
  if [ "$3" = cut ]; then head -c 1000 "$QM_DEMO/$2" >"$dir/$2"; else : >"$dir/$2"; fi
  status=$(run "$dir" 60)
  [ "$status" = 1 ] || fail "$1: exit code $status, not 1: $(cat "$dir/stderr.txt")"
  name=${2//\//\\}
  grep -qF "\"$name\"" "$dir/stderr.txt" || fail "$1: the message does not name $name: $(cat "$dir/stderr.txt")"
  ! grep -qE 'Sanitizer|runtime error' "$dir/stderr.txt" || fail "$1: a sanitizer report: $(cat "$dir/stderr.txt")"
done
echo ok
