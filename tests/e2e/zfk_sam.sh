#!/usr/bin/env bash
# zfk's SAM site fires at the player. The demo's SAM site and its radar are
# moved 7 km east of the runway; the test flight takes off (the take-off of
# zfk_takeoff.sh). 5 to 11 s after the site takes the jet as its target, on a
# tick with (tick + serial) & 15 = 0, an SA3 leaves 4 m above the site
# straight up; it bursts near the jet or hits it (explosion kind 0, strength
# 600); the next one follows 20 to 39 s later. Two runs trace the same.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

cat >"$out/flight.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
730 key down 50 ext
1100 key up 50 ext
SCRIPT
fly() {  # fly <name>: one run in a fresh copy of the demo data
  local dir
  dir=$(fresh "$1")
  # The list's lines end in CR LF.
  sed -i '/^"SAMSITE",\r$/{n;s/^3000000,0,\r$/-2500000,50000,\r/}' "$dir/S3/SCENE.SOL"
  sed -i '/^"RADAR",\r$/{n;s/^3000000,100000,\r$/-2500000,150000,\r/}' "$dir/S3/SCENE.SOL"
  grep -q '^-2500000,50000,' "$dir/S3/SCENE.SOL" && grep -q '^-2500000,150000,' "$dir/S3/SCENE.SOL" ||
    fail "the SAM site was not moved"
  zfk_alone "$dir"  # the player's jet the only aircraft the site can take
  (cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$out/flight.txt" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=2400 \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
    fail "run $1 exited with $?: $(cat "$dir/stderr.txt")"
  grep -E ' (weapon[+-]|explosion) ' "$dir/trace.txt" >"$dir/weapons.txt" || true
}
fly one
fly two
diff "$out/one/weapons.txt" "$out/two/weapons.txt" >/dev/null || fail "two runs fired differently"
t="$out/one/trace.txt"
read -r site sitez < <(awk '$2 == "task+" && $3 == "SAMSITE" {print $4, $12; exit}' "$t")
[ -n "${site:-}" ] || fail "no SAM site"
me=$(awk '$2 == "task+" && $3 == "PLAYER" {print $4; exit}' "$t")
awk -v s="$site" '$2 == "weapon+" && $6 == "SA3" && $8 == s' "$t" >"$out/sa3.txt"
n=$(wc -l <"$out/sa3.txt")
[ "$n" -ge 1 ] || fail "the SAM site fired nothing: $(grep -m3 " obj SAMSITE" "$t")"
read -r first id <<<"$(awk 'NR == 1 {print $1, $3}' "$out/sa3.txt")"
# The target and the first delay: the site's trace line names its target.
taken=$(awk -v me="$me" '$2 == "obj" && $3 == "SAMSITE" { for (i = 4; i < NF; ++i) if ($i == "target" && $(i + 1) == me) { print $1; exit } }' "$t")
[ -n "$taken" ] || fail "the site never took the jet as its target"
delay=$((first - taken))
[ "$delay" -ge 100 ] && [ "$delay" -le 340 ] || fail "the first SA3 left $delay ticks after the target was taken"
# 4 m above the site, nose straight up.
awk -v z="$sitez" 'NR == 1 { exit !($16 == z - 400 && $14 == -2500000 && $15 == 50000) }' "$out/sa3.txt" ||
  fail "SA3 launch point (site z $sitez): $(head -1 "$out/sa3.txt")"
awk -v id="$id" '$2 == "weapon" && $3 == id && ++n <= 3' "$t" >"$out/climb.txt"
awk '{ print $9 }' "$out/climb.txt" | awk 'NR > 1 && $1 >= p { exit 1 } { p = $1 }' || fail "the SA3 does not climb: $(cat "$out/climb.txt")"
# Its end: a burst or a hit makes an explosion of kind 0 and strength 600.
read -r end how <<<"$(awk -v id="$id" '$2 == "weapon-" && $3 == id {print $1, $4; exit}' "$t")"
if [ "$how" = burst ] || [ "$how" = hit ]; then
  awk -v e="$end" '($1 == e || $1 == e + 1) && $2 == "explosion" && $4 == 0 && $10 == 600 { ok = 1 } END { exit !ok }' "$t" ||
    fail "no explosion of kind 0, strength 600 at $end"
  # The jet takes the blast: its damage rises, or it is destroyed at once.
  awk -v me="$me" -v e="$end" '$1 >= e && $1 <= e + 2 && (($2 == "destroyed" && $3 == me) ||
      ($2 == "craft" && $3 == me && $0 ~ / damage [0-9.,]*[1-9]/)) { ok = 1 } END { exit !ok }' "$t" ||
    fail "the jet took no damage from the burst at $end"
fi
if [ "$n" -ge 2 ]; then
  gap=$(awk 'NR == 2 {print $1 - f} NR == 1 {f = $1}' "$out/sa3.txt")
  [ "$gap" -ge 600 ] && [ "$gap" -le 1186 ] || fail "the next SA3 came $gap ticks later"
fi
echo "ok: $n SA3 from site $site, the first $delay ticks after it took the jet; it ended by ${how:-nothing} at ${end:-never}"
