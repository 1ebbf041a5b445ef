#!/usr/bin/env bash
# Two zfk on one machine in one network game, started by a lobby ("/M"), on
# the real clock. Each opens on the lobby screen and a click on its GO starts
# the loading handshake: the host takes slot 0, the client slot 1, both fly
# scenario 3 in game mode 2 and each follows the other's aircraft as a replica
# whose updates carry the owner's positions; the client's cannon bursts fly as
# rounds of its replica at the host, which hears its engine. The client
# closes: the host's replica of it ends and the table lets it go; both exit 0
# ("game"). A rogue machine sends a hosted game garbled lobby messages while
# the host waits in its lobby and bad messages once it flies: one refusal
# each, the host's lobby runs on to its GO and the host flies on ("rogue").
# The host's machine vanishing (killed): the client, cut off from the game,
# says "NETWORK - SESSION LOST" and ends with 1 ("lost"). The host leaves and
# the client takes the game over; a third machine's lobby start joins the new
# host ("migrate"). A lobby start without a lobby address or with no game to
# join says so and ends with 1; BACK in its lobby ends the program
# ("refusals").
set -euo pipefail
part=${1:?part: game, rogue, lost, migrate or refusals}
out="$QM_E2E_OUT/$part"
rm -rf "$out" && mkdir -p "$out"
# A port of this run's own, so that runs side by side do not meet.
port=$((20000 + $$ % 20000))
export PLATFORM_REGISTRY_FILE="$out/registry.txt" PLATFORM_NET_ADDRESS=127.0.0.1
unset ZFK_DISC PLATFORM_CLOCK_STEP_MS

game() {  # game <name> <isNetworkOn>: a copy of the demo set with that switch
  local dir
  dir=$(QM_E2E_OUT="$out" fresh "$1")
  cp "$dir/SESSION.FLP" "$out/$1-session.txt"
  "$QM_BIN/flip" flip "$out/$1-session.txt" >/dev/null
  sed -i "s/^isNetworkOn *=.*;/isNetworkOn = $2;/" "$out/$1-session.txt"
  grep -q "^isNetworkOn = $2;" "$out/$1-session.txt" || { echo "no isNetworkOn in the session"; exit 1; }
  "$QM_BIN/flip" flip "$out/$1-session.txt" >/dev/null
  cp "$out/$1-session.txt" "$dir/SESSION.FLP"
  echo "$dir"
}

# `(lobby <dir> <trace> <frames> <GO frame> <host flag> [input lines...])`
# becomes a lobby start of scenario 3 (day 0, 12:00, 10 kills, guns and
# missiles; it ends in exec, so call it in a subshell, in the background or
# not); the lobby's GO (the first button, at 146,405) is clicked at that
# frame (at least 5: the menus' cursor starts in the corner, and a first move
# there puts the picture's pointer with it). Its output goes beside the trace.
# A host's GO waits 300 frames (5 s) for the other machines to join: one that
# joins once the host is loading gets the player table only when the host
# flies, and its own GO, clicked before, finds the button not yet selectable.
lobby() {
  local dir=$1 trace=$2 frames=$3 go=$4 host=$5
  shift 5
  { printf '%s\n' "$((go - 4)) mouse move 0 0" "$go mouse move 146 405" "$((go + 2)) mouse down left 146 405" \
      "$((go + 4)) mouse up left 146 405" "$@"; } | sort -n >"${trace%-trace.txt}-input.txt"
  cd "$dir" && PLATFORM_TRACE="$trace" PLATFORM_FRAME_LIMIT="$frames" \
    PLATFORM_INPUT_SCRIPT="${trace%-trace.txt}-input.txt" \
    exec "$QM_BIN/zfk" WINDOW /M "$host" 3 0 12 10 0 >"${trace%-trace.txt}-stdout.txt" \
    2>"${trace%-trace.txt}-stderr.txt"
}

# `went <trace> <slot>`: the lobby's GO was taken and that machine flew
# scenario 3 in game mode 2 from that slot of the player table.
went() {
  grep -q " menu screen lobby stack lobby$" "$1" || { echo "$1: the lobby start did not open on the lobby"; exit 1; }
  grep -q " menu screen loadwait " "$1" || { echo "$1: GO did not open the loading handshake"; exit 1; }
  grep -q " menu flight mode 2 scenario 3$" "$1" || { echo "$1: no flight of scenario 3 in mode 2"; exit 1; }
  if [ "$2" = 0 ]; then
    grep -q " net host slot 0 " "$1" || { echo "$1: the host is not in slot 0"; exit 1; }
  else
    grep -q " net table from [0-9]* count [0-9]* slot $2$" "$1" || { echo "$1: not in slot $2"; exit 1; }
  fi
}

hosting() {  # hosting <trace>: waits until the host there has opened its game
  local i
  for i in $(seq 600); do
    grep -q " net host slot 0 " "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the host did not open its game"; exit 1
}

# ---- refusals: a message naming the fault, exit 1, the session file as it was
bad() {  # bad <name> <isNetworkOn> <expected text> <host flag> [VAR=value...]
  local name=$1 on=$2 text=$3 host=$4 dir status=0
  shift 4
  dir=$(game "$name" "$on")
  cp "$dir/SESSION.FLP" "$out/$name-before.flp"
  (cd "$dir" && env "$@" PLATFORM_FRAME_LIMIT=100 "$QM_BIN/zfk" WINDOW /M "$host" 3 0 12 10 0 \
    >"$out/$name-stdout.txt" 2>"$out/$name-stderr.txt") || status=$?
  [ "$status" = 1 ] || { echo "$name: exit $status, not 1"; cat "$out/$name-stderr.txt"; exit 1; }
  grep -q "$text" "$out/$name-stderr.txt" || { echo "$name: no \"$text\""; cat "$out/$name-stderr.txt"; exit 1; }
  cmp -s "$dir/SESSION.FLP" "$out/$name-before.flp" || { echo "$name: the session file changed"; exit 1; }
}
if [ "$part" = refusals ]; then
unset PLATFORM_NET_LOBBY
bad nolobby TRUE "PLATFORM_NET_LOBBY is not set" 1
# (A stored "isNetworkOn" of FALSE no longer refuses: the start-up turns the
# network on whenever a connection is offered.)
bad nogame TRUE "found no game to join at 127.0.0.1:$port" 0 PLATFORM_NET_LOBBY=127.0.0.1:$port
# BACK in a lobby start's lobby (at 494,405) leaves the game and ends the
# program at once, exit 0, long before its frame limit.
dir=$(game back TRUE)
printf '%s\n' '16 mouse move 0 0' '20 mouse move 494 405' '22 mouse down left 494 405' \
  '24 mouse up left 494 405' >"$out/back-input.txt"
status=0
(cd "$dir" && PLATFORM_NET_LOBBY=127.0.0.1:$port PLATFORM_TRACE="$out/back-trace.txt" PLATFORM_FRAME_LIMIT=400 \
  PLATFORM_INPUT_SCRIPT="$out/back-input.txt" "$QM_BIN/zfk" WINDOW /M 1 3 0 12 10 0 \
  >"$out/back-stdout.txt" 2>"$out/back-stderr.txt") || status=$?
[ "$status" = 0 ] || { echo "back: exit $status"; cat "$out/back-stderr.txt"; exit 1; }
grep -q "^0 menu screen lobby stack lobby$" "$out/back-trace.txt" || { echo "back: no lobby"; exit 1; }
grep -q "^2[4-9] net leave$" "$out/back-trace.txt" ||
  { echo "back: BACK did not leave the game: $(grep " net leave" "$out/back-trace.txt")"; exit 1; }
end=$(awk 'END { print $1 }' "$out/back-trace.txt")
[ "$end" -lt 60 ] || { echo "back: the program ran on to frame $end"; exit 1; }
echo ok
exit 0
fi
export PLATFORM_NET_LOBBY=127.0.0.1:$port

# ---- a rogue in a hosted game: garbled lobby messages while the host waits
# in its lobby (the protocol refuses them before they reach the player table
# the lobby shows), bad messages once it flies
if [ "$part" = rogue ]; then
host=$(game host TRUE)
(lobby "$host" "$out/host-trace.txt" 1100 250 1) &
hostpid=$!
hosting "$out/host-trace.txt"
"$QM_BIN/zfknet" "127.0.0.1:$port" 7 >"$out/rogue.txt" 2>"$out/rogue-stderr.txt" || {
  echo "the rogue failed"; cat "$out/rogue-stderr.txt"; kill $hostpid 2>/dev/null; exit 1; }
status=0
wait $hostpid || status=$?
[ "$status" = 0 ] || { echo "host exited with $status"; cat "$out/host-stderr.txt"; exit 1; }
h="$out/host-trace.txt"
went "$h" 0
[ "$(wc -l <"$out/rogue.txt")" = 10 ] || { echo "the rogue sent $(wc -l <"$out/rogue.txt") messages"; exit 1; }
n=$(grep -c " net refused " "$h" || true)
[ "$n" = 10 ] || { echo "$n refusals for 10 bad messages:"; grep " net refused " "$h"; exit 1; }
for why in "a player state 9 from" "a colour 12 from" "of kind 6 shorter than its kind (13 bytes)" \
  "shorter than a header" "oversized message" "unknown kind 42" "player table from" \
  "reject from" "garbled position" "unknown kind"; do
  grep -q " net refused .*$why" "$h" || { echo "no refusal of: $why"; exit 1; }
done
# The lobby's three came while the host was in its lobby or handshake, before
# it flew; none of them reached the table (no state 9, no colour 12), and
# the lobby ran on: the rogue's row stayed, GO led to the flight.
flight=$(awk '$2 == "menu" && $3 == "flight" { print $1; exit }' "$h")
for why in "a player state 9" "a colour 12" "of kind 6 shorter"; do
  t=$(awk -v w="$why" '$2 == "net" && $3 == "refused" && index($0, w) { print $1; exit }' "$h")
  [ "$t" -lt "$flight" ] || { echo "the refusal of \"$why\" at $t came after the flight at $flight"; exit 1; }
done
! grep -E -q " net state 9 slot | net player .* number 12$" "$h" ||
  { echo "a garbled lobby message reached the table"; exit 1; }
two=$(awk '$2 == "menu" && $3 == "lobby" && $4 == "rows" && $5 == 2 { print $1; exit }' "$h")
[ -n "$two" ] || { echo "the host's lobby never listed the rogue"; exit 1; }
awk -v a="$two" -v b="$flight" '$2 == "menu" && $3 == "lobby" && $4 == "rows" && $5 != 2 && $1 > a && $1 < b' "$h" |
  grep -q . && { echo "the host's lobby lost the rogue's row"; exit 1; }
# The host flew on after the last of them.
last=$(awk '$2 == "net" && $3 == "refused" { t = $1 } END { print t }' "$h")
after=$(awk -v t="$last" '$2 == "craft" && $1 > t + 100' "$h" | wc -l)
[ "$after" -gt 0 ] || { echo "the host stopped flying after the refusals"; exit 1; }
echo ok
exit 0
fi

# ---- the host's machine vanishes: the client, cut off, has lost its session
if [ "$part" = lost ]; then
host=$(game host TRUE)
client=$(game client TRUE)
(lobby "$host" "$out/host-trace.txt" 3000 300 1) &
hostpid=$!
hosting "$out/host-trace.txt"
(lobby "$client" "$out/client-trace.txt" 3000 100 0) &
clientpid=$!
for i in $(seq 1200); do
  grep -q " replica+ " "$out/client-trace.txt" 2>/dev/null && break
  sleep 0.1
done
grep -q " replica+ " "$out/client-trace.txt" || { echo "the client never saw the host's aircraft"; kill $hostpid $clientpid; exit 1; }
kill -KILL $hostpid
wait $hostpid 2>/dev/null || true
status=0
wait $clientpid || status=$?
[ "$status" = 1 ] || { echo "client exited with $status, not 1"; cat "$out/client-stderr.txt"; exit 1; }
grep -q "NETWORK - SESSION LOST" "$out/client-stderr.txt" ||
  { echo "the client did not say the session was lost:"; cat "$out/client-stderr.txt"; exit 1; }
grep -q " net session lost$" "$out/client-trace.txt" || { echo "no session-lost trace line"; exit 1; }
echo ok
exit 0
fi

# ---- the host leaves, the client takes the game over, a third machine
# joins later at the lobby's address and finds the new host
if [ "$part" = migrate ]; then
first=$(game first TRUE)
second=$(game second TRUE)
third=$(game third TRUE)
(lobby "$first" "$out/first-trace.txt" 800 300 1) &
firstpid=$!
hosting "$out/first-trace.txt"
(lobby "$second" "$out/second-trace.txt" 2100 100 0) &
secondpid=$!
status=0
wait $firstpid || status=$?
[ "$status" = 0 ] || { echo "the first host exited with $status"; kill $secondpid; exit 1; }
for i in $(seq 300); do
  grep -q " net answering at the game's address" "$out/second-trace.txt" && break
  sleep 0.1
done
grep -q " net new host .* (this machine)" "$out/second-trace.txt" ||
  { echo "the second machine did not take the game over"; kill $secondpid; exit 1; }
grep -q " net answering at the game's address" "$out/second-trace.txt" ||
  { echo "the new host does not answer at the game's address"; kill $secondpid; exit 1; }
(lobby "$third" "$out/third-trace.txt" 500 100 0) || {
  echo "the third machine exited with $?"; cat "$out/third-stderr.txt"; kill $secondpid; exit 1; }
status=0
wait $secondpid || status=$?
[ "$status" = 0 ] || { echo "the new host exited with $status"; cat "$out/second-stderr.txt"; exit 1; }
went "$out/first-trace.txt" 0
went "$out/second-trace.txt" 1
went "$out/third-trace.txt" "[0-9]*"
grep -q " replica+ .* X35 " "$out/third-trace.txt" || { echo "the third machine has no replica of the new host"; exit 1; }
n=$(grep -c " replica+ .* X35 " "$out/second-trace.txt" || true)
[ "$n" = 2 ] || { echo "the new host made $n replicas, not 2 (the first host's, the third's)"; exit 1; }
echo ok
exit 0
fi

# ---- one game of two
host=$(game host TRUE)
client=$(game client TRUE)
(lobby "$host" "$out/host-trace.txt" 1700 300 1) &
hostpid=$!
hosting "$out/host-trace.txt"
# The client holds Ctrl+Space (the cannon) for a second once it flies.
(lobby "$client" "$out/client-trace.txt" 1000 100 0 '720 key down 1d' '721 key down 39' '750 key up 39' \
  '751 key up 1d') || {
  echo "client exited with $?"; cat "$out/client-stderr.txt"; kill $hostpid 2>/dev/null; exit 1; }
status=0
wait $hostpid || status=$?
[ "$status" = 0 ] || { echo "host exited with $status"; cat "$out/host-stderr.txt"; exit 1; }

h="$out/host-trace.txt" c="$out/client-trace.txt"
went "$h" 0
went "$c" 1
# The host's handshake gave the client 300 frames before it started.
grep -q " menu loadwait Server is ready to load$" "$h" || { echo "the host's handshake never was ready"; exit 1; }
# One replica each, of the other's "X35" (a new pilot's aircraft).
check_replica() {  # check_replica <trace> <owner's trace> <owner slot>
  local n id
  n=$(grep -c " replica+ .* X35 owner $3$" "$1" || true)
  [ "$n" = 1 ] || { echo "$1: $n replicas of the other's X35"; exit 1; }
  id=$(awk '$2 == "replica+" { print $3 }' "$1")
  # Each update's position is where the owner's aircraft was at the stamped
  # tick (the owner's craft line), within a tick's travel; the aircraft moves.
  awk -v id="$id" '
    FNR == NR && $2 == "craft" && $3 == id { x[$1] = $5; y[$1] = $6; z[$1] = $7; next }
    FNR != NR && $2 == "update" && $3 == id {
      s = $5; n++
      if (!(s in x)) { print "no craft line at tick " s; bad = 1; exit }
      if ((x[s] - $11)^2 + (y[s] - $12)^2 + (z[s] - $13)^2 > 1000^2) {
        print "update at " $11, $12, $13 " but the craft at " x[s], y[s], z[s] " (tick " s ")"; bad = 1; exit }
      if (n == 1) { x0 = $11; y0 = $12 }
      d = ($11 - x0)^2 + ($12 - y0)^2; if (d > far) far = d
    }
    END {
      if (bad) exit 1
      if (n < 100) { print "only " n " updates"; exit 1 }
      if (far < 30000^2) { print "the replica moved only " sqrt(far) " units"; exit 1 }
    }' "$2" "$1" || { echo "$1: replica $id does not follow its owner"; exit 1; }
  echo "$id"
}
cid=$(check_replica "$h" "$c" 1)
check_replica "$c" "$h" 0 >/dev/null
# The client's bursts reach the host: its replica fires rounds of the cannon
# (type 1); its engine sound plays from the replica.
fired=$(awk -v id="$cid" '$2 == "gun" && $3 == id && $4 == "fired"' "$c" | wc -l)
shown=$(awk -v id="$cid" '$2 == "gun" && $3 == id && $4 == "replica" && $6 == "type" && $7 == 1' "$h" | wc -l)
[ "$fired" -ge 3 ] || { echo "the client fired $fired bursts"; exit 1; }
[ "$shown" -ge $((fired / 2)) ] && [ "$shown" -le "$fired" ] ||
  { echo "the host's replica showed $shown of the client's $fired bursts"; exit 1; }
grep -q " sfx start 3 parent $cid$" "$h" || { echo "the replica has no engine sound"; exit 1; }
# The client's close: the host's table drops it and its replica ends within
# 150 ticks of its last update (the time-out of a silent replica).
grep -q " net player [0-9]* slot 1 gone$" "$h" || { echo "the host kept the client in its table"; exit 1; }
last=$(awk -v id="$cid" '$2 == "update" && $3 == id { t = $1 } END { print t }' "$h")
end=$(awk -v id="$cid" '$2 == "replica-" && $3 == id { print $1 }' "$h")
[ -n "$end" ] && [ $((end - last)) -le 152 ] || { echo "the replica ended at ${end:-never}, last update $last"; exit 1; }
echo ok
