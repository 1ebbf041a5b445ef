#!/usr/bin/env bash
# zfk's keyboard and joystick as a headless player drives them: the game trace
# shows, after every poll, the keys down, those pressed at that poll, the
# modifier pairs 252-255, the mouse's motion and buttons and the joystick's
# ranged axes, hat and buttons.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out/game"
for f in MISC/PHRASE.FLP MISC/PTYPE.FLP MISC/OBJECT.FLP TEXT/ENGLISH/PLIB.FLP; do
  [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
  mkdir -p "$out/game/$(dirname "$f")" && cp "$QM_DEMO/$f" "$out/game/$f"
done
zfk_menu_files "$out/game"
cd "$out/game"
cat >"$out/input.txt" <<'SCRIPT'
0 joystick 0 axis 0 32767     # full right
0 joystick 0 axis 1 1500      # inside the dead zone
3 key down 1d                 # Left Ctrl alone
6 key down 1d ext             # and Right Ctrl
9 key up 1d
9 key up 1d ext
10 key down 2a                # Shift
12 key up 2a
12 key down 38                # Alt
14 key up 38
15 joystick 0 hat 0 9000
16 key down 1f                # S, held
18 mouse move 100 50
18 mouse down left 110 40
19 mouse up left 110 40
22 deactivate                 # the window loses the focus with S still down
22 activate
SCRIPT
export PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$out/registry.txt"
unset ZFK_DISC
PLATFORM_INPUT_SCRIPT="$out/input.txt" PLATFORM_TRACE="$out/trace.txt" PLATFORM_FRAME_LIMIT=30 \
  "$QM_BIN/zfk" window >"$out/stdout.txt" 2>"$out/stderr.txt" || {
  echo "zfk exited with $?"; cat "$out/stderr.txt"; exit 1; }
t="$out/trace.txt"

expect() {  # expect <tick> <device> <fields>: the line of that poll
  local line
  line=$(grep -m1 "^$1 input $2 " "$t" || true)
  [ "$line" = "$1 input $2 $3" ] || { echo "tick $1: '$line', expected '$1 input $2 $3'"; exit 1; }
}
expect 2 kbd "down=- pressed=- 252=0 253=0 254=0 255=0"
expect 3 kbd "down=1d pressed=1d 252=1 253=1 254=0 255=0"
expect 4 kbd "down=1d pressed=- 252=1 253=1 254=0 255=0"
expect 6 kbd "down=1d,9d pressed=9d 252=0 253=1 254=0 255=0"
expect 10 kbd "down=2a pressed=2a 252=0 253=0 254=1 255=0"
expect 12 kbd "down=38 pressed=38 252=0 253=0 254=0 255=1"
expect 16 kbd "down=1f pressed=1f 252=0 253=0 254=0 255=0"
expect 21 kbd "down=1f pressed=- 252=0 253=0 254=0 255=0"
expect 22 kbd "down=- pressed=- 252=0 253=0 254=0 255=0"
# Full right is the top of the range, a small deflection is the centre.
expect 0 joy "x=65535 y=32767 z=32767 rz=32767 s0=32767 s1=32767 hat=centre buttons=00000000"
expect 15 joy "x=65535 y=32767 z=32767 rz=32767 s0=32767 s1=32767 hat=9000 buttons=00000000"
# The mouse: motion since the last poll, the left button. The window's
# pointer is first seen at 100,50: the motion starts there, not at 0,0.
expect 17 mouse "dx=0 dy=0 buttons=0,0,0"
expect 18 mouse "dx=10 dy=-10 buttons=1,0,0"
expect 19 mouse "dx=0 dy=0 buttons=0,0,0"
# One press of S in the whole run.
[ "$(grep -c "pressed=1f" "$t")" = 1 ] || { echo "S was pressed more than once"; exit 1; }

# A session whose button mapping holds 41 (the table has rows 0..40): one
# message naming the file and the value, exit code 1, the file as it was.
cp "$QM_DEMO/SESSION.FLP" "$out/session.txt"
"$QM_BIN/flip" flip "$out/session.txt" >/dev/null
sed -i 's/^5, 9, 7, 0, /5, 41, 7, 0, /' "$out/session.txt"
grep -q "^5, 41, 7, 0, " "$out/session.txt" || { echo "could not put 41 into the session"; exit 1; }
"$QM_BIN/flip" flip "$out/session.txt" >/dev/null
cp "$out/session.txt" SESSION.FLP
status=0
PLATFORM_FRAME_LIMIT=10 "$QM_BIN/zfk" window >"$out/stdout41.txt" 2>"$out/stderr41.txt" || status=$?
[ "$status" = 1 ] || { echo "mapping 41: exit code $status, not 1"; exit 1; }
[ "$(grep -c "Button mapping" "$out/stderr41.txt")" = 1 ] &&
  grep -q "Button mapping 41 out of range 0..40 (SESSION.FLP)" "$out/stderr41.txt" ||
  { echo "mapping 41: no message naming the file and the value"; cat "$out/stderr41.txt"; exit 1; }
cmp -s SESSION.FLP "$out/session.txt" || { echo "mapping 41: the session file was changed"; exit 1; }
echo ok
