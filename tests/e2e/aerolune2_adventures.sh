#!/usr/bin/env bash
# aerolune2's adventures headless on the demo data: the Adventures screen with
# the region's adventures and their descriptions, an adventure flight with its
# nine forced options put back after it, the demo's scripted adventure with
# its announcement and counted verdicts, and damaged adventure files.
# One part per CTest test (screen, script, bad).
set -euo pipefail
part="${1:-all}"
want_part() { [ "$part" = all ] || [ "$part" = "$1" ]; }
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/radvntur.res" ] && [ -f "$QM_DEMO/regions/sanfran/adv/lake.adv" ] \
  || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
rm -rf logs
fail() { echo "FAIL: $*"; exit 1; }
run() {  # run <name> <script> <frame limit> <expected exit> <switches...>
  local name=$1 script=$2 limit=$3 want=$4
  shift 4
  printf '%b' "$script" > "$out/$name.keys"
  # Each run starts with no pilot log, so that Fly shows the pilot screen.
  rm -rf logs && touch arl2.cfg && sed -i '/^CurrentLog /d' arl2.cfg
  set +e
  env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_DUMP_DIR="$out/$name" \
    PLATFORM_FRAME_LIMIT=$limit PLATFORM_TRACE="$out/$name.trace" PLATFORM_SOUND_CAPTURE="$out/$name.wav" \
    "$QM_BIN/aerolune2" "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  ! grep -q 'Sanitizer' "$out/$name.err" || fail "$name: sanitizer report"
  [ "$(cat "$out/$name.rc")" = "$want" ] || fail "$name: exit $(cat "$out/$name.rc") (wanted $want)"
}
frame() { printf '%s/frame%05d.bmp' "$out/$1" "$2"; }
area() { convert "$(frame "$1" "$2")" -crop "$3" rgb:- | md5sum | cut -d' ' -f1; }
screens() { awk '$2 == "screen" { printf "%s ", $3 }' "$out/$1.trace"; }
adv() { awk '$2 == "adv" { $1 = ""; $2 = ""; sub(/^  /, ""); print }' "$out/$1.trace"; }
click() { printf '%d mouse move %d %d\\n%d mouse down left %d %d\\n%d mouse up left %d %d\\n' "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3"; }
key() { printf '%d key down %s\\n%d key up %s\\n' "$1" "$2" "$(($1 + 1))" "$2"; }
base=(+nomovie +skip_dx5_check +no_splash)
# Main menu Fly, the pilot screen's back (no log yet), the airport screen's Adventures.
fly=(305 240); pilotback=(490 18); adventures=(540 165)
prev=(50 445); next=(180 445); start=(340 445); back=(560 445)
to_screen="$(click 10 "${fly[@]}")$(click 20 "${pilotback[@]}")$(click 30 "${adventures[@]}")"

if want_part screen; then
# 1. The list: the region's three adventures (lake, tour and a copy made in
# the program's directory, TRIP.ADV), the first with its description; next
# and previous wrap; back returns to the airport screen.
cp regions/sanfran/adv/tour.adv TRIP.ADV
script="$to_screen$(click 40 "${next[@]}")$(click 50 "${next[@]}")$(click 60 "${next[@]}")$(click 70 "${prev[@]}")"
script+="$(click 80 "${back[@]}")"
run screen "$script" 95 0 "${base[@]}"
[ "$(screens screen)" = "MainMenu PilotInfo UIAirport Adventures UIAirport " ] || fail "screen: screens $(screens screen)"
adv screen | grep '^show' > "$out/screen.shows" || true
[ "$(awk '{ print $2, $3 }' "$out/screen.shows" | tr '\n' ' ')" = "0 lake.adv 1 tour.adv 2 TRIP.ADV 0 lake.adv 2 TRIP.ADV " ] \
  || fail "screen: $(cat "$out/screen.shows")"
grep -q '^show 0 lake.adv "Lake hop with a coach" 4$' "$out/screen.shows" || fail "screen: lake's description"
grep -q '^show 2 TRIP.ADV "TRIP.ADV" 0$' "$out/screen.shows" || fail "screen: TRIP.ADV has no description"
# The descriptions are drawn: the page differs between lake (frame 38) and tour (frame 45).
[ "$(area screen 38 440x100+90+20)" != "$(area screen 45 440x100+90+20)" ] || fail "screen: the description is not drawn"
rm -f TRIP.ADV

# 2. Start flies the adventure: the nine options forced at the selection
# (invulnerable 1 before it), 0 in the flight, 1 again after it.
sed -i '/^opt_invulnerable /d' arl2.cfg && echo 'opt_invulnerable 1' >> arl2.cfg
script="$to_screen$(click 40 "${next[@]}")$(click 50 "${start[@]}")$(key 160 01)"
run start "$script" 190 0 "${base[@]}"
[ "$(screens start)" = "MainMenu PilotInfo UIAirport Adventures FlightInfo " ] || fail "start: screens $(screens start)"
adv start | grep -v '^show' > "$out/start.adv"
grep -q '^select adv\\tour.adv 1 ' "$out/start.adv" || fail "start: $(cat "$out/start.adv")"
grep -q '^forced 0 0 1 1 1 1 1 1 0$' "$out/start.adv" || fail "start: not forced: $(cat "$out/start.adv")"
grep -q '^begin 0 0 1 1 1 1 1 1 0$' "$out/start.adv" || fail "start: the flight: $(cat "$out/start.adv")"
[ "$(grep '^end' "$out/start.adv" | cut -d' ' -f2)" = 1 ] || fail "start: not restored: $(cat "$out/start.adv")"
[ "$(grep '^select' "$out/start.adv" | cut -d' ' -f3-)" = "$(grep '^end' "$out/start.adv" | cut -d' ' -f2-)" ] \
  || fail "start: the options after the flight differ: $(cat "$out/start.adv")"
grep -q 'World enter' "$out/start.err" || fail "start: no flight"
grep -qx 'opt_invulnerable 1' arl2.cfg || fail "start: arl2.cfg keeps $(grep opt_invulnerable arl2.cfg)"

# 3. An adventure whose plan starts at DEMB (airport 1) flies from there.
sed -e 's/^leg 4 0 8192 8192 4 .*/leg 4 1 16192 11192 6 0 0 0 0 0 0/' -e '/^leg 4 1 16192 11192 6 4 /d' \
  "$QM_SRC_ADV/tour.src" > "$out/demb.src"
"$QM_BIN/advpack" adv "$out/demb.src" DEMB.ADV
script="$to_screen$(click 40 "${prev[@]}")$(click 50 "${start[@]}")$(key 160 01)"
run demb "$script" 190 0 "${base[@]}"
grep -q '^select adv\\DEMB.ADV ' <(adv demb) || fail "demb: $(adv demb)"
x=$(awk '$2 == "fm" { for (i = 3; i <= NF; ++i) if ($i ~ /^x=/) { sub(/^x=/, "", $i); print int($i); exit } }' "$out/demb.trace")
[ -n "$x" ] && [ "$x" -gt 14000 ] || fail "demb: the flight starts at x=$x, not at DEMB"
rm -f DEMB.ADV
fi

if want_part script; then
# 3. The scripted adventure (lake.adv with lake.res): the announcement plays
# once, at the first frame; the counted entry's chime three times, each
# after the last has ended.
# Alt+Shift+A at frame 300 shows the areas: DEMA's red around the aircraft,
# the others green.
altshifta='300 key down 38\n300 key down 2a\n301 key down 1e\n302 key up 1e\n302 key up 2a\n303 key up 38\n'
script="$to_screen$(click 40 "${start[@]}")$altshifta$(key 400 01)"
run script "$script" 430 0 "${base[@]}"
adv script > "$out/script.adv"
[ "$(grep -c '^announce 0 9601$' "$out/script.adv")" = 1 ] || fail "script: $(cat "$out/script.adv")"
[ "$(grep -c '^verdict 1 1 9602$' "$out/script.adv")" = 3 ] || fail "script: chimes: $(cat "$out/script.adv")"
first=$(awk '$2 == "adv" && $3 == "begin" { print $1; exit }' "$out/script.trace")
ann=$(awk '$2 == "adv" && $3 == "announce" { print $1; exit }' "$out/script.trace")
[ -n "$ann" ] && [ "$ann" -le "$((first + 2))" ] || fail "script: the announcement at $ann, the flight from $first"
# The chimes are apart by at least the sound's length (300 ms: 9 frames).
awk '$2 == "adv" && $3 == "verdict" && $4 == 1 { print $1 }' "$out/script.trace" > "$out/script.chimes"
awk 'NR > 1 && $1 - last < 9 { bad = 1 } { last = $1 } END { exit bad }' "$out/script.chimes" \
  || fail "script: the chimes overlap: $(tr '\n' ' ' < "$out/script.chimes")"
[ -s "$out/script.wav" ] || fail "script: no sound captured"
grep -q '^marker 4 red$' "$out/script.adv" && grep -q '^marker 2 green$' "$out/script.adv" \
  && grep -q '^marker 3 green$' "$out/script.adv" || fail "script: markers $(grep marker "$out/script.adv")"
[ "$(awk '$2 == "adv" && $3 == "marker" { print $1; exit }' "$out/script.trace")" -ge 250 ] || fail "script: markers before the key"
# The red outline (the palette's nearest to red) shows in the view once the markers are on.
red() { convert "$(frame script "$1")" -fx '(r > 0.8 && g < 0.5 && b < 0.2) ? 1 : 0' -format '%[fx:int(mean * w * h)]' info:; }
[ "$(red 290)" -lt "$(red 320)" ] || fail "script: no red outline ($(red 290) red pixels before, $(red 320) after)"
fi

if want_part bad; then
# 4. Damaged adventures: one cut inside its aircraft's state flies from its
# plan's airport with a message naming it; read-only "adv" directories load;
# a script of 21 entries ends the flight with the fatal text naming its file.
chmod -R a-w regions/sanfran/adv
{ cat regions/sanfran/adv/tour.adv; printf '\x20\x00\x00\x00\x01\x02'; } > CUT.ADV
# The list: lake, tour, then the program directory's CUT.ADV (previous wraps to it).
script="$to_screen$(click 40 "${prev[@]}")$(click 50 "${start[@]}")$(key 160 01)"
run cut "$script" 190 0 "${base[@]}"
grep -q "CUT.ADV: the aircraft's state is damaged: the flight starts at the plan's airport" "$out/cut.err" \
  || fail "cut: $(grep -i adv "$out/cut.err")"
grep -q '^select adv\\CUT.ADV ' <(adv cut) || fail "cut: $(adv cut)"
grep -q 'World enter' "$out/cut.err" || fail "cut: no flight"
rm -f CUT.ADV
chmod -R u+w regions/sanfran/adv
{ echo "count 21"; for i in $(seq 21); do printf 'entry 2\narea none\ngoal atonce 9602 0\n'; done; } > "$out/many.scr"
"$QM_BIN/advpack" script "$out/many.scr" "$out/many1901.bin"
printf 'item 1901 many1901.bin\n' > "$out/many.txt"
"$QM_BIN/respack" build "$out/many.txt" regions/sanfran/engpile/many.res
cp regions/sanfran/adv/lake.adv regions/sanfran/adv/many.adv
script="$to_screen$(click 40 "${next[@]}")$(click 50 "${start[@]}")"
run many "$script" 160 1 "${base[@]}"
grep -q 'RegisterAdvSoundScript failed! (many.res)' "$out/many.err" || fail "many: $(tail -3 "$out/many.err")"
grep -q 'many.res: the sound script is malformed: 21 entries' "$out/many.err" || fail "many: $(tail -3 "$out/many.err")"
fi
