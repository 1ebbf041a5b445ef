#!/bin/sh
# Lists every demo mesh and writes the listing back: the bytes must not change.
set -eu
tool=$1
demo=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=0
for f in "$demo"/PBO/*.PBO; do
  "$tool" dump "$f" >"$tmp/list.txt"
  "$tool" pbo "$tmp/list.txt" "$tmp/back.PBO"
  cmp "$f" "$tmp/back.PBO"
  n=$((n + 1))
done
[ "$n" -ge 10 ] || { echo "only $n demo meshes"; exit 1; }
# A damaged listing is refused with its line.
printf 'vertex 1 2\n' >"$tmp/bad.txt"
if "$tool" pbo "$tmp/bad.txt" "$tmp/x.PBO" 2>"$tmp/err.txt"; then exit 1; fi
grep -q 'bad.txt:1: cannot read "vertex" line' "$tmp/err.txt"
echo "$n meshes round trip"
