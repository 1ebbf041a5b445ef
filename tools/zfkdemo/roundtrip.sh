#!/usr/bin/env bash
# zfkdemo's formats go from text to file and back byte for byte: the task
# definitions and a route, and a damaged route is refused naming the fault.
set -euo pipefail
tool="$1" src="$2" routes="$3" work="$4"
rm -rf "$work" && mkdir -p "$work"
"$tool" objects "$src/object.txt" "$work/OBJECT.FLP" >/dev/null
"$tool" objects-text "$work/OBJECT.FLP" "$work/object.txt"
cmp "$src/object.txt" "$work/object.txt"
"$tool" wpt "$routes/loop.txt" "$work/LOOP.WPT"
"$tool" wpt-text "$work/LOOP.WPT" "$work/loop.txt"
"$tool" wpt "$work/loop.txt" "$work/AGAIN.WPT"
cmp "$work/LOOP.WPT" "$work/AGAIN.WPT"
[ "$(stat -c %s "$work/LOOP.WPT")" = $((52 + 4 * 20)) ]
printf "waypoint 0 0 0 0\nwaypoint 0 0 0 0 distance 5\n" >"$work/still.txt"
if "$tool" wpt "$work/still.txt" "$work/STILL.WPT" 2>"$work/err.txt"; then
  echo "a route with a zero-length segment was written"; exit 1
fi
grep -q "no length" "$work/err.txt"
echo ok
