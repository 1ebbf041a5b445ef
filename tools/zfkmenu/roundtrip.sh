#!/usr/bin/env bash
# zfkmenu's demo files read back through the game's readers, twice alike; a
# damaged tile map and a short font are refused naming the file and the fault.
set -euo pipefail
tool="$1" work="$2"
rm -rf "$work" && mkdir -p "$work"
"$tool" demo "$work/a" && "$tool" demo "$work/b"
count=0
while IFS= read -r f; do
  "$tool" dump "$work/a/$f" >"$work/dump-a.txt"
  "$tool" dump "$work/b/$f" >"$work/dump-b.txt"
  cmp "$work/dump-a.txt" "$work/dump-b.txt"
  cmp "$work/a/$f" "$work/b/$f"
  count=$((count + 1))
done < <(cd "$work/a" && find . -type f | sort)
[ "$count" = 45 ] || { echo "expected 45 demo menu files, got $count"; exit 1; }
[ "$(stat -c %s "$work/a/MENU/MAINMENU.DSC")" = 1200 ]
[ "$(stat -c %s "$work/a/MENU/MENU1ST.RAW")" = 921632 ]
"$tool" dump "$work/a/MENU/MENUFONT.RAW" | grep -q "^large: 60 glyphs of 40 x 48"
head -c 1199 "$work/a/MENU/MAINMENU.DSC" >"$work/MAINMENU.DSC"
if "$tool" dump "$work/MAINMENU.DSC" 2>"$work/err.txt"; then echo "a 1199-byte tile map was read"; exit 1; fi
grep -q "MAINMENU.DSC is 1199 bytes, not the 1200" "$work/err.txt"
size=$(stat -c %s "$work/a/MENU/MENUFONT.RAW")
head -c $((size - 1)) "$work/a/MENU/MENUFONT.RAW" >"$work/MENUFONT.RAW"
if "$tool" dump "$work/MENUFONT.RAW" 2>"$work/err.txt"; then echo "a short font was read"; exit 1; fi
grep -q "MENUFONT.RAW is $((size - 1)) bytes, shorter than" "$work/err.txt"
rm -rf "$work"
