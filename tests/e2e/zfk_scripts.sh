#!/usr/bin/env bash
# zfk's script files cut short, or lacking what the game needs, end the run
# with exit code 1 and a message naming the file (and the line where the
# fault lies): the scenario's object list, the task definitions, the plane
# types and the phrases cut inside a string, a task list without "PLAYER",
# and an empty light script.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }
for f in S3/SCENE.SOL S3/SCENE.SD MISC/OBJECT.FLP MISC/PTYPE.FLP MISC/PHRASE.FLP; do
  [ -s "$QM_DEMO/$f" ] || fail "demo data missing: $QM_DEMO/$f"
done

run() {  # <dir>: the exit code of a test flight of 60 frames
  (cd "$1" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
    PLATFORM_REGISTRY_FILE="$1/registry.txt" PLATFORM_INPUT_SCRIPT="$out/flight.txt" \
    PLATFORM_FRAME_LIMIT=60 "$QM_BIN/zfk" window >"$1/stdout.txt" 2>"$1/stderr.txt") && echo 0 || echo $?
}
plain() {  # <file> <text copy>: the file's text (".FLP" unscrambled)
  cp "$1" "$2"
  case "$1" in *.FLP) "$QM_BIN/flip" flip "$2" >/dev/null ;; esac
}
# cut_in_string <file>: the file cut just after the opening quote of its
# third string (comment lines aside).
cut_in_string() {
  local text="$1.text"
  plain "$1" "$text"
  local at
  at=$(python3 - "$text" <<'PY'
import sys
b = open(sys.argv[1], "rb").read()
seen, at = 0, 0
for line in b.split(b"\n"):
    # Quotes of comment lines are no strings.
    if not line.lstrip().startswith(b"//"):
        for k, ch in enumerate(line):
            if ch == ord('"'):
                seen += 1
                if seen == 5:
                    print(at + k + 1)
                    sys.exit(0)
    at += len(line) + 1
sys.exit(1)
PY
)
  truncate -s "$at" "$1"
  rm "$text"
}
printf '9 key down 1c\n10 key up 1c\n' >"$out/flight.txt"

# <case> <file> <what the message says besides the file>
check() {
  local dir="$out/$1" name=${2//\//\\}
  local status
  status=$(run "$dir")
  [ "$status" = 1 ] || fail "$1: exit code $status, not 1: $(tail -3 "$dir/stderr.txt")"
  grep -qF "$name" "$dir/stderr.txt" || fail "$1: the message does not name $name: $(tail -5 "$dir/stderr.txt")"
  grep -qF "$3" "$dir/stderr.txt" || fail "$1: the message does not say '$3': $(tail -5 "$dir/stderr.txt")"
  ! grep -qE 'Sanitizer|runtime error' "$dir/stderr.txt" || fail "$1: a sanitizer report: $(cat "$dir/stderr.txt")"
}

for f in S3/SCENE.SOL MISC/OBJECT.FLP MISC/PTYPE.FLP MISC/PHRASE.FLP; do
  c="cut_$(basename "$f" | tr . _)"
  dir=$(fresh "$c")
  cut_in_string "$dir/$f"
  check "$c" "$f" "Terminating '\"' not found in string"
  name=${f//\//\\}
  grep -qE "File: \"${name//\\/\\\\}\", line [0-9]+" "$out/$c/stderr.txt" ||
    fail "$c: no file and line: $(tail -5 "$out/$c/stderr.txt")"
done

# The task definitions without the player's.
dir=$(fresh no_player)
plain "$dir/MISC/OBJECT.FLP" "$dir/object.txt"
grep -v '^DefineTaskDef("PLAYER"' "$dir/object.txt" >"$dir/MISC/OBJECT.FLP"
"$QM_BIN/flip" flip "$dir/MISC/OBJECT.FLP" >/dev/null
check no_player MISC/OBJECT.FLP 'Task definition "PLAYER" not defined'

dir=$(fresh empty_sd)
: >"$dir/S3/SCENE.SD"
check empty_sd S3/SCENE.SD "defines no light settings"
echo ok
