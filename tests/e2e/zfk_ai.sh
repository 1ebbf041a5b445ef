#!/usr/bin/env bash
# zfk's computer pilot on the demo data, read from the `ai`, `sensor`,
# `weapon+`, `radio` and `sfx` trace lines. Quick start (skill 1.0): the
# opponent takes the player as its target at once, re-plans every tick in the
# combat style, locks the player with its radar (the player's radar warning
# shows its paints and its lock), launches missiles; the player hears one
# incoming call per missile and the warning beep quickening as it closes; the
# opponent never comes near the ground while the player, flying evasively,
# lives through 3000 ticks of its attack. Two runs give the same `ai` lines.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

# The quick start, then only what a player can do to live through the
# attack: L levels the jet, E switches the ECM on, a short pull on the Down
# arrow (nose up) every 30 ticks, 7 and 6 ticks in turn, keeps it climbing
# gently away from the ground, and from tick 900 on, as the missiles come, a
# flare (Z) and a chaff bundle (C) go out every 40 ticks.
{
  zfk_quick_start_keys
  printf '%s\n' '20 key down 26' '21 key up 26' '40 key down 12' '41 key up 12'
  for ((t = 100, i = 0; t < 3400; t += 30, ++i)); do
    printf '%s\n' "$t key down 50 ext" "$((t + 7 - i % 2)) key up 50 ext"
  done
  for ((t = 900; t < 3400; t += 40)); do
    printf '%s\n' "$t key down 2c" "$((t + 1)) key up 2c" "$((t + 20)) key down 2e" "$((t + 21)) key up 2e"
  done
} | sort -n -s -k1,1 >"$out/quick.txt"
# Test flight: the take-off of zfk_takeoff.sh, then L (level) at about 200 m,
# 20 ticks after the pull ends (the level function's roll turns the jet
# towards its point, which pressed at the pull's end kept its wings from
# level until past tick 1500), which levels the jet at about 420 m; the Up
# arrow held (nose down) from
# tick 1500, at about 400 m, T (hold the cruise speed), a climb and a second
# push, which makes the jet fast enough for the speed hold to brake.
# The enemies of the test flight carry no weapons here.
cat >"$out/flight.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
730 key down 50 ext
960 key down 22
961 key up 22
1060 key up 50 ext
1080 key down 26
1081 key up 26
1500 key down 48 ext
1640 key up 48 ext
1750 key down 14
1751 key up 14
2100 key down 50 ext
2200 key up 50 ext
2400 key down 48 ext
2560 key up 48 ext
SCRIPT
# The same with the gear left down (no G).
grep -v ' 22$' "$out/flight.txt" >"$out/geardown.txt"

fly() {  # fly <name> <script> <frames> [unarmed]: one run in a fresh copy of the demo data
  local dir="$out/$1"
  mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
  # The quick start keeps the demo's scenario 3 only with every scenario open.
  [ -n "${4:-}" ] || zfk_all_scenarios "$dir"
  [ -z "${4:-}" ] || zfk_unarmed "$dir"
  (cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$2" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT="$3" \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
    fail "run $1 exited with $?: $(cat "$dir/stderr.txt")"
  awk '$2 == "ai"' "$dir/trace.txt" >"$dir/ai.txt"
  awk '$2 == "craft"' "$dir/trace.txt" >"$dir/craft.txt"
  # Only the run's text files are kept: the disk is shared.
  find "$dir" -mindepth 1 -maxdepth 1 ! -name '*.txt' -exec rm -rf {} +
}
fly one "$out/quick.txt" 3400
fly two "$out/quick.txt" 3400
# The test flight's enemies fly unarmed: they would shoot the jet down.
fly flight "$out/flight.txt" 3600 unarmed
fly geardown "$out/geardown.txt" 2400 unarmed
q="$out/one/trace.txt"
a="$out/one/ai.txt"
set +o pipefail

[ -s "$a" ] || fail "no ai line in the quick start"
cmp -s "$a" "$out/two/ai.txt" || fail "two runs gave different ai lines: $(diff "$a" "$out/two/ai.txt" | head -4)"

read -r born opponent < <(awk '$2 == "task+" && $5 == "side" && $6 == 6 {print $1, $4; exit}' "$q")
[ -n "${opponent:-}" ] || fail "no opponent in the quick start"
player=$(awk '$2 == "craft" {print $3; exit}' "$q")
# Fields of an ai line: tick ai id at x y z height h target T lock L state S style Y ...
awk -v o="$opponent" '$3 != o { print "an ai line of", $3; exit 1 }' "$a" || fail "another aircraft flown"
first=$(awk -v p="$player" '$11 == p {print $1; exit}' "$a")
[ -n "$first" ] && [ "$first" -le $((born + 30)) ] ||
  fail "the opponent (made at $born) took the player $player as target at ${first:-never}"
# From then on, while the player flies: the player stays the target, style 3,
# never the new-target state again.
alive=$(awk '$2 == "craft" {t = $1} END {print t}' "$q")
awk -v f="$first" -v e="$alive" -v p="$player" '$1 > f && $1 <= e && ($11 != p || $17 != 3 || $15 == -1) {
      print; exit 1 }' "$a" || fail "the pursuit left the player or the combat style"
locked=$(awk -v p="$player" '$13 == p {print $1; exit}' "$a")
[ -n "$locked" ] || fail "the opponent never locked the player"
launch=$(awk -v o="$opponent" -v p="$player" '$2 == "weapon+" && $8 == o && $10 == p {print $1; exit}' "$q")
[ -n "$launch" ] && [ "$launch" -le $((born + 1800)) ] || fail "no missile at the player within 60 s"
missiles=$(awk -v o="$opponent" '$2 == "weapon+" && $8 == o' "$q" | wc -l)
# The player lives through 3000 ticks of the attack, and over those ticks
# the opponent stays well clear of the ground (while it is far from the
# player it lies dormant for a while and writes no ai lines).
[ "$alive" -ge $((born + 3000)) ] || fail "the player was shot down at $alive, the opponent made at $born"
last=$(awk 'END {print $1}' "$a")
[ "$last" -ge $((born + 3000)) ] || fail "the opponent flew only until $last"
low=$(awk -v b="$born" '$1 <= b + 3000 { if (m == "" || $9 < m) m = $9 } END {print int(m)}' "$a")
[ "$low" -gt 5000 ] || fail "the opponent came down to $low cm above the ground"

# The player's radar warning: the opponent paints it and locks it.
awk -v o="$opponent" '$2 == "sensor" { for (i = 3; i < NF; ++i) if ($i == "emitters" && $(i + 1) > 0) {
      split($(i + 2), e, "/"); if (e[1] == o) { found = 1; exit } } } END { exit !found }' "$q" ||
  fail "the opponent never showed in the player's radar warning"
awk '$2 == "sensor" { for (i = 3; i < NF; ++i) if ($i == "lockwarn" && $(i + 1) ~ /^1\//) { found = 1; exit } }
     END { exit !found }' "$q" || fail "the player's radar warning never showed a lock"

# One incoming call per missile at most, at least one; beeps every 15 ticks at
# 5 km down to 3 at contact, each interval no longer than the one before it
# while the same missile closes. The beeps fall silent between missiles that
# come one after the other: a pause longer than 16 ticks is allowed only where
# a new missile's incoming call starts the next run of beeps, and each run
# starts at about 15 ticks and quickens to 5 or less.
calls=$(grep -c 'radio queued 3 "C_INCOMING| |C_[A-Z]*| |C_MISSILE"' "$q")
[ "$calls" -ge 1 ] && [ "$calls" -le "$missiles" ] || fail "$calls incoming calls for $missiles missiles"
awk '$2 == "radio" && $3 == "queued" && $5 ~ /^"C_INCOMING/ { call[$1] = 1 }
     $2 == "sfx" && $3 == "start" && $4 == 39 { if (p) print $1 - p, ($1 in call) ? "new" : "-"; p = $1 }' \
  "$q" >"$out/beeps.txt"
[ "$(wc -l <"$out/beeps.txt")" -ge 10 ] || fail "only $(wc -l <"$out/beeps.txt") warning beeps"
awk '$1 < 3 || ($1 > 16 && $2 != "new") { print "interval", $1; exit 1 }' "$out/beeps.txt" ||
  fail "a beep interval out of range"
awk 'function done() { if (n && (first < 13 || low > 5)) { print "run", r, first, low; exit 1 } }
     NR == 1 || ($1 > 16 && $2 == "new") { done(); ++r; n = 0; if (NR > 1) next }
     { if (!n++) first = $1; if (n == 1 || $1 < low) low = $1 }
     END { done() }' "$out/beeps.txt" || fail "a run of beeps did not start about 15 ticks apart and quicken"

# Test flight. col <run> <name>: tick and the value after <name> in every craft line.
col() {
  awk -v k="$2" '{ for (i = 3; i < NF; ++i) if ($i == k) { print $1, $(i + 1); break } }' "$out/$1/craft.txt"
}
col flight level >"$out/level.txt"
col flight lever >"$out/lever.txt"
on=$(awk '$1 > 1060 && $2 == 1 {print $1; exit}' "$out/level.txt")
done_at=$(awk -v o="${on:-0}" '$1 > o && $2 == 0 {print $1; exit}' "$out/level.txt")
[ -n "$on" ] && [ -n "$done_at" ] || fail "L did not engage and complete the level function"
[ "$(awk -v t="$done_at" '$1 == t {print $2}' "$out/lever.txt")" = 1.000 ] ||
  fail "the lever was not 1.0 when the level function completed at $done_at"
awk -v t="$done_at" '$1 == t { for (i = 3; i < NF; ++i) if ($i == "forward") { z = $(i + 3); exit } }
     END { exit !(z > -0.03 && z < 0.03) }' "$out/flight/craft.txt" || fail "not level at $done_at"
# The dive from about 400 m: the warning rises while the time to impact falls;
# the pull-up call comes once the warning passes 0.5.
push=$(awk '$1 == 1500 {print $2}' <(col flight height))
[ -n "$push" ] && [ "$push" -gt 38000 ] && [ "$push" -lt 42000 ] || fail "the push began at ${push:-no} cm, not about 400 m"
paste -d' ' <(col flight impact) <(col flight warning | cut -d' ' -f2) >"$out/impact.txt"
awk '$1 > 1500 && $1 < 1750 && $3 > 0 { if (w != "" && $3 > w && $2 >= i) { print; exit 1 } w = $3; i = $2 }' \
  "$out/impact.txt" || fail "the warning rose without the impact coming nearer"
half=$(awk '$1 > 1500 && $3 > 0.5 {print $1; exit}' "$out/impact.txt")
call=$(awk '$2 == "radio" && $3 == "queued" && $5 == "\"C_PULLUP\"" {print $1; exit}' "$out/flight/trace.txt")
[ -n "$half" ] && [ -n "$call" ] && [ "$call" -ge "$half" ] && [ "$call" -le $((half + 1)) ] ||
  fail "warning above 0.5 at ${half:-never}, pull-up call at ${call:-never}"
# T: the lever holds the cruise speed (787 per tick), never below 0.7, with the
# airbrake out when the jet is more than 16.5 a tick too fast.
paste -d' ' <(col flight speed) <(col flight lever | cut -d' ' -f2) <(col flight airbrake | cut -d' ' -f2) \
  <(col flight autopilot | cut -d' ' -f2) >"$out/hold.txt"
awk '$5 == "1/3" && $3 < 0.7 { print; exit 1 }' "$out/hold.txt" || fail "the speed hold set the lever below 0.7"
awk '$5 == "1/3" && $1 > 1752 && $2 > 787.04 + 16.5 + 3 && $4 !~ /^1/ { print; exit 1 }' "$out/hold.txt" ||
  fail "too fast under the speed hold and no airbrake"
braked=$(awk '$5 == "1/3" && $4 ~ /^1/' "$out/hold.txt" | wc -l)
[ "$braked" -gt 0 ] || fail "the speed hold never used the airbrake"
# Gear down: never a warning.
[ -s "$out/geardown/craft.txt" ] || fail "no craft line with the gear down"
col geardown warning | awk '$2 != 0 { print; exit 1 }' || fail "a ground warning with the gear down"

echo "ok: level done at $done_at, push from $push cm, warning past 0.5 at $half, pull-up at $call, $braked ticks braked;"
echo "ok: opponent $opponent (made at $born) targets $player at $first, locks at $locked," \
  "launches at $launch ($missiles missiles, $calls calls), player alive until $alive, lowest $low cm"
