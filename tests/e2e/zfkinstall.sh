#!/usr/bin/env bash
# ZFKINSTALL headless on the demo disc: the dialog as shown (against a stored
# picture), installing through the disc's installer, running zfk where it was
# installed, the readme, uninstalling, the not-found boxes, the about box, and
# bad registry contents that start nothing.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
here="$(cd "$(dirname "$0")" && pwd)"
disc="$PWD"
key='SOFTWARE\Pellidor Interactive\Stormhelm Playable Demo\1.00.000'
export PLATFORM_REGISTRY_FILE="$out/registry.txt" XDG_DATA_HOME="$out/xdg"
export PLATFORM_CLOCK_STEP_MS=33 PLATFORM_FRAME_LIMIT=20
unset PLATFORM_WINDOWS_DIR
dest="$out/xdg/zfk-demo"
C='Stormhelm Playable Demo'

# run NAME ANSWERS: runs the launcher from the disc's root, exit code 0 expected.
run() {
  PLATFORM_DIALOG_ANSWERS="$2" PLATFORM_TRACE="$out/$1.trace" PLATFORM_DUMP_DIR="$out/$1.dumps" \
    "$QM_BIN/ZFKINSTALL" >"$out/$1.out" 2>"$out/$1.err" || {
    echo "$1: ZFKINSTALL exited with $?"; cat "$out/$1.err"; exit 1; }
  touch "$out/$1.trace"
}
has() { grep -qF -- "$3" "$out/$1.$2" || { echo "$1: $2 lacks: $3"; cat "$out/$1.$2"; exit 1; }; }
lacks() { if grep -qF -- "$3" "$out/$1.$2"; then echo "$1: $2 has: $3"; exit 1; fi; }
# The last report of control 1000 and 1003 on stderr.
state() { grep -E "^$C: 100[03] button" "$out/$1.err" | tail -2 | tr '\n' '|'; }
installed_state="$C: 1000 button \"Run ZFK Playable Demo\"|$C: 1003 button \"Uninstall ZFK Playable Demo\"|"
absent_state="$C: 1000 button \"Install ZFK Playable Demo\"|$C: 1003 button \"Uninstall ZFK Playable Demo\" disabled|"

# 1. No key: the dialog as stored; every control on stderr.
run shown ""
for line in "$C: dialog 339 x 283" "$C: 1000 button \"Install ZFK Playable Demo\"" \
  "$C: 1001 button \"Install Microsoft DirectX 5.0\"" "$C: 1006 button \"Install 3Dfx Drivers\"" \
  "$C: 1003 button \"Uninstall ZFK Playable Demo\" disabled" "$C: 1004 button \"View README.TXT\"" \
  "$C: 1005 button \"Exit\"" "$C: -1 bitmap"; do
  has shown err "$line"
done
convert "$out/shown.dumps/dialog0001.bmp" "$out/shown.png"
diff=$(compare -metric AE -fuzz 2% "$out/shown.png" "$here/data/zfkinstall_dialog102.png" null: 2>&1 || true)
[ "${diff%% *}" -le 20 ] 2>/dev/null || { echo "the dialog differs from the stored picture in $diff pixels"; exit 1; }

# 2. Install: the disc's installer, started in its directory, writes the key.
run install "1000,wait,activate,close"
has install trace "shell file=\"$disc\\install\\setup.exe\" params=\"\" dir=\"$disc/install\" result=42"
[ "$("$QM_BIN/regkey" show "$key" Destination)" = "$dest" ] || { echo "the installer wrote no Destination"; exit 1; }
[ -x "$dest/zfk" ] && [ -f "$dest/MISC/PHRASE.FLP" ] || { echo "the installer copied no zfk"; exit 1; }
[ "$(state install)" = "$installed_state" ] || { echo "install: after activate: $(state install)"; exit 1; }

# 3. Installed: run zfk in its directory, view the readme, uninstall.
run play "1000,wait"
has play trace "shell file=\"$dest\\zfk.exe\" params=\"\" dir=\"$dest\" result=42"
[ -f "$dest/SESSION.FLP" ] || { echo "zfk wrote no session where it was installed"; cat "$out/play.err"; exit 1; }
run play "1004,wait,1003,wait,activate"
has play trace "shell file=\"$QM_BIN/windows\\notepad.exe\" params=\"$disc\\readme.txt\" dir=\"$QM_BIN/windows\" result=42"
has play out "Start ZFKINSTALL from the disc's root"
has play trace "shell file=\"$QM_BIN/windows\\isuninst.exe\" params=\"-f$dest/uninst.log\""
[ ! -e "$dest" ] || { echo "the uninstaller left $dest"; ls -R "$dest" | head; exit 1; }
if "$QM_BIN/regkey" show "$key" >/dev/null; then echo "the uninstaller left the key"; exit 1; fi
[ "$(state play)" = "$absent_state" ] || { echo "play: after uninstalling: $(state play)"; exit 1; }

# 4. Programs not on the disc: a box each, and the dialog stays.
run missing "1001,ok,1006,ok,1003,close"
[ "$(grep -c '^ERROR: SETUP.EXE not found.$' "$out/missing.err")" = 2 ] || { echo "missing: not two SETUP.EXE boxes"; cat "$out/missing.err"; exit 1; }
has missing err "$C: 1003 is disabled"
has missing trace "shell file=\"$disc\\directx\\dxsetup.exe\" params=\"install\" dir=\"$disc\" result=2"
has missing trace "shell file=\"$disc\\drivers\\grtvgr.exe\" params=\"install\" dir=\"$disc\" result=2"
mkdir -p "$out/nozfk"
"$QM_BIN/regkey" set "$key" Destination "$out/nozfk"
run nozfk "1000,ok,close"
has nozfk err "ERROR: ZFK.EXE not found."

# 5. The system menu's entry: the about box, then back to the dialog.
run about "menu16,ok,1001,ok"
has about err "About ZFK Launcher: -1 text \"Stormhelm Launcher Version 1.0\""
has about err "About ZFK Launcher: 1 button \"OK\""
has about err "ERROR: SETUP.EXE not found."

# 6. Bad registry contents: nothing started, the not-found box.
"$QM_BIN/regkey" delete "$key"
"$QM_BIN/regkey" set "$key" UnInstall "$out/nozfk/uninst.log"
run nodest "1000,ok,close"
has nodest err "ERROR: ZFK.EXE not found."
lacks nodest trace "shell"
"$QM_BIN/regkey" set "$key" Destination "$(printf '/tmp/%01996d' 0)"
run longdest "1000,ok,close"
has longdest err "ERROR: ZFK.EXE not found."
lacks longdest trace "shell"
"$QM_BIN/regkey" set "$key" Destination ""
run emptydest "1000,ok,close"
has emptydest err "ERROR: ZFK.EXE not found."
printf 'QMREGISTRY 1\nS\tHKLM\tbroken' > "$out/registry.txt"
run damaged "close"
[ "$(state damaged)" = "$absent_state" ] || { echo "damaged: a damaged store read as installed: $(state damaged)"; exit 1; }
echo "zfkinstall: all cases passed"
rm -rf "$out/xdg" "$out"/*.dumps
