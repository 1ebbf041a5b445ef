#!/usr/bin/env bash
# zfk's aircraft on the demo data. A test flight (Return): the player's X32
# stands at the runway's start point, its centre 150 cm above the ground, gear
# down, engine off, radar off, full fuel; the keys move the throttle lever
# ("0", Grave, Control+Grave, "-" held), the flaps (F), the airbrake (B held),
# the roll trim (both Controls and Right), the wheel brake (G on the ground)
# and dump the fuel (both Controls and J) until the tanks are empty; the engine
# is heard at the afterburner's pitch. The enemy patrol 30 km away sleeps and
# moves along its route in 61-tick steps until its route brings it within
# 10 km, where it wakes at least 500 m above the ground. A quick start (Q):
# the network player's X32 starts 750 m from the refuel point, level, flying
# outward at 462.96 a tick, and the first opponent comes at game tick 160 on
# its "QUICKSTART" route. A pilot's plane type outside 0..16, an object file
# without "PLAYER" and a plane type with attach type 19 end the program with a
# message naming the file, and the session file stays as it was.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

fresh() {  # a game directory with the demo data
  local dir="$out/$1"
  mkdir -p "$dir"
  for f in SESSION.FLP MISC/PHRASE.FLP MISC/PTYPE.FLP MISC/OBJECT.FLP MISC/HAND.RAW \
      TEXT/ENGLISH/PLIB.FLP SAMPLES/SFX.DSC SAMPLES/SFX00.WAV SAMPLES/SFX03.WAV \
      S3/SCENE.TRE S3/SCENE.LAY S3/SCENE.MAT S3/SCENE.HPS S3/SCENE.HMP S3/SCENE.SD \
      S3/SCENE.SOL S3/SCENE.ICO S3/CLUSTER.DSC S3/LOOP.WPT S3/tobjects.txt S3/FIELD.WPT S3/FAR.WPT S3/SOUTH.WPT \
      S3/SCENE.128 S3/PALETTE.128 FIXED/PALETTE.128 \
      S3/SCENE.7 S3/TEXTURE.7 S3/TEXTURE.PBM FIXED/TEXTURE.7 FIXED/TEXTURE.PBM S3/MFDMAP.RAW MISC/DAMX32.RAW MISC/DAMX35.RAW \
      MISC/FONT18X2.RAW MISC/FONT12X1.RAW MISC/FONT8X9.RAW MISC/FONT6X8.RAW MISC/trail00.trl MISC/trail01.trl MISC/trail02.trl MISC/trail03.trl MISC/trail04.trl MISC/trail05.trl MISC/trail06.trl S3/FIREBALL.RAW MISC/GLOWINT.RAW MISC/CREDITS.FLP; do
    [ -f "$QM_DEMO/$f" ] || fail "demo data missing: $QM_DEMO/$f"
    mkdir -p "$dir/$(dirname "$f")" && cp "$QM_DEMO/$f" "$dir/$f"
  done
  zfk_menu_files "$dir"
  cp "$QM_DEMO"/SAMPLES/*.WAV "$dir/SAMPLES/"
  cp -r "$QM_DEMO/PBT" "$QM_DEMO/PBO" "$QM_DEMO/CB" "$dir/"
  echo "$dir"
}

run() {  # <game dir> <input script> <frames> [VAR=value...]; exit code on stdout
  local dir="$1" script="$2" frames="$3" status=0
  shift 3
  (cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
    PLATFORM_INPUT_SCRIPT="$script" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT="$frames" \
    "$@" "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") || status=$?
  echo "$status"
}

field() {  # field <trace> <name>: the value after <name> in every craft line
  awk -v k="$2" '$2 == "craft" { for (i = 3; i < NF; ++i) if ($i == k) { print $(i + 1); break } }' "$1"
}
changes() {  # the values of a column, each run of equal values once
  uniq | tr '\n' ' '
}

# 1. The test flight.
cat >"$out/flight.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
50 key down 29
51 key up 29
70 key down 1d
70 key down 29
71 key up 29
71 key up 1d
130 key down 0c
240 key up 0c
260 key down 21
265 key up 21
280 key down 30
290 key up 30
300 key down 1d
300 key down 1d ext
300 key down 4d ext
310 key up 4d ext
310 key up 1d ext
310 key up 1d
320 key down 22
321 key up 22
340 key down 1d
340 key down 1d ext
340 key down 24
341 key up 24
341 key up 1d ext
341 key up 1d
400 key down 1d
400 key down 1d ext
400 key down 4b ext
410 key up 4b ext
410 key up 1d ext
410 key up 1d
SCRIPT
dir=$(fresh flight)
status=$(run "$dir" "$out/flight.txt" 2700 PLATFORM_SOUND_CAPTURE="$dir/capture.wav" \
  PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES=120)
[ "$status" = 0 ] || fail "the test flight exited with $status: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
first=$(awk '$2 == "craft" {print; exit}' "$t")
[ -n "$first" ] || fail "no craft line: $(head -50 "$t")"
# After its first tick the X32 has only settled on its wheels.
echo "$first" | awk '{ for (i = 3; i < NF; ++i) if ($i == "height") h = $(i + 1)
    if ($5 < -3200005 || $5 > -3199995 || $6 < -5 || $6 > 5 || h < 140 || h > 160) exit 1 }' ||
  fail "the X32 does not start at the runway's start point, 150 cm up: $first"
for want in " gear 1 legs 1.000,1.000,1.000 " \
    " lever 0.000 throttle 0.000 " " fuel 6000.000 " " controller 1 radar 0"; do
  case "$first" in *"$want"*) ;; *) fail "first craft line lacks '$want': $first" ;; esac
done
# The terrain under the start point: z plus the height above it.
ground=$(awk '$2 == "craft" { for (i = 3; i < NF; ++i) if ($i == "height") print $7 + $(i + 1); exit }' "$t")
# The lever: 1 ("0"), 0.6 (Grave); Control+Grave is the radio command menu's
# in the test flight (a scenario game) and leaves the lever; then "-" held:
# 0.01 a tick to 1, then the X32's full afterburner, 1.5.
levers=$(field "$t" lever | changes)
want="0.000 1.000 0.600 0.610 0.620 "
[ "${levers#"$want"}" != "$levers" ] || fail "lever: $levers"
# With the tanks dry the lever falls to 0.
case "$levers" in *" 0.980 0.990 1.000 1.500 0.000 ") ;; *) fail "lever to afterburner: $levers" ;; esac
[ "$(field "$t" lever | awk '$1 == "1.010"' | wc -l)" = 0 ] || fail "the lever stopped between 1 and 1.5"
# F held five frames toggles the flaps once; B gives the airbrake while held.
[ "$(field "$t" flap | cut -d/ -f1 | changes)" = "0 1 " ] || fail "flaps: $(field "$t" flap | changes)"
[ "$(field "$t" airbrake | cut -d/ -f1 | changes)" = "0 1 0 " ] || fail "airbrake: $(field "$t" airbrake | changes)"
held=$(field "$t" airbrake | grep -c "^1/")
[ "$held" -ge 9 ] && [ "$held" -le 11 ] || fail "airbrake held $held ticks"
# Both Controls and Right: the roll trim 0.05 a tick; Left takes it back (at
# full afterburner on the wheels a trimmed roll would lean the X32 onto its
# right wheel until a wing tip touched the ground).
trims=$(field "$t" trim | cut -d, -f1 | changes)
case "$trims" in "0.00 0.05 0.10 "*" 0.45 0.50 0.45 "*" 0.05 0.00 ") ;; *) fail "roll trim: $trims" ;; esac
# G on the ground with the gear down sets the wheel brake.
[ "$(field "$t" brake | changes)" = "0 1 " ] || fail "wheel brake: $(field "$t" brake | changes)"
[ "$(field "$t" gear | changes)" = "1 " ] || fail "the gear moved on the ground"
# Both Controls and J: the dump runs at 3.919111 a tick on top of the engine
# until the tanks are empty, then stops.
grep -q " flow 4.002444 " "$t" || fail "no dump at 3.919111 + the afterburner's 0.083333"
last=$(awk '$2 == "craft" {l = $0} END {print l}' "$t")
case "$last" in *" fuel 0.000 flow 0.000000 "*) ;; *) fail "the tanks did not run dry: $last" ;; esac
empty=$(awk '$2 == "craft" && / fuel 0.000 / {print $1; exit}' "$t")
dump=$(awk '$2 == "craft" && / flow 4.002444 / {print $1; exit}' "$t")
ticks=$((empty - dump))
[ "$ticks" -ge 1490 ] && [ "$ticks" -le 1510 ] || fail "the dump took $ticks ticks"
# The engine sound at full afterburner (272/256 of the 440 Hz sample) from
# second 15 to 45, well above its tone at full dry power.
ab=$("$QM_BIN/zfksound" tone "$dir/capture.wav" 467.5 15 45 | awk '{print $2}')
dry=$("$QM_BIN/zfksound" tone "$dir/capture.wav" 385 15 45 | awk '{print $2}')
[ "$ab" -gt 1000 ] && [ "$ab" -gt $((dry * 4)) ] || fail "engine: $ab at 467.5 Hz, $dry at 385 Hz"
grep -q " sfx start 3 parent " "$t" || fail "the engine sound was not started"
# The patrol sleeps, moves in steps of 61 ticks at 850 km/h, and wakes within 10 km.
awk '$2 == "obj" && $3 == "PATROL"' "$t" >"$dir/patrol.txt"
head -1 "$dir/patrol.txt" | grep -q " at -200000 0 -170000 priority 0 state dormant route LOOP " ||
  fail "the patrol does not start asleep 30 km out: $(head -1 "$dir/patrol.txt")"
awk '/dormant/ { if (seen && $6 != x) { d = x - $6; s = d / 48009.259; moves++
      if (s < 0.99 || (s - int(s + 0.5)) ^ 2 > 0.0001) bad = bad " " d } x = $6; seen = 1 }
  END { if (bad || moves < 20) { print "steps:" bad " moves " moves; exit 1 } }' "$dir/patrol.txt" ||
  fail "patrol steps"
woke=$(grep -m1 " state active " "$dir/patrol.txt") || fail "the patrol never woke"
x=$(echo "$woke" | awk '{print $6}')
z=$(echo "$woke" | awk '{print $8}')
# Within 10 km (and one step) of the player, who rolls along the runway.
tick=$(echo "$woke" | awk '{print $1}')
px=$(awk -v k="$tick" '$2 == "craft" && $1 <= k { x = $5 } END { print int(x) }' "$t")
d=$((x - px))
[ "$d" -le $((1000000 + 48010)) ] && [ "$d" -ge 800000 ] || fail "woke $d from the player: $woke"
[ "$(awk -v z="$z" -v g="$ground" 'BEGIN {print (z <= g - 50000)}')" = 1 ] ||
  fail "woke less than 500 m above the ground ($ground): $woke"
[ -f "$dir/frames/frame00120.bmp" ] || fail "no frame dumped"

# 2. A quick start.
zfk_quick_start_keys >"$out/quick.txt"
dir=$(fresh quick) && zfk_all_scenarios "$dir"
[ "$(run "$dir" "$out/quick.txt" 200)" = 0 ] || fail "the quick start failed: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
start=$(awk '$2 == "play" && $3 == "start" {print $1; exit}' "$t")
mp=$(grep -m1 " task+ MULTIPLAYER " "$t") || fail "no network player"
craft=$(awk '$2 == "craft" {print; exit}' "$t")
echo "$craft" | awk '{
    dx = $5 + 3100000; dy = $6 - 20000; d = sqrt(dx * dx + dy * dy)
    v = sqrt($9 * $9 + $10 * $10 + $11 * $11)
    out = (dx * $9 + dy * $10) / (d * v)
    # The line follows its first tick of flight: one step outward, a little gravity.
    if (d < 74999 || d > 75470 || $7 < -150010 || $7 > -149990 || $11 < -2 || $11 > 2 ||
        v < 462 || v > 465 || out < 0.999) exit 1
  }' || fail "network player not 750 m out, level, outward at 462.96: $craft"
opp=$(grep -m1 " task+ A50A " "$t") || fail "no opponent"
[ "$(echo "$opp" | awk '{print $1}')" = $((start + 160)) ] || fail "the opponent came at $opp (start $start)"
echo "$opp" | grep -q " side 6 .* state active route QUICKSTART " || fail "opponent: $opp"
# Placed from where the player is then, 2 to 5 km off (a tick's flight of slack).
now=$(awk -v n="$(echo "$opp" | awk '{print $1}')" '$2 == "craft" && $1 == n {print; exit}' "$t")
echo "$opp $now" | awk '{ dx = $10 - $22; dy = $11 - $23; dz = $12 - $24
    if (sqrt(dx * dx + dy * dy + dz * dz) > 501000 || $12 > -54000) exit 1 }' ||
  fail "the opponent is not within 5 km and 500 m up: $opp"

# 3. Bad files: a message naming the file, exit 1, the session kept.
printf '9 key down 1c\n10 key up 1c\n' >"$out/start.txt"
bad() {  # bad <name> <what the message says>: runs the directory out/<name>
  local dir="$out/$1" status
  cp "$dir/SESSION.FLP" "$dir/session.before"
  status=$(run "$dir" "$out/start.txt" 100)
  [ "$status" = 1 ] || fail "$1: exit $status"
  grep -qF "$2" "$dir/stderr.txt" || fail "$1: no '$2' in: $(cat "$dir/stderr.txt")"
  cmp -s "$dir/SESSION.FLP" "$dir/session.before" || fail "$1: SESSION.FLP changed"
}
for plane in 17 -1; do
  dir=$(fresh "plane$plane")
  cp "$dir/SESSION.FLP" "$dir/session.txt"
  "$QM_BIN/flip" flip "$dir/session.txt" >/dev/null
  printf 'DefinePlayer(0, "A", "B", %s, 100);\r\n' "$plane" >>"$dir/session.txt"
  "$QM_BIN/flip" flip "$dir/session.txt" >/dev/null
  cp "$dir/session.txt" "$dir/SESSION.FLP"
  bad "plane$plane" "illegal plane type $plane, 0 to 16 (SESSION.FLP)"
done
dir=$(fresh noplayer)
"$QM_BIN/zfkdemo" objects-text "$dir/MISC/OBJECT.FLP" "$dir/object.txt"
# The player's definition under another name: the list makes it, and its
# Create finds no "PLAYER" to give the aircraft's model.
sed 's/^DefineTaskDef("PLAYER"/DefineTaskDef("PILOT"/' "$dir/object.txt" >"$dir/object2.txt"
"$QM_BIN/zfkdemo" objects "$dir/object2.txt" "$dir/MISC/OBJECT.FLP" >/dev/null
sed -i 's/^"PLAYER",/"PILOT",/' "$dir/S3/SCENE.SOL"
grep -q '^"PILOT",' "$dir/S3/SCENE.SOL" || fail "no PILOT in the list"
bad noplayer "Unable to change taskdef's model and shadow: \"MISC\\OBJECT.FLP\" defines no task \"PLAYER\""
dir=$(fresh attach)
cp "$dir/MISC/PTYPE.FLP" "$dir/ptype.txt"
"$QM_BIN/flip" flip "$dir/ptype.txt" >/dev/null
# The X32's attachments (its three navigation lights) with an illegal one first.
sed -i '0,/^  3, *\/\/ attachments.*/s//  4, 0, 0, 0, "WHEEL", 19,/' "$dir/ptype.txt"
grep -q '"WHEEL", 19,' "$dir/ptype.txt" || fail "no attachment put into the plane types"
"$QM_BIN/flip" flip "$dir/ptype.txt" >/dev/null
cp "$dir/ptype.txt" "$dir/MISC/PTYPE.FLP"
bad attach 'PlaneType "X32": illegal attach type 19 (MISC\PTYPE.FLP)'
echo ok
