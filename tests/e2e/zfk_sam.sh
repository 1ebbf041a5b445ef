#!/usr/bin/env bash
# zfk's SAM site fires at the player. The test flight, alone (no wingmen, no
# AWACS, no enemy patrol), takes off east at full throttle (the take-off of
# zfk_takeoff.sh), trims the nose up (both Ctrl and Down) and keeps climbing
# east towards the SAM site, 62 km east of the runway. 5 to 11 s after the
# site takes the jet as its target, on a tick with (tick + serial) & 15 = 0,
# an SA3 leaves 4 m above the site straight up, its motor full 120 ticks
# later; it turns at most 1 degree a tick about each of its two axes and
# holds its 240 grace ticks; an SA3 bursts near the jet or hits it
# (explosion kind 0, strength 600); F9 twice (the incoming missile's
# padlock, then from the missile) shows its smoke trail; the next one
# follows 20 to 39 s later, 3 left. Two runs, one with the F9 presses and
# one without, fire the same: a view key changes nothing in the game.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

trim() {  # trim <tick> <ticks held> <key>: both Ctrl and an arrow move the trim 0.05 a tick
  printf '%s\n' "$1 key down 1d" "$1 key down 1d ext" "$(($1 + 1)) key down $3" \
    "$(($1 + 1 + $2)) key up $3" "$(($1 + 1 + $2)) key up 1d" "$(($1 + 1 + $2)) key up 1d ext"
}
{
  printf '%s\n' '9 key down 1c' '10 key up 1c' '30 key down 0b' '31 key up 0b' \
    '730 key down 50 ext' '960 key down 22' '961 key up 22' '1060 key up 50 ext'
  # Pitch trim back to 10, then forward to 5.75: a steady climb that the
  # first SA3 damages but does not bring down before the second leaves.
  trim 1100 200 "50 ext"
  trim 2600 85 "48 ext"
} | sort -n -s -k1,1 >"$out/plain.txt"
# F9 twice after the first launch: the view from the missile.
{ cat "$out/plain.txt"; printf '%s\n' '5872 key down 43' '5873 key up 43' '5882 key down 43' '5883 key up 43'; } |
  sort -n -s -k1,1 >"$out/flight.txt"
fly() {  # fly <name> <input script>: one run in a fresh copy of the demo data
  local dir
  dir=$(fresh "$1")
  zfk_alone "$dir"  # the player's jet the only aircraft the site can take
  # Nor the enemy patrol: the flight is the site's alone.
  python3 - "$dir/S3/SCENE.SOL" <<'PY'
import re, sys
p = sys.argv[1]
s = open(p, newline="").read()
s, n = re.subn(r'SOLCreateObject\(\r?\n"PATROL",[^;]*;\r?\n', "", s)
if n != 1:
    sys.exit("scenario 3 has no patrol to take out")
open(p, "w", newline="").write(s)
PY
  (cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$2" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=6700 \
    PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES=5892 \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
    fail "run $1 exited with $?: $(cat "$dir/stderr.txt")"
  grep -E ' (weapon[+-]|explosion) ' "$dir/trace.txt" >"$dir/weapons.txt" || true
}
# Two runs side by side: each is long under the sanitizers.
fly one "$out/flight.txt" & one=$!
fly two "$out/plain.txt" & two=$!
wait "$one" || exit 1
wait "$two" || exit 1
diff "$out/one/weapons.txt" "$out/two/weapons.txt" >/dev/null ||
  fail "the runs with and without F9 fired differently: $(diff "$out/one/weapons.txt" "$out/two/weapons.txt" | head -4)"
t="$out/one/trace.txt"
read -r site sitez < <(awk '$2 == "task+" && $3 == "SAMSITE" {print $4, $12; exit}' "$t")
[ -n "${site:-}" ] || fail "no SAM site"
me=$(awk '$2 == "task+" && $3 == "PLAYER" {print $4; exit}' "$t")
awk -v s="$site" '$2 == "weapon+" && $6 == "SA3" && $8 == s' "$t" >"$out/sa3.txt"
n=$(wc -l <"$out/sa3.txt")
[ "$n" -ge 1 ] || fail "the SAM site fired nothing: $(grep -m3 " obj SAMSITE" "$t")"
read -r first id <<<"$(awk 'NR == 1 {print $1, $3}' "$out/sa3.txt")"
# The jet climbs all the way: above 1 km at the launch and higher than a
# minute before it.
height() { awk -v me="$me" -v n="$1" '$1 == n && $2 == "craft" && $3 == me { print -$7; exit }' "$t"; }
up=$(height "$first") before=$(height $((first - 1800)))
[ "${up:-0}" -gt 100000 ] && [ "$up" -gt "${before:-0}" ] ||
  fail "the jet is not climbing: ${up:-?} cm up at the launch, ${before:-?} a minute before"
# The target and the first delay: the site's trace line names its target.
taken=$(awk -v me="$me" '$2 == "obj" && $3 == "SAMSITE" { for (i = 4; i < NF; ++i) if ($i == "target" && $(i + 1) == me) { print $1; exit } }' "$t")
[ -n "$taken" ] || fail "the site never took the jet as its target"
delay=$((first - taken))
[ "$delay" -ge 100 ] && [ "$delay" -le 340 ] || fail "the first SA3 left $delay ticks after the target was taken"
# 4 m above the site, nose straight up.
awk -v z="$sitez" 'NR == 1 { exit !($16 == z - 400 && $14 == 3000000 && $15 == 0) }' "$out/sa3.txt" ||
  fail "SA3 launch point (site z $sitez): $(head -1 "$out/sa3.txt")"
awk -v id="$id" '$2 == "weapon" && $3 == id && ++n <= 3' "$t" >"$out/climb.txt"
awk '{ print $9 }' "$out/climb.txt" | awk 'NR > 1 && $1 >= p { exit 1 } { p = $1 }' || fail "the SA3 does not climb: $(cat "$out/climb.txt")"
# The motor is full 120 ticks after the launch; the grace ticks run out 240
# ticks after it.
flight() { awk -v id="$id" -v n="$1" -v k="$2" '$2 == "weapon" && $3 == id && $1 == n { for (i = 4; i < NF; ++i) if ($i == k) print $(i + 1) }' "$t"; }
[ "$(flight $((first + 119)) motor)" != 1.000 ] && [ "$(flight $((first + 120)) motor)" = 1.000 ] ||
  fail "the motor at launch + 119, + 120: $(flight $((first + 119)) motor) $(flight $((first + 120)) motor)"
[ "$(flight $((first + 1)) grace)" = 239 ] && [ "$(flight $((first + 239)) grace)" = 1 ] &&
  [ "$(flight $((first + 240)) grace)" = 0 ] || fail "the grace ticks: $(flight $((first + 1)) grace) .. $(flight $((first + 240)) grace)"
# Its path, from tick to tick at speed: a turn of at most 1 degree about each
# axis bends it by at most 1.414 degrees.
turn=$(awk -v id="$id" '$2 == "weapon" && $3 == id && $11 > 1000 { print $1, $7, $8, $9 }' "$t" |
  awk '{ if (n && $1 == pt + 1) { dx = $2 - px; dy = $3 - py; dz = $4 - pz
           if (m2++) { d = dx * qx + dy * qy + dz * qz; l = sqrt((dx * dx + dy * dy + dz * dz) * (qx * qx + qy * qy + qz * qz))
             c = d / l; if (c > 1) c = 1; a = atan2(sqrt(1 - c * c), c) * 57.29578; if (a > m) m = a }
           qx = dx; qy = dy; qz = dz } else m2 = 0
         n = 1; px = $2; py = $3; pz = $4; pt = $1 } END { printf "%.3f", m }')
awk -v a="$turn" 'BEGIN { exit !(a > 0.3 && a <= 1.42) }' || fail "the SA3 turned $turn degrees in a tick"
# Its smoke trail, seen from the missile (F9 twice) back down to the site:
# a grey column in the lower half.
smoke=$(python3 - "$out/one/frames/frame05892.bmp" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', b, 10)[0]
w, h = struct.unpack_from('<ii', b, 18)
n = 0
for y in range(h // 2, h):
    row = off + (h - 1 - y) * ((w * 2 + 3) & ~3)
    for x in range(w):
        p = struct.unpack_from('<H', b, row + 2 * x)[0]
        r, g, bl = (p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3
        if 70 < r < 200 and abs(r - g) < 24 and abs(r - bl) < 24:
            n += 1
print(n)
PY
)
[ "$smoke" -gt 300 ] || fail "no smoke trail seen from the missile ($smoke grey pixels)"
convert "$out/one/frames/frame05892.bmp" "$out/smoke.png" 2>/dev/null || true
# The first SA3 bursts near the jet or hits it:
# a burst or a hit makes an explosion of kind 0 and strength 600.
read -r end how <<<"$(awk -v id="$id" '$2 == "weapon-" && $3 == id {print $1, $4; exit}' "$t")"
[ "${how:-}" = burst ] || [ "${how:-}" = hit ] ||
  fail "the first SA3 ended by ${how:-nothing}: $(grep ' weapon- ' "$t" | head -3)"
# A burst within 15 m of the jet on that tick.
awk -v me="$me" -v e="$end" '$1 == e && $2 == "weapon-" && ($4 == "burst" || $4 == "hit") { x = $8; y = $9; z = $10 }
    $1 == e && $2 == "craft" && $3 == me { jx = $5; jy = $6; jz = $7 }
    END { exit !(jx != "" && (x - jx) ^ 2 + (y - jy) ^ 2 + (z - jz) ^ 2 <= 1500 ^ 2) }' "$t" ||
  fail "the SA3 ended by $how at $end further than 15 m from the jet"
if [ "$how" = burst ] || [ "$how" = hit ]; then
  awk -v e="$end" '($1 == e || $1 == e + 1) && $2 == "explosion" && $4 == 0 && $10 == 600 { ok = 1 } END { exit !ok }' "$t" ||
    fail "no explosion of kind 0, strength 600 at $end"
  # The jet takes the blast: its damage rises, or it is destroyed at once.
  awk -v me="$me" -v e="$end" '$1 >= e && $1 <= e + 2 && (($2 == "destroyed" && $3 == me) ||
      ($2 == "craft" && $3 == me && $0 ~ / damage [0-9.,]*[1-9]/)) { ok = 1 } END { exit !ok }' "$t" ||
    fail "the jet took no damage from the burst at $end"
fi
# The next SA3 20 to 39 s later (at its 16th tick),
# three left after the first.
[ "$n" -ge 2 ] || fail "no second SA3"
gap=$(awk 'NR == 2 {print $1 - f} NR == 1 {f = $1}' "$out/sa3.txt")
[ "$gap" -ge 600 ] && [ "$gap" -le 1186 ] || fail "the next SA3 came $gap ticks later"
left=$(awk -v f="$first" '$2 == "obj" && $3 == "SAMSITE" && $1 > f { for (i = 4; i < NF; ++i) if ($i == "rounds") { print $(i + 1); exit } }' "$t")
[ "$left" = 3 ] || fail "after the first SA3 the site holds $left"
echo "ok: $n SA3 from site $site, the first $delay ticks after it took the jet; an SA3 ended by $how at $end"
