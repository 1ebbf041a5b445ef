#!/usr/bin/env bash
# advpack's writers and dumps agree: each demo source written, dumped and
# written again gives the same bytes; a damaged plan is refused by name.
set -euo pipefail
advpack=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
check() {  # check <kind> <source> <extension> <dump command>
  local kind=$1 source=$2 ext=$3 dump=$4 name
  name=$(basename "$source")
  "$advpack" "$kind" "$source" "$work/$name.$ext"
  "$advpack" "$dump" "$work/$name.$ext" > "$work/$name.dump"
  "$advpack" "$kind" "$work/$name.dump" "$work/$name.again.$ext"
  cmp "$work/$name.$ext" "$work/$name.again.$ext" || { echo "FAIL: $name does not write back the same"; exit 1; }
}
check pln "$src/baytour.txt" pln dump
check adv "$src/tour.src" adv dump
check adv "$src/lake.src" adv dump
check script "$src/lake.scr" bin dumpscript
# The plan's layout: 32-byte name, 44-byte header, 48 bytes a leg.
[ "$(stat -c %s "$work/baytour.txt.pln")" = $((32 + 44 + 3 * 48)) ] || { echo "FAIL: plan size"; exit 1; }
grep -qx 'leg 4 1 16192 11192 6 2 80 1 1500 0 1.41999996 1 min' "$work/baytour.txt.dump" \
  || { echo "FAIL: $(cat "$work/baytour.txt.dump")"; exit 1; }
grep -qx 'area cylinder 16192 11192 900 0 400' "$work/lake.scr.dump" || { echo "FAIL: $(cat "$work/lake.scr.dump")"; exit 1; }
# A plan claiming 5000 legs.
cp "$work/baytour.txt.pln" "$work/huge.pln"
printf '\x88\x13\x00\x00' | dd of="$work/huge.pln" bs=1 seek=32 conv=notrunc status=none
if "$advpack" dump "$work/huge.pln" > /dev/null 2> "$work/huge.err"; then echo "FAIL: huge.pln dumped"; exit 1; fi
grep -q 'huge.pln: the plan claims 5000 legs' "$work/huge.err" || { echo "FAIL: $(cat "$work/huge.err")"; exit 1; }
echo ok
