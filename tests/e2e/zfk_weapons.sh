#!/usr/bin/env bash
# zfk's weapons in a quick start on the demo data, read from the trace.
# Ctrl+Space held fires the cannon in bursts (a round every 4-7 ticks, the
# rounds count falling by 4-8) with yellow-white tracers; Backspace selects
# the FAB-500 (master mode 1) and Space drops it: it falls on the aim point
# shown before release and bursts with kind 1 and strength 2000. F10 follows
# the bomb, F10 again looks from it through the seeker display. Both Controls and W jettison the
# stores under the wings: the two ARCHERs 15 ticks apart; the keys again open
# the bay and drop the ADDER; a third time they do nothing.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

{
  zfk_quick_start_keys
  printf '%s\n' '40 key down 1d' '41 key down 39' '70 key up 39' '71 key up 1d' \
    '100 key down 0e' '101 key up 0e' '130 key down 39' '131 key up 39' \
    '140 key down 44' '141 key up 44' '200 key down 44' '201 key up 44' \
    '300 key down 1d' '300 key down 1d ext' '301 key down 11' '302 key up 11' '302 key up 1d' \
    '302 key up 1d ext' '450 key down 1d' '450 key down 1d ext' '451 key down 11' \
    '452 key up 11' '452 key up 1d' '452 key up 1d ext' '700 key down 1d' '700 key down 1d ext' \
    '701 key down 11' '702 key up 11' '702 key up 1d' '702 key up 1d ext'
} | sort -n >"$out/quick.txt"

dir="$out/quick"
mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
(cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
  PLATFORM_INPUT_SCRIPT="$out/quick.txt" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=800 \
  PLATFORM_DUMP_DIR="$dir/dump" PLATFORM_DUMP_FRAMES=50,55,60,170,235 \
  "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
  fail "the quick start exited with $?: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
me=$(awk '$2 == "task+" && ($3 == "PLAYER" || $3 == "MULTIPLAYER") {print $4; exit}' "$t")
[ -n "$me" ] || fail "no player"

# The cannon: bursts 4 to 7 ticks apart, the count falling by 4 to 8 a burst.
awk -v me="$me" '$2 == "gun" && $3 == me && $4 == "fired" { print $1, $10 }' "$t" >"$out/gun.txt"
shots=$(wc -l <"$out/gun.txt")
[ "$shots" -ge 4 ] || fail "only $shots bursts in 30 ticks of Ctrl+Space"
awk 'NR > 1 { dt = $1 - t; dr = r - $2; if (dt < 4 || dt > 7 || dr < 4 || dr > 8) {
      print "burst at", $1, "after", dt, "ticks,", dr, "rounds"; exit 1 } } { t = $1; r = $2 }' "$out/gun.txt" ||
  fail "the bursts were not paced: $(cat "$out/gun.txt" | tr '\n' ' ')"

# The tracers: yellow-white lines (255, 255, 100 in 16 bits) in the view.
# A round's tracer is one tick of its travel: a few pixels, some under the
# head-up display's lines; the most of three frames of the burst counts.
tracer=0
for f in 50 55 60; do
  n=$(/usr/bin/convert "$dir/dump/frame000$f.bmp" txt:- |
    awk -F'[(),:]' 'NR > 1 && $4 > 240 && $5 > 240 && $6 > 80 && $6 < 120 { n++ } END { print n + 0 }')
  [ "$n" -gt "$tracer" ] && tracer=$n
done
[ "$tracer" -ge 3 ] || fail "no tracer drawn in frames 50-60 ($tracer pixels)"

# The bomb: selected by Backspace, dropped by Space, on the aim point.
sel=$(awk -v me="$me" '$2 == "craft" && $3 == me && $1 > 105 && $1 < 125 { for (i = 3; i < NF; ++i) {
      if ($i == "master") m = $(i + 1); if ($i == "weapon") w = $(i + 1) } print m, w; exit }' "$t")
[ "$sel" = "1 7" ] || fail "Backspace selected master/weapon '$sel', not '1 7'"
read -r rtick bomb < <(awk '$2 == "weapon+" && $6 == "FAB500" {print $1, $3; exit}' "$t")
[ -n "${bomb:-}" ] || fail "Space dropped no FAB500"
aim=$(awk -v t0="$rtick" '$2 == "sensor" && $1 < t0 { for (i = 3; i < NF; ++i) if ($i == "aim") a = $(i + 1) " " $(i + 2) } END { print a }' "$t")
read -r end how < <(awk -v b="$bomb" '$2 == "weapon-" && $3 == b {print $1, $4; exit}' "$t")
[ "${how:-}" = ground ] || fail "the bomb ended by '${how:-nothing}', not on the ground"
hit=$(awk -v b="$bomb" '$2 == "weapon-" && $3 == b {print $8, $9; exit}' "$t")
awk -v a="$aim" -v h="$hit" 'BEGIN { split(a, p, " "); split(h, q, " "); dx = p[1] - q[1]; dy = p[2] - q[2]
    if (dx * dx + dy * dy > 5000 * 5000) { print "aim", a, "impact", h; exit 1 } }' ||
  fail "the bomb fell more than 50 m from the aim point ($aim) at $hit"
awk -v e="$end" '($1 == e || $1 == e + 1) && $2 == "explosion" && $4 == 1 && $10 == 2000 { ok = 1 } END { exit !ok }' "$t" ||
  fail "no explosion of kind 1, strength 2000 at tick $end"

# F10 follows the bomb; F10 again looks from it through the seeker display
# (the green night-vision picture).
cam() { awk -v t="$1" '$2 == "camera" && $1 == t { print $4, $8 }' "$t"; }
[ "$(cam 165)" = "3 $bomb" ] || fail "F10 did not follow the bomb: $(cam 165)"
[ "$(cam 230)" = "0 $bomb" ] || fail "F10 again did not look from the bomb: $(cam 230)"
awk -v t=230 '$2 == "camera" && $1 == t && / night 1 / { ok = 1 } END { exit !ok }' "$t" ||
  fail "the view from the bomb is not the seeker's"
green=$(/usr/bin/convert "$dir/dump/frame00235.bmp" -format '%[fx:mean.r < 0.05 && mean.g > 0.3 && mean.b < 0.05]' info:)
[ "$green" = 1 ] || fail "frame 235 is not the seeker display"

# The jettison: the ARCHERs 15 ticks apart, then the ADDER from the open bay.
# Only the player's: the quick-start opponent fires its own missiles.
awk -v me="$me" '$2 == "weapon+" && $1 >= 300 && $8 == me {print $1, $6}' "$t" >"$out/jettison.txt"
list=$(awk '{print $2}' "$out/jettison.txt" | tr '\n' ' ')
[ "$list" = "ARCHER ARCHER ADDER " ] || fail "the jettison threw off '$list'"
gap=$(awk 'NR == 1 {a = $1} NR == 2 {print $1 - a}' "$out/jettison.txt")
[ "$gap" = 15 ] || fail "the ARCHERs went $gap ticks apart"
adder=$(awk 'NR == 3 {print $1}' "$out/jettison.txt")
bay=$(awk -v me="$me" -v t0="$((adder - 1))" '$2 == "craft" && $3 == me && $1 == t0 { for (i = 3; i < NF; ++i)
      if ($i == "bay") print $(i + 1) }' "$t")
[ "$bay" = "1/1.000" ] || fail "the ADDER left with the bay at '$bay'"
[ "$(awk '$1 >= 700' "$out/jettison.txt" | wc -l)" = 0 ] || fail "the second jettison threw something off"

# Bad data: a loadout naming weapon type 28, or a weapon that "MISC\OBJECT.FLP"
# does not define: one message naming the file, exit 1, the session kept.
printf '9 key down 1c\n10 key up 1c\n' >"$out/start.txt"
bad() {  # bad <name> <what the message says>: runs the directory out/<name>
  local dir="$out/$1" status=0
  cp "$dir/SESSION.FLP" "$dir/session.before"
  (cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$out/start.txt" PLATFORM_FRAME_LIMIT=100 \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") || status=$?
  [ "$status" = 1 ] || fail "$1: exit $status"
  [ "$(grep -c -F "$2" "$dir/stderr.txt")" = 1 ] || fail "$1: not one '$2' in: $(cat "$dir/stderr.txt")"
  cmp -s "$dir/SESSION.FLP" "$dir/session.before" || fail "$1: SESSION.FLP changed"
}
dir=$(fresh type28)
cp "$dir/MISC/PTYPE.FLP" "$dir/ptype.txt"
"$QM_BIN/flip" flip "$dir/ptype.txt" >/dev/null
sed -i '0,/WEAPON_TYPE_MISSILE_ADDER/s//28/' "$dir/ptype.txt"
"$QM_BIN/flip" flip "$dir/ptype.txt" >/dev/null
cp "$dir/ptype.txt" "$dir/MISC/PTYPE.FLP"
bad type28 'PlaneType "X32": loadout 0 names weapon type 28, not 0..27 (MISC\PTYPE.FLP)'
dir=$(fresh noarcher)
"$QM_BIN/zfkdemo" objects-text "$dir/MISC/OBJECT.FLP" "$dir/object.txt"
grep -v '^DefineTaskDef("ARCHER"' "$dir/object.txt" >"$dir/object2.txt"
"$QM_BIN/zfkdemo" objects "$dir/object2.txt" "$dir/MISC/OBJECT.FLP" >/dev/null
bad noarcher 'Task definition "ARCHER" not defined in "MISC\OBJECT.FLP"'
echo "ok: $shots bursts; FAB500 $bomb on the ground at $hit (aim $aim); jettison $list"
