# Read by bash before every end-to-end script (BASH_ENV): a script that ends
# with an error without saying why (a command failing under `set -e`) names
# the last command that failed and its line, so that a failure in a loaded
# run can be read from the test's output alone.
set -E
trap 'qm_e2e_failed="line $LINENO: $BASH_COMMAND"' ERR
# A run that passes leaves no output behind (each game directory is a copy of
# the whole demo set, and a full suite would fill the disk); a failing run
# keeps its output for reading, and QM_E2E_KEEP=1 keeps every run's. Only the
# test's own script removes it: bash scripts it starts read this file too.
if [ -z "${QM_E2E_TOP:-}" ]; then export QM_E2E_TOP=$$; fi
qm_e2e_exit() {
  qm_e2e_rc=$?
  if [ "$qm_e2e_rc" != 0 ]; then
    echo "e2e: $(basename "$0") ended with $qm_e2e_rc; last failed command at ${qm_e2e_failed:-none}" >&2
  elif [ "$QM_E2E_TOP" = $$ ] && [ -z "${QM_E2E_KEEP:-}" ] && [ -n "${QM_E2E_OUT:-}" ]; then
    rm -rf "$QM_E2E_OUT"
  fi
}
trap qm_e2e_exit EXIT

# zfk's front end: the first screen is the title, which any key leaves for
# the main menu, where the Enter key's release on TEST FLIGHT (the focus)
# starts the test flight: "9 key down 1c" and "10 key up 1c" fly from frame 10.
# `zfk_quick_start_keys` prints the keys of a quick start: Space leaves the
# title, the first Down takes the keyboard, two more reach DOGFIGHT, Enter
# opens it and Enter on START flies from frame 11.
zfk_quick_start_keys() {
  printf '%s\n' '2 key down 39' '3 key up 39' '3 key down 50 ext' '4 key up 50 ext' \
    '5 key down 50 ext' '6 key up 50 ext' '7 key down 50 ext' '8 key up 50 ext' \
    '8 key down 1c' '9 key up 1c' '10 key down 1c' '11 key up 1c'
}
# `zfk_menu_files <game dir>` copies the menus' font, tiles, pictures and tile
# maps and the scenario list of the demo set into a game directory made of
# single files.
zfk_menu_files() {
  cp -r "$QM_DEMO/MENU" "$1/"
  mkdir -p "$1/MISC" && cp "$QM_DEMO/MISC/SCENARIO.DSC" "$1/MISC/"
  local s
  for s in S0 S1 S2 S3; do
    if [ -d "$QM_DEMO/$s/MENU" ]; then mkdir -p "$1/$s" && cp -r "$QM_DEMO/$s/MENU" "$1/$s/"; fi
  done
}
# `fresh <name>` makes a game directory of that name under the test's output
# with the whole demo data set (no screen grabs, no test output) and prints it.
fresh() {
  local dir="$QM_E2E_OUT/$1"
  mkdir -p "$dir"
  cp -r "$QM_DEMO/." "$dir/"
  rm -rf "$dir/GRAB" "$dir/e2e-out"
  echo "$dir"
}
# `aerolune2_dema_run <name> <frames> <aerolune2 switches...>`: a headless
# flight parked at DEMA with the wind from 270, on 100 ms frames, in the game
# directory "$QM_E2E_OUT/<name>.d" (a copy of the demo set the caller has
# made and perhaps changed; removed afterwards), with the input script
# <name>.keys when there is one, capturing <name>.wav and tracing
# <name>.trace, its output in <name>.out and <name>.err. It fails (through
# the caller's `fail`) on an exit other than 0 and on transmissions left.
aerolune2_dema_run() {
  local name=$1 frames=$2 out="$QM_E2E_OUT" rc=0
  shift 2
  local keys=()
  [ -f "$out/$name.keys" ] && keys=("PLATFORM_INPUT_SCRIPT=$out/$name.keys")
  (cd "$out/$name.d" && env "${keys[@]}" SIM_WORLD_CONDITIONS=2,0,0,0,10,4,0,0,0 PLATFORM_CLOCK_STEP_MS=100 \
    PLATFORM_FRAME_LIMIT="$frames" PLATFORM_SOUND_CAPTURE="$out/$name.wav" PLATFORM_TRACE="$out/$name.trace" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 airport=dema "$@" \
    >"$out/$name.out" 2>"$out/$name.err") || rc=$?
  rm -rf "$out/$name.d"
  [ "$rc" = 0 ] || fail "$name: exit $rc: $(tail -3 "$out/$name.err")"
  grep -q ' radio shutdown live=0 ' "$out/$name.trace" || fail "$name: transmissions left"
}
# `aerolune2_heard <capture> <frame> <what>`: speech in an aerolune2 run's
# sound capture (100 ms frames) in the second from 0.3 s after that frame;
# fails (through the caller's `fail`) naming what was not heard.
aerolune2_heard() {
  local ms=$(($2 * 100 + 300)) left
  read -r _ left _ < <("$QM_BIN/mksnd" measure "$1" "$ms" $((ms + 1000)))
  awk -v l="$left" 'BEGIN { exit !(l > 400) }' || fail "$3 not heard at $ms ms (rms $left)"
}
# `zfk_unarmed <game dir>` empties the loadouts of the demo jets (the X-32 and
# the X-35 that copies it) in the game directory's plane types, for flights
# whose checks would change with the stores' weight and drag.
zfk_unarmed() {
  local p="$1/MISC/PTYPE.FLP"
  "$QM_BIN/flip" flip "$p" >/dev/null
  python3 - "$p" <<'PY'
import re, sys
p = sys.argv[1]
s = open(p).read()
s, n = re.subn(r"  2, +// loadouts[^\n]*\n(    [^\n]*\n)+?(?=  // damage parts)", "  0, // loadouts\n", s, count=2)
if n != 2:
    sys.exit("the demo X32 and X35 have no loadouts to empty")
open(p, "w").write(s)
PY
  "$QM_BIN/flip" flip "$p" >/dev/null
}
# `zfk_alone <game dir>` takes the demo pilot's two wingmen out of the game
# directory's session and the AWACS out of scenario 3's object list, for
# flights whose checks would change with more aircraft about (their sounds
# take voices, they are targets, every aircraft draws from the random numbers).
zfk_alone() {
  local p="$1/SESSION.FLP"
  "$QM_BIN/flip" flip "$p" >/dev/null
  python3 - "$p" "$1/S3/SCENE.SOL" <<'PY'
import re, sys
p, sol = sys.argv[1], sys.argv[2]
s = open(p, newline="").read()
s, n = re.subn(r"^0, 0, -1, (?= // Wingmen data)", "-1, -1, -1, ", s, count=1, flags=re.M)
if n != 1:
    sys.exit("the demo pilot has no wingmen to take out")
open(p, "w", newline="").write(s)
s = open(sol, newline="").read()
s, n = re.subn(r'SOLCreateObject\(\r?\n"E3D",[^;]*;\r?\n', "", s)
if n != 1:
    sys.exit("scenario 3 has no AWACS to take out")
open(sol, "w", newline="").write(s)
PY
  "$QM_BIN/flip" flip "$p" >/dev/null
}
# `zfk_all_scenarios <game dir>` unlocks the four scenarios of the first disc
# for pilot 0 in the game directory's session, so that the quick start's
# scenario field keeps the demo's scenario 3 (it offers unlocked scenarios only).
zfk_all_scenarios() {
  local f="$1/SESSION.FLP"
  "$QM_BIN/flip" flip "$f" >/dev/null
  python3 - "$f" <<'PY'
import sys
p = sys.argv[1]
lines = open(p, newline="").read().split("\n")
seen = 0
for i, l in enumerate(lines):
    if l.endswith("//Active\r") or l.endswith("//Active"):
        seen += 1
        if seen in (3, 4):
            lines[i] = l.replace("FALSE,//Active", "TRUE,//Active", 1)
open(p, "w", newline="").write("\n".join(lines))
PY
  "$QM_BIN/flip" flip "$f" >/dev/null
}
# `zfk_window_run <dir> <script> <frames> <dumped frames>` runs zfk in a game
# directory with that input script, its trace, frame limit and dumps, no sound
# device and a registry of its own, and prints the exit code.
zfk_window_run() {
  (cd "$1" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
    PLATFORM_REGISTRY_FILE="$1/registry.txt" PLATFORM_INPUT_SCRIPT="$2" \
    PLATFORM_TRACE="$1/trace.txt" PLATFORM_FRAME_LIMIT="$3" PLATFORM_DUMP_DIR="$1/frames" \
    PLATFORM_DUMP_FRAMES="$4" "$QM_BIN/zfk" window >"$1/stdout.txt" 2>"$1/stderr.txt") && echo 0 || echo $?
}
# `zfk_trace_has <dir> <pattern>`: the run's trace has a matching line, else
# the script's `fail` names the run.
zfk_trace_has() {
  grep -q -- "$2" "$1/trace.txt" || fail "$(basename "$1"): no trace line '$2'"
}

# The pixels of one colour (each channel within 8) in a rectangle of a 16-bit
# frame dump: "count x0 y0 x1 y1" of their box (zeros when none).
zfk_colour_box() {  # zfk_colour_box <bmp> <r> <g> <b> <x0> <y0> <x1> <y1>
  python3 - "$@" <<'PY'
import struct, sys
f, r, g, b, x0, y0, x1, y1 = sys.argv[1], *map(int, sys.argv[2:])
d = open(f, "rb").read()
off, = struct.unpack_from("<I", d, 10)
w, h, _, bits, comp = struct.unpack_from("<iiHHI", d, 18)
masks = struct.unpack_from("<III", d, 54) if comp == 3 else (0x7C00, 0x03E0, 0x001F)
def chan(v, m):
    shift = (m & -m).bit_length() - 1
    top = m >> shift
    return ((v & m) >> shift) * 255 // top
stride = (w * 2 + 3) & ~3
n, box = 0, None
for y in range(max(0, y0), min(abs(h), y1 + 1)):
    row = (abs(h) - 1 - y) if h > 0 else y
    for x in range(max(0, x0), min(w, x1 + 1)):
        v, = struct.unpack_from("<H", d, off + row * stride + 2 * x)
        c = [chan(v, m) for m in masks]
        if abs(c[0] - r) <= 8 and abs(c[1] - g) <= 8 and abs(c[2] - b) <= 8:
            n += 1
            box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
print(n, *(box or (0, 0, 0, 0)))
PY
}
