#!/usr/bin/env bash
# zfk's multiplayer screens between two programs on this machine, on the real
# clock: the host's CREATE GAME (13:00, GUNS ONLY), START: its lobby row and
# "Ready to go!"; the
# client's REFRESH lists the game, a click on it joins: "Waiting for server
# response!" until the host's table comes, then both lobbies show two rows; a
# left click on the own swatch steps the colour 0 to 1, on the other's row
# takes its colour; GO on both: the host's "Server awaits client response",
# 300 frames later "Server is ready to load", and both fly in mode 2 with the
# host's settings (the client's session takes them from the game); the host's
# Quit brings its menus back on the game list.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC PLATFORM_CLOCK_STEP_MS
fail() { echo "$*"; exit 1; }
# A port of this run's own: runs side by side on one machine do not meet.
export PLATFORM_SOUND_DEVICE=none PLATFORM_NET_ADDRESS=127.0.0.1:$((20000 + $$ % 20000))
click() { echo "$1 mouse move $2 $3"; echo "$(($1 + 2)) mouse down ${4:-left} $2 $3"; echo "$(($1 + 4)) mouse up ${4:-left} $2 $3"; }
lines() { awk -v k="$2" '$2 == k' "$1"; }
has() {  # <trace> <kind> <pattern>
  lines "$1" "$2" | grep -q -- "$3" || fail "$(basename "$1"): no $2 line '$3' in: $(lines "$1" "$2" | tr '\n' '|')"
}
start='3 key down 39
4 key up 39
5 mouse move 0 0'
# The host leaves its flight by the in-game menu's Quit (Esc, Down, Enter).
{ echo "$start"; click 6 320 259; click 20 320 405; click 30 302 90; click 36 140 195; click 44 320 395
  click 150 70 120; click 220 146 405
  printf '%s\n' '600 key down 01' '601 key up 01' '610 key down 50 ext' '611 key up 50 ext' '620 key down 1c' \
    '621 key up 1c'; } | sort -n >"$out/host.txt"
{ echo "$start"; click 6 320 259; click 80 490 405; click 100 300 120; click 170 70 120; click 220 146 405; } |
  sort -n >"$out/client.txt"
host=$(fresh host)
client=$(fresh client)
(cd "$host" && PLATFORM_REGISTRY_FILE="$host/registry.txt" PLATFORM_INPUT_SCRIPT="$out/host.txt" \
  PLATFORM_TRACE="$out/host-trace.txt" PLATFORM_FRAME_LIMIT=700 \
  exec "$QM_BIN/zfk" window >"$out/host-stdout.txt" 2>"$out/host-stderr.txt") &
hostpid=$!
(cd "$client" && PLATFORM_REGISTRY_FILE="$client/registry.txt" PLATFORM_INPUT_SCRIPT="$out/client.txt" \
  PLATFORM_TRACE="$out/client-trace.txt" PLATFORM_FRAME_LIMIT=700 \
  exec "$QM_BIN/zfk" window >"$out/client-stdout.txt" 2>"$out/client-stderr.txt") &
clientpid=$!
status=0
wait $hostpid || status=$?
[ "$status" = 0 ] || fail "the host ended with $status: $(tail -3 "$out/host-stderr.txt")"
wait $clientpid || status=$?
[ "$status" = 0 ] || fail "the client ended with $status: $(tail -3 "$out/client-stderr.txt")"
h="$out/host-trace.txt" c="$out/client-trace.txt"
has "$h" menu "menu lobby status Ready to go!$"
has "$c" menu "menu games 1 first "
has "$c" menu "menu lobby status Waiting for server response!$"
has "$c" menu "menu lobby status Ready to go!$"
has "$h" menu "menu lobby rows 2$"
has "$c" menu "menu lobby rows 2$"
has "$h" menu "menu lobby colour 1$"
has "$c" menu "menu lobby colour 1$"
has "$h" menu "menu loadwait Server awaits client response$"
has "$h" menu "menu loadwait Server is ready to load$"
has "$c" menu "menu loadwait Waiting for server to accept loading request$"
has "$h" play "play start mode 2 "
has "$c" play "play start mode 2 "
awk '$2 == "menu" && $3 == "screen" && $1 > 600' "$h" | grep -q "screen gamelist stack main,gamelist$" ||
  fail "the host's menus did not reopen on the game list: $(awk '$2 == "menu" && $1 > 600' "$h" | tr '\n' '|')"
# The client never touched its network settings: they are the host's.
for who in host client; do
  cp "${!who}/SESSION.FLP" "$out/$who-session.txt" && "$QM_BIN/flip" flip "$out/$who-session.txt" >/dev/null
  grep -q "^nNetworkHour *= 13;" "$out/$who-session.txt" && grep -q "^isNetworkGunsOnly *= TRUE;" "$out/$who-session.txt" &&
    grep -q "^nNetworkNumberOfKills *= 10;" "$out/$who-session.txt" ||
    fail "the $who's settings are not the host's: $(grep "^[a-z]*Network[A-Z]" "$out/$who-session.txt" | tr '\n' '|')"
done
