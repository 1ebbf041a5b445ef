#!/usr/bin/env bash
# aerolune2's pilot screen on a logbook whose career times are damaged (not a
# number, or beyond any count of hours): the screen shows them as no time,
# the way it shows a log of zero times, and the program goes on.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/rlogbook.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
click() { printf '%d mouse move %d %d\\n%d mouse down left %d %d\\n%d mouse up left %d %d\\n' "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3"; }
fly=(305 240); airlog=(40 320); tabpilot=(190 18)
show() {  # show <name> <python patch of logs/p.log or :>: Fly, the logbook, its pilot tab
  local name=$1 patch=$2
  local work="$out/$name"
  cp -r "$QM_DEMO" "$work"
  mkdir -p "$work/logs" && rm -f "$work"/logs/*
  printf 'name Amelia\ntexta ATP\ntotals takeoffs=1 landings=1 single=0 total=0 day=0\n' > "$out/p.txt"
  "$QM_BIN/logbook" write "$out/p.txt" "$work/logs/p.log"
  [ "$patch" = : ] || python3 -c "import struct; f=open('$work/logs/p.log','r+b'); $patch"
  (cd "$work" && touch arl2.cfg && sed -i '/^CurrentLog /d' arl2.cfg && echo 'CurrentLog p.log' >> arl2.cfg
   printf '%b' "$(click 10 "${fly[@]}")$(click 20 "${airlog[@]}")$(click 30 "${tabpilot[@]}")" > keys
   set +e
   PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES=40 \
     PLATFORM_FRAME_LIMIT=45 PLATFORM_TRACE="$out/$name.trace" \
     "$QM_BIN/aerolune2" +nomovie +skip_dx5_check +no_splash > "$out/$name.out" 2> "$out/$name.err"
   echo $? > "$out/$name.rc")
  ! grep -q 'Sanitizer\|runtime error' "$out/$name.err" || fail "$name: sanitizer report: $(grep -m1 'runtime error' "$out/$name.err")"
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  grep -q 'screen PilotInfo' "$out/$name.trace" || fail "$name: no pilot screen: $(grep screen "$out/$name.trace")"
  rm -rf "$work"
}
# The totals' doubles lie at 166 + 8 (single), 40 (total) and 56 (day).
put() { printf "f.seek(166 + %d); f.write(struct.pack('<d', %s)); " "$@"; }
same() { [ "$(compare -metric AE "$out/$1.frames/frame00040.bmp" "$out/$2.frames/frame00040.bmp" null: 2>&1)" = 0 ]; }
# Not a number: no time, as a log of zero times shows.
show zero :
show nan "$(put 8 "float('nan')")$(put 40 "float('nan')")$(put 56 "float('nan')")"
same zero nan || fail "times that are not a number are not shown as no time"
# Beyond any count of hours: the field cut, as for the largest time held.
show held "$(put 8 1e15)$(put 56 1e15)"
show huge "$(put 8 "float('inf')")$(put 56 1e300)"
same held huge || fail "times beyond any count of hours are not shown as the cut field"
