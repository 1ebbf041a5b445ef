#!/usr/bin/env bash
# Builds the demo texture pages, dumps every page as a BMP and packs the BMPs
# back: the bytes must come back the same. Building twice gives the same bytes.
set -euo pipefail
tool="$1" src="$2" work="$3"
rm -rf "$work" && mkdir -p "$work"
"$tool" palette "$src/palette.txt" "$work/PALETTE.128"
for list in scene models-fixed models-scene; do
  "$tool" build "$src/$list.txt" "$work/$list.7"
  "$tool" build "$src/$list.txt" "$work/$list.again.7"
  cmp "$work/$list.7" "$work/$list.again.7"
  mkdir -p "$work/$list"
  "$tool" dump "$work/$list.7" "$work/PALETTE.128" "$work/$list"
  "$tool" pack "$work/$list.back.7" "$work/$list"/page*.bmp
  cmp "$work/$list.7" "$work/$list.back.7"
done
echo ok
