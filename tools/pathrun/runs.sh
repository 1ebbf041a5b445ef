#!/usr/bin/env bash
# pathrun builds a path for the demo trainer: the speed eases to 0 within 2 s
# of a 30 s hold's start and back within 2 s of its end; the top view is
# written. Bad lines are named with file, line and fault, exit 1, and nothing
# is written.
set -euo pipefail
mkplane=$1 pathrun=$2 source=$3 work=$4 here=$5 dema=$6
rm -rf "$work"
mkdir -p "$work"
"$mkplane" build "$source" "$work/Demo1.res" > /dev/null
cp "$here/hold.path" "$work/"
"$pathrun" "$work/hold.path" "csv=$work/hold.csv" "bmp=$work/hold.bmp"
[ -s "$work/hold.bmp" ] || { echo "FAIL: no top view"; exit 1; }
awk -F, '$1 == "sample" {
  v = sqrt($6 * $6 + $7 * $7)
  if ($2 <= 18 && v < cruise - 0.01) bad = bad " slow at " $2
  if ($2 == 0) cruise = v
  if ($2 >= 22 && $2 <= 48 && v > 0.01) bad = bad " moving at " $2
  if ($2 >= 52 && $2 <= 60 && v < cruise - 0.01) bad = bad " slow at " $2
  if ($2 == 19 || $2 == 21) eased = eased v " "
}
$1 == "mark" { marks++ }
END {
  printf "cruise %.2f m/s, easing %s\n", cruise, eased
  if (cruise < 40 || bad != "" || marks != 2) { print "FAIL:" bad; exit 1 }
}' "$work/hold.csv"
# Closed traffic from runway 27's threshold: the circuit's marks in order,
# the path ending at the field elevation.
cp "$here/circuit.path" "$work/"
"$pathrun" "$work/circuit.path" "csv=$work/circuit.csv" "bmp=$work/circuit.bmp"
marks=$(awk -F, '$1 == "mark" { printf "%s ", $13 }' "$work/circuit.csv")
[ "$marks" = "0x7200 0xa200 0x2200 0x3200 0x4200 0x5200 0x6000 0xb000 " ] || { echo "FAIL: marks $marks"; exit 1; }
awk -F, '$1 == "joint" { z = $5 } END { if (z < 3.99 || z > 4.01) { print "FAIL: ends at " z; exit 1 } }' "$work/circuit.csv"
# The same circuit on runway 27 of the demo's DEMA as the simulator reads the
# field (its keys and taxi graph): 27 is the airport's second runway end (the
# marks carry its slot 1), the path ends at the field's elevation 22.
printf 'model Demo1.res\nairport %s 27\ntower 0x40 -1\n' "$dema" > "$work/dema.path"
"$pathrun" "$work/dema.path" "csv=$work/dema.csv"
marks=$(awk -F, '$1 == "mark" { printf "%s ", $13 }' "$work/dema.csv")
[ "$marks" = "0x7201 0xa201 0x2201 0x3201 0x4201 0x5201 0x6001 0xb001 " ] || { echo "FAIL: DEMA's marks $marks"; exit 1; }
awk -F, '$1 == "joint" { z = $5 } END { if (z < 21.99 || z > 22.01) { print "FAIL: DEMA: ends at " z; exit 1 } }' "$work/dema.csv"
# Bad lines.
i=0
for case in "fly 10|unknown call 'fly'" "speed 0 10|start speed 0 must be above 0" \
            "speed -3 10|start speed -3 must be above 0" "speed nan 10|start speed 'nan' is not a number" \
            "distance 0|distance 0 must be above 0" "tower 0x40 -1|no runway line before tower" \
            "runway 0 0 4 270 nan|length 'nan' is not a number" \
            "airport $dema 13|airport dema has no runway 13"; do
  i=$((i + 1))
  line=${case%%|*} want=${case#*|}
  bad="$work/bad$i.path"
  printf 'model Demo1.res\nstart 0 0 300 0 2\nstraight 10\n%s\n' "$line" > "$bad"
  set +e
  out=$("$pathrun" "$bad" "csv=$work/bad$i.csv" "bmp=$work/bad$i.bmp" 2> "$work/err$i")
  rc=$?
  set -e
  err=$(cat "$work/err$i")
  if [ $rc -ne 1 ] || [ -n "$out" ] || [ -e "$work/bad$i.csv" ] || [ -e "$work/bad$i.bmp" ] ||
     [[ "$err" != *"$bad:4: $want"* ]]; then
    echo "FAIL: '$line': exit $rc, stderr: $err"
    exit 1
  fi
done
echo "bad lines refused"
