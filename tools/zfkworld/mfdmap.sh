#!/usr/bin/env bash
# The moving-map picture of a world description: 640 x 640 pixels of a raw
# picture, as text and back byte for byte; the runway's colours (201 its
# surface, 203 its centre line) are on it.
set -euo pipefail
world="$1" demo="$2" desc="$3" work="$4"
rm -rf "$work" && mkdir -p "$work"
"$world" mfdmap "$desc" "$work/MFDMAP.RAW"
[ "$(stat -c %s "$work/MFDMAP.RAW")" = 410400 ]
"$demo" raw-text "$work/MFDMAP.RAW" "$work/map.txt"
"$demo" raw-pack "$work/map.txt" "$work/AGAIN.RAW"
cmp "$work/MFDMAP.RAW" "$work/AGAIN.RAW"
grep -Eq '^row.* (c9|cb)' "$work/map.txt" || { echo "no runway pixel on the map"; exit 1; }
echo ok
