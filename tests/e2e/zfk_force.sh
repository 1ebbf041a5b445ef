#!/usr/bin/env bash
# zfk's force feedback on a headless force-feedback joystick: start-up loads
# the demo project "MISC\FORCE.IFR" and makes its three effects with the
# file's values, and they are released at exit. Without force feedback nothing
# is touched. A missing or damaged project ends the run with exit code 1 and a
# box that names the file and the fault.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out/game"
for f in MISC/PHRASE.FLP MISC/PTYPE.FLP MISC/OBJECT.FLP MISC/FORCE.IFR TEXT/ENGLISH/PLIB.FLP; do
  [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
  mkdir -p "$out/game/$(dirname "$f")" && cp "$QM_DEMO/$f" "$out/game/$f"
done
zfk_menu_files "$out/game"
cd "$out/game"
echo "0 joystick 0 axis 0 0" >"$out/input.txt"
export PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$out/registry.txt" \
  PLATFORM_INPUT_SCRIPT="$out/input.txt" PLATFORM_FRAME_LIMIT=10
unset ZFK_DISC

run() {  # run <name> [VAR=value...]: zfk with those variables; its exit code in $status
  local name=$1; shift
  status=0
  env "$@" "$QM_BIN/zfk" window >"$out/stdout_$name.txt" 2>"$out/stderr_$name.txt" || status=$?
}

run force PLATFORM_JOYSTICK_FORCE=0 PLATFORM_HAPTIC_RECORD="$out/record.txt"
[ "$status" = 0 ] || { echo "run with force feedback exited with $status"; cat "$out/stderr_force.txt"; exit 1; }
cat >"$out/expected.txt" <<'RECORD'
open 0
autocenter 0
gain 10000
create 0 constant duration=150 gain=10000 direction=18000 level=6000
create 1 spring duration=infinite gain=10000 direction=0 x=0,2500,2500,10000,10000,200 y=0,2500,2500,10000,10000,200
create 2 sine duration=infinite gain=8000 direction=0 magnitude=900 offset=0 phase=0 period=20
destroy 0
destroy 1
destroy 2
close 0
RECORD
diff "$out/expected.txt" "$out/record.txt" || { echo "force-feedback record differs"; exit 1; }

run plain PLATFORM_HAPTIC_RECORD="$out/record_plain.txt"
[ "$status" = 0 ] || { echo "run without force feedback exited with $status"; exit 1; }
[ ! -e "$out/record_plain.txt" ] || { echo "a joystick without force feedback was driven"; exit 1; }

check_box() {  # check_box <name> <fault>
  [ "$status" = 1 ] || { echo "$1: exit code $status, not 1"; exit 1; }
  grep -q "^Force Feedback Project Error!: Could not load IFORCE project!" "$out/stderr_$1.txt" &&
    grep -qF "MISC\\FORCE.IFR: $2" "$out/stderr_$1.txt" ||
    { echo "$1: no box naming the file and '$2'"; cat "$out/stderr_$1.txt"; exit 1; }
}
mv MISC/FORCE.IFR "$out/FORCE.IFR"
run missing PLATFORM_JOYSTICK_FORCE=0
check_box missing "the file is missing"
echo 'DefineForceEffect("VibrateForce", FORCE_SINE, INFINITE, 8000, 0, 900, 0, 0, 20);' >MISC/FORCE.IFR
run damaged PLATFORM_JOYSTICK_FORCE=0
check_box damaged 'effect "VibrateForce": period out of range: 20'
# The writer refuses the same fault in a source.
if "$QM_BIN/zfkdemo" force MISC/FORCE.IFR "$out/written.IFR" 2>/dev/null; then
  echo "zfkdemo wrote a damaged project"; exit 1
fi
echo ok
