#!/bin/sh
# Damaged models and meshes are refused with the file and the fault, exit 1.
set -u
tool=$1
demo=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
# check <what> <expected text>: loads T72A from a copy of the demo set.
check() {
  out=$(cd "$tmp/d" && PLATFORM_BACKEND=null ZFK_DISC=/nonexistent "$tool" load 'S3\' T72A 2>&1)
  rc=$?
  if [ $rc -ne 1 ] || ! printf '%s' "$out" | grep -qF "$2"; then
    echo "FAIL $1: exit $rc: $out"
    fail=1
  else
    echo "ok $1"
  fi
}
fresh() {
  rm -rf "$tmp/d"
  mkdir -p "$tmp/d"
  cp -r "$demo/PBT" "$demo/PBO" "$demo/S3" "$demo/FIXED" "$tmp/d/"
  "$tool" dump "$tmp/d/PBO/T72A.PBO" >"$tmp/list.txt"
}
fresh; head -c 100 "$demo/PBO/T72A.PBO" >"$tmp/d/PBO/T72A.PBO"
check truncated 'PBO\T72A.PBO: truncated: 100 bytes, the header takes 120'
fresh; awk '/^face/ && !done { $2 = 300; done = 1 } { print }' "$tmp/list.txt" >"$tmp/l2.txt"
"$tool" pbo "$tmp/l2.txt" "$tmp/d/PBO/T72A.PBO"
check vertex 'PBO\T72A.PBO: face 0 uses vertex 300 of'
fresh; awk '/^node/ && !done { $8 = 0; $10 = 0; done = 1 } { print }' "$tmp/list.txt" >"$tmp/l2.txt"
"$tool" pbo "$tmp/l2.txt" "$tmp/d/PBO/T72A.PBO"
check cycle 'PBO\T72A.PBO: node 0: child 0 is reached twice'
fresh; n=$(grep -c '^face' "$tmp/list.txt")
{ printf 'CreatePBIList('; i=0; while [ $i -le "$n" ]; do printf '"BARN", '; i=$((i + 1)); done; printf '"");\n'; } >"$tmp/d/PBO/T72A.PBI"
check pbi "PBO\\T72A.PBI: more names than the mesh's $n faces"
fresh; printf 'CreateModel(6, "", "T72A", "S3", SORT, 0);\n' >"$tmp/d/PBT/T72A.PBT"
check levels 'PBT\T72A.PBT: 6 levels of detail, 1 to 5'
exit $fail
