#!/usr/bin/env bash
# zfk's flights on the demo data: Return in the front end starts the test
# flight of scenario 3 (its object list made under the world root, a random
# start clock, music track 2), both Control keys and S grab the picture at
# three sizes while the flight goes on (the 3D view draws at the screen's
# size, the grab's pictures at theirs), the in-game menu's Quit (Escape, Down,
# Return) ends it and Return starts the
# next (track 3); two runs trace the same flights. Q starts a quick start of
# which only the start points and the network player are made. A damaged
# route, an unknown task type and a missing object list end the program with
# a message naming the file.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"

fresh() {  # a game directory with the demo data
  local dir="$out/$1"
  mkdir -p "$dir"
  for f in SESSION.FLP MISC/PHRASE.FLP MISC/PTYPE.FLP MISC/OBJECT.FLP TEXT/ENGLISH/PLIB.FLP \
      S3/SCENE.TRE S3/SCENE.LAY S3/SCENE.MAT S3/SCENE.HPS S3/SCENE.HMP S3/SCENE.SD \
      S3/SCENE.SOL S3/SCENE.ICO S3/CLUSTER.DSC S3/LOOP.WPT S3/tobjects.txt S3/FIELD.WPT S3/FAR.WPT S3/SOUTH.WPT \
      S3/SCENE.128 S3/PALETTE.128 FIXED/PALETTE.128 \
      S3/SCENE.7 S3/TEXTURE.7 S3/TEXTURE.PBM FIXED/TEXTURE.7 FIXED/TEXTURE.PBM S3/MFDMAP.RAW MISC/DAMX32.RAW MISC/DAMX35.RAW \
      MISC/FONT18X2.RAW MISC/FONT12X1.RAW MISC/FONT8X9.RAW MISC/FONT6X8.RAW MISC/trail00.trl MISC/trail01.trl MISC/trail02.trl MISC/trail03.trl MISC/trail04.trl MISC/trail05.trl MISC/trail06.trl S3/FIREBALL.RAW MISC/GLOWINT.RAW MISC/CREDITS.FLP; do
    [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
    mkdir -p "$dir/$(dirname "$f")" && cp "$QM_DEMO/$f" "$dir/$f"
  done
  zfk_menu_files "$dir"
  cp -r "$QM_DEMO/PBT" "$QM_DEMO/PBO" "$QM_DEMO/CB" "$dir/"
  echo "$dir"
}

run() {  # <game dir> <input script> <frames>; the trace goes to <dir>/trace.txt
  local dir="$1" status=0
  (cd "$dir" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$2" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT="$3" \
    PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES=5,200 \
    "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") || status=$?
  echo "$status"
}

fail() { echo "$*"; exit 1; }
unset ZFK_DISC

# 1. Two test flights, the first with a screen grab; twice.
cat >"$out/flights.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
60 key down 1d
60 key down 1d ext
60 key down 1f
62 key up 1f
62 key up 1d
62 key up 1d ext
150 key down 01
151 key up 01
153 key down 50 ext
154 key up 50 ext
156 key down 1c
157 key up 1c
169 key down 1c
170 key up 1c
SCRIPT
for n in 1 2; do
  dir=$(fresh "flights$n")
  [ "$(run "$dir" "$out/flights.txt" 260)" = 0 ] || fail "flight run $n failed: $(cat "$dir/stderr.txt")"
  t="$dir/trace.txt"
  [ "$(grep -c ' play start mode 1 scenario 3$' "$t")" = 2 ] || fail "run $n: not two test flights"
  # The list's objects in file order, unset sides made Normal (5).
  objects=$(awk '$2 == "task+" {print $3}' "$t" | sed -n 1,10p | tr '\n' ' ')
  [ "$objects" = "STARTPOINTR STARTPOINTMA PLAYER HANGAR TOWER DEPOT SAMSITE RADAR PATROL TRUCK " ] ||
    fail "run $n: objects made: $objects"
  grep -q ' task+ TRUCK .* side 5 cluster 4 ' "$t" || fail "run $n: the truck's unset side is not 5"
  # A start clock between day 0 08:00 and day 2 17:59.
  first=$(awk '$2 == "play" && $3 == "clock" {print $4; exit}' "$t")
  [ "$first" -ge 864000 ] && [ "$first" -le 5182200 ] || fail "run $n: start clock $first"
  [ "$(awk '$2 == "cd" && $3 == "queued" && $4 == "play-repeat" {print $6}' "$t" | tr '\n' ' ')" = "2 3 " ] ||
    fail "run $n: music tracks $(grep ' cd ' "$t")"
  # The grab: three sizes with the raw header, and the flight goes on at its mode.
  for size in L M H; do
    f="$dir/GRAB/SCR0000$size.raw"
    [ -f "$f" ] || fail "run $n: no $f"
    [ "$(head -c 6 "$f")" = mhwanh ] || fail "run $n: $f has no mhwanh header"
  done
  before=$(awk '$1 == 30 && $2 == "play" && $3 == "mode"' "$t")
  after=$(awk '$1 == 120 && $2 == "play" && $3 == "mode"' "$t")
  [ "${before#30 }" = "${after#120 }" ] || fail "run $n: mode '$before' became '$after'"
  c90=$(awk '$1 == 90 && $2 == "play" && $3 == "clock" {print $4}' "$t")
  c120=$(awk '$1 == 120 && $2 == "play" && $3 == "clock" {print $4}' "$t")
  [ "$c120" -gt "$c90" ] || fail "run $n: the clock stood still after the grab"
  # The 3D view draws every frame of the flight at the whole screen the play
  # lines report (the demo session's 320x200); only the grab draws its three
  # pictures at their own sizes, small, medium and large, one after another.
  views=$(grep -c ' view frame ' "$t")
  [ "$views" -ge 100 ] || fail "run $n: $views view frames"
  screen=$(awk '$2 == "play" && $3 == "mode" { print $6; exit }' "$t")
  [ "$screen" = 320x200 ] || fail "run $n: the flight's screen is $screen"
  w=${screen%x*} h=${screen#*x}
  window="0,0-$((w - 1)),$((h - 1))"
  grep ' view frame ' "$t" | grep -v " window $window " | awk '{ print $6 }' | uniq | tr '\n' ' ' \
    >"$out/grab$n.txt"
  [ "$(cat "$out/grab$n.txt")" = "0,0-319,239 0,0-639,479 0,0-1023,767 " ] ||
    fail "run $n: view windows other than the screen's: $(cat "$out/grab$n.txt")"
  grep -q " view frame [0-9]* window $window scale [0-9]*,[0-9]* camera [-0-9,]* ground [-0-9]* list [1-9]" "$t" ||
    fail "run $n: view line: $(grep -m1 ' view ' "$t")"
  grep -E ' (play|task[+-]|view) ' "$t" >"$out/play$n.txt"
done
diff "$out/play1.txt" "$out/play2.txt" >/dev/null || fail "two runs traced different flights"

# 2. A quick start: only the start points of the list, and the network player.
zfk_quick_start_keys >"$out/quick.txt"
dir=$(fresh quick) && zfk_all_scenarios "$dir"
[ "$(run "$dir" "$out/quick.txt" 120)" = 0 ] || fail "quick start failed: $(cat "$dir/stderr.txt")"
grep -q ' play start mode 3 scenario 3$' "$dir/trace.txt" || fail "no quick start traced"
made=$(awk '$2 == "task+" {print $3}' "$dir/trace.txt" | sed -n 1,3p | tr '\n' ' ')
[ "$made" = "STARTPOINTR STARTPOINTMA MULTIPLAYER " ] || fail "quick start made: $made"

# 3. Bad data: a message naming the file and the fault, exit code 1.
bad() {  # <name> <file> <content> <expected message>
  local dir status
  dir=$(fresh "$1")
  printf '%s' "$3" >"$dir/$2"
  [ "$2" != MISC/OBJECT.FLP ] || "$QM_BIN/flip" flip "$dir/$2" >/dev/null
  status=$(run "$dir" "$out/flights.txt" 60)
  [ "$status" = 1 ] || fail "$1: exit code $status"
  grep -qF "$4" "$dir/stderr.txt" || fail "$1: no '$4' in: $(cat "$dir/stderr.txt")"
}
bad wpt S3/LOOP.WPT "damaged" 'S3\LOOP.WPT'
bad palette S3/PALETTE.128 "$(head -c 383 /dev/zero | tr '\0' x)" 'S3\PALETTE.128'
bad objtype MISC/OBJECT.FLP 'DefineTaskDef("X", "TASKTYPE_UFO", "", "", 0, "");' 'MISC\OBJECT.FLP'
dir=$(fresh nolist)
rm "$dir/S3/SCENE.SOL"
[ "$(run "$dir" "$out/flights.txt" 60)" = 1 ] || fail "a missing list did not end the program"
grep -qF 'S3\SCENE.SOL' "$dir/stderr.txt" || fail "missing list: $(cat "$dir/stderr.txt")"
echo ok
