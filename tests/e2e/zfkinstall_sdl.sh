#!/usr/bin/env bash
# ZFKINSTALL in a window (run under xvfb-run): Alt+Space opens the dialog's
# own system menu, its entry opens the about box over the dialog, Enter
# closes it and Escape ends the program with 0. Read from the window's
# presented frames.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
cat > "$out/script.txt" <<'SCRIPT'
2 key down 38
2 key down 39
2 key up 39
2 key up 38
4 key down 50 ext
6 key down 1c
10 key down 1c
14 key down 01
SCRIPT
PLATFORM_REGISTRY_FILE="$out/registry.txt" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_FRAME_LIMIT=200 \
  PLATFORM_INPUT_SCRIPT="$out/script.txt" PLATFORM_DUMP_DIR="$out/frames" \
  "$QM_BIN/ZFKINSTALL" >"$out/stdout.txt" 2>"$out/stderr.txt" || {
  echo "ZFKINSTALL exited with $?"; cat "$out/stderr.txt"; exit 1; }
first="$out/frames/frame00001.bmp"
w=$(od -An -t u4 -j18 -N4 "$first" | tr -d ' ')
h=$(od -An -t u4 -j22 -N4 "$first" | tr -d ' ')
[ "$w x $h" = "339 x 283" ] || { echo "the window shows $w x $h, not the dialog's 339 x 283"; exit 1; }
menu=0 about=0
for f in "$out"/frames/frame*.bmp; do
  # The menu lies over the picture's top left corner.
  d=$(compare -metric AE -fuzz 2% "$first" "$f" -crop 190x60+0+0 +repage null: 2>&1 || true)
  [ "${d%% *}" -gt 1000 ] 2>/dev/null && menu=1
  # The about box's caption bar: a wide band of dark blue.
  navy=$(convert "$f" -fuzz 3% -fill black +opaque '#000080' -fill white -opaque '#000080' -format '%[fx:int(mean*w*h)]' info:)
  [ "$navy" -gt 5000 ] && about=1
done
[ "$menu" = 1 ] || { echo "Alt+Space opened no menu"; exit 1; }
[ "$about" = 1 ] || { echo "the menu's entry opened no about box"; exit 1; }
last=$(ls "$out"/frames/frame*.bmp | tail -1)
d=$(compare -metric AE -fuzz 2% "$first" "$last" null: 2>&1 || true)
[ "${d%% *}" -lt 200 ] 2>/dev/null || { echo "the dialog was not shown alone again after the about box ($d pixels differ)"; exit 1; }
rm -rf "$out/frames"
echo "zfkinstall_sdl: menu, about box and exit seen"
