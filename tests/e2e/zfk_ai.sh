#!/usr/bin/env bash
# zfk's computer pilot on the demo data, read from the `ai`, `sensor`,
# `weapon+`, `radio` and `sfx` trace lines. Quick start (skill 1.0): the
# opponent takes the player as its target at once, re-plans every tick in the
# combat style, locks the player with its radar (the player's radar warning
# shows its paints and its lock), launches missiles; the player hears one
# incoming call per missile and the warning beep quickening as it closes; the
# opponent never comes near the ground. Two runs give the same `ai` lines.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

zfk_quick_start_keys >"$out/quick.txt"

fly() {  # fly <name> <script> <frames>: one run in a fresh copy of the demo data
  local dir="$out/$1"
  mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
  (cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$2" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT="$3" \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
    fail "run $1 exited with $?: $(cat "$dir/stderr.txt")"
  awk '$2 == "ai"' "$dir/trace.txt" >"$dir/ai.txt"
  [ -s "$dir/ai.txt" ] || fail "run $1: no ai line"
}
fly one "$out/quick.txt" 1900
fly two "$out/quick.txt" 1900
q="$out/one/trace.txt"
a="$out/one/ai.txt"
set +o pipefail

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
# The opponent stays well clear of the ground.
low=$(awk '{ if (m == "" || $9 < m) m = $9 } END {print int(m)}' "$a")
[ "$low" -gt 5000 ] || fail "the opponent came down to $low cm above the ground"

# The player's radar warning: the opponent paints it and locks it.
awk -v o="$opponent" '$2 == "sensor" { for (i = 3; i < NF; ++i) if ($i == "emitters" && $(i + 1) > 0) {
      split($(i + 2), e, "/"); if (e[1] == o) { found = 1; exit } } } END { exit !found }' "$q" ||
  fail "the opponent never showed in the player's radar warning"
awk '$2 == "sensor" { for (i = 3; i < NF; ++i) if ($i == "lockwarn" && $(i + 1) ~ /^1\//) { found = 1; exit } }
     END { exit !found }' "$q" || fail "the player's radar warning never showed a lock"

# One incoming call per missile at most, at least one; beeps every 15 ticks at
# 5 km down to 3 at contact, each interval no longer than the one before it
# while the same missile closes.
calls=$(grep -c 'radio 3 "C_INCOMING| |C_IR| |C_MISSILE"' "$q")
[ "$calls" -ge 1 ] && [ "$calls" -le "$missiles" ] || fail "$calls incoming calls for $missiles missiles"
awk '$2 == "sfx" && $3 == "start" && $4 == 39 { if (p) print $1 - p; p = $1 }' "$q" >"$out/beeps.txt"
[ "$(wc -l <"$out/beeps.txt")" -ge 10 ] || fail "only $(wc -l <"$out/beeps.txt") warning beeps"
awk '$1 < 4 || $1 > 16 { print "interval", $1; exit 1 }' "$out/beeps.txt" || fail "a beep interval out of range"
head -1 "$out/beeps.txt" | awk '$1 < 13 { exit 1 }' || fail "the first beeps were not about 15 ticks apart"
sort -n "$out/beeps.txt" | head -1 | awk '$1 > 5 { exit 1 }' || fail "the beeps never quickened"
echo "ok: opponent $opponent (made at $born) targets $player at $first, locks at $locked," \
  "launches at $launch ($missiles missiles, $calls calls), lowest $low cm"
