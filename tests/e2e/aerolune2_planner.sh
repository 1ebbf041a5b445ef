#!/usr/bin/env bash
# aerolune2's flight planner headless on the demo data: the region map from the
# airport screen with the airports and the start, a route of a map point and
# DEMB made the destination, the plan named and saved, cleared and loaded
# back; the in-flight map with the aircraft and its track, where clicks change
# nothing; quick flight's start selector. One part per CTest test (plan,
# panels, inflight, select).
set -euo pipefail
part="${1:-all}"
want_part() { [ "$part" = all ] || [ "$part" = "$1" ]; }
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/rfltplan.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
run() {  # run <name> <script> <frame limit> <switches...>
  local name=$1 script=$2 limit=$3
  shift 3
  printf '%b' "$script" > "$out/$name.keys"
  rm -rf logs && touch arl2.cfg && sed -i '/^CurrentLog /d' arl2.cfg
  set +e
  env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES="${dump:-all}" \
    PLATFORM_FRAME_LIMIT=$limit PLATFORM_TRACE="$out/$name.trace" \
    "$QM_BIN/aerolune2" "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  ! grep -q 'Sanitizer' "$out/$name.err" || fail "$name: sanitizer report"
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc")"
}
frame() { printf '%s/frame%05d.bmp' "$out/$1" "$2"; }
pixel() { convert "$(frame "$1" "$2")" -crop "1x1+$3+$4" -depth 8 rgb:- | od -An -tu1 | awk '{ print $1 "," $2 "," $3 }'; }
# near <rgb> <r,g,b>: each channel within 8 (the screen's 16-bit pixels round).
near() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, ","); split(b, y, ","); for (i = 1; i <= 3; ++i) { d = x[i] - y[i]; if (d > 8 || d < -8) exit 1 } }'; }
# white <name> <frame> <x> <y>: a white pixel within one pixel of (x, y).
white() { convert "$(frame "$1" "$2")" -crop "3x3+$(($3 - 1))+$(($4 - 1))" -depth 8 rgb:- | od -An -v -tu1 -w3 \
  | awk '$1 > 240 && $2 > 240 && $3 > 240 { found = 1 } END { exit !found }'; }
screens() { awk '$2 == "screen" { printf "%s ", $3 }' "$out/$1.trace"; }
planner() { awk '$2 == "planner" { $1 = ""; $2 = ""; sub(/^  /, ""); print }' "$out/$1.trace"; }
click() { printf '%d mouse move %d %d\\n%d mouse down left %d %d\\n%d mouse up left %d %d\\n' "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3"; }
key() { printf '%d key down %s\\n%d key up %s\\n' "$1" "$2" "$(($1 + 1))" "$2"; }
alt() { printf '%d key down 38\\n%d key down %s\\n%d key up %s\\n%d key up 38\\n' "$1" "$1" "$2" "$(($1 + 1))" "$2" "$(($1 + 1))"; }
base=(+nomovie +skip_dx5_check +no_splash)
# Main menu Fly, the pilot screen's back (no log yet), the airport screen's Flight planner.
to_planner="$(click 10 305 240)$(click 20 490 18)$(click 30 60 285)"
demb=(400 210); destination_row=(520 265); first_plan=(320 111)

if want_part plan; then
rm -rf plans
# 1. The map: both airports' symbols (white), the start (green) on DEMA; a map
# click adds a point and a yellow line; DEMB's row 2 makes it the destination
# (red). Alt+S with no plans names the plan at once: "Bay tour", Enter.
script="$to_planner$(click 50 200 300)$(click 60 "${demb[@]}")$(click 75 "${destination_row[@]}")"
script+="$(alt 90 1f)"
i=100
for k in 2a:30 1e 15 39 14 18 16 13; do
  if [ "$k" = 2a:30 ]; then script+="$i key down 2a\\n$i key down 30\\n$((i + 1)) key up 30\\n$((i + 1)) key up 2a\\n"
  else script+="$(key $i $k)"; fi
  i=$((i + 3))
done
script+="$(key 130 1c)"
# Alt+N keeps only the start; Alt+L and the plan's row bring the route back.
script+="$(alt 145 31)$(alt 160 26)$(click 175 "${first_plan[@]}")"
run plan "$script" 200 "${base[@]}"
[ "$(screens plan)" = "MainMenu PilotInfo UIAirport FlightPlanner Popup FlightPlanner FlightPlanSave FlightPlanner Popup FlightPlanner " ] \
  || fail "plan: screens $(screens plan)"
planner plan > "$out/plan.log"
grep -q '^enter points 1 destination -1$' "$out/plan.log" || fail "plan: $(cat "$out/plan.log")"
grep -q '^airport 1 demb at 400 210$' "$out/plan.log" || fail "plan: DEMB is not at (400, 210): $(cat "$out/plan.log")"
grep -q '^point points 2 ' "$out/plan.log" || fail "plan: the map point: $(cat "$out/plan.log")"
grep -q '^destination demb$' "$out/plan.log" || fail "plan: no destination: $(cat "$out/plan.log")"
grep -q '^saved plans\\fplan000.pln "Bay tour"$' "$out/plan.log" || fail "plan: not saved: $(cat "$out/plan.log")"
grep -q '^clear points 1 ' "$out/plan.log" || fail "plan: not cleared: $(cat "$out/plan.log")"
grep -q '^load points 3 destination -1$' "$out/plan.log" || fail "plan: not loaded: $(cat "$out/plan.log")"
# The dumps: the start green on DEMA (320, 240), DEMB white (frame 55), then
# red (the destination), the route yellow between the map point and DEMA.
near "$(pixel plan 55 318 238)" 0,200,0 || fail "plan: start marker $(pixel plan 55 318 238)"
near "$(pixel plan 55 398 208)" 255,255,255 || fail "plan: DEMB's symbol $(pixel plan 55 398 208)"
near "$(pixel plan 85 398 208)" 220,0,0 || fail "plan: DEMB is not the destination $(pixel plan 85 398 208)"
near "$(pixel plan 85 260 270)" 255,255,0 || fail "plan: no route line $(pixel plan 85 260 270)"
! near "$(pixel plan 155 260 270)" 255,255,0 || fail "plan: the route line stays after Alt+N"
near "$(pixel plan 195 260 270)" 255,255,0 || fail "plan: the loaded route has no line"
# The file: its first 32 bytes the name, leg 1 a map point (3), leg 2 DEMB (4, index 1).
[ -f plans/fplan000.pln ] || fail "plan: no plans/fplan000.pln"
[ "$(head -c 32 plans/fplan000.pln | tr -d '\0')" = "Bay tour" ] || fail "plan: the name"
"$QM_BIN/advpack" dump plans/fplan000.pln > "$out/plan.dump"
grep -q '^leg 3 -1 ' "$out/plan.dump" || fail "plan: leg 1 $(cat "$out/plan.dump")"
grep -q '^leg 4 1 ' "$out/plan.dump" || fail "plan: leg 2 $(cat "$out/plan.dump")"
fi

if want_part panels; then
rm -rf plans
# The panels and keys over the map: the notepad names the airport under the
# mouse with its radio lines; "a" lights the toolbar's layer button, "i" shows
# the region's points of interest and a click on one adds it to the route; a
# route point is dragged; "z" shows the zoom frame that a click zooms in to,
# "x" zooms out; the notepad is dragged and a click turns it to the leg log;
# "n" and "b" hide notepad and toolbar.
down() { printf '%d mouse move %d %d\\n%d mouse down left %d %d\\n' "$1" "$2" "$3" "$1" "$2" "$3"; }
move() { printf '%d mouse move %d %d\\n' "$1" "$2" "$3"; }
up() { printf '%d mouse up left %d %d\\n' "$1" "$2" "$3"; }
script="$to_planner$(move 50 "${demb[@]}")$(key 60 1e)$(key 70 17)$(move 80 348 252)$(click 90 348 252)"
script+="$(down 100 348 252)$(move 102 360 300)$(move 104 370 320)$(up 106 370 320)$(click 115 56 16)"
script+="$(key 120 2c)$(move 125 200 200)$(click 135 200 200)$(key 150 2d)"
script+="$(down 160 530 300)$(move 162 430 300)$(move 164 330 320)$(up 166 330 320)$(click 175 340 100)"
script+="$(key 190 31)$(key 195 30)"
# 6. Plans: Alt+S with none names one at once ("a"); with one the save list
# offers a new plan first (row 0: named "b"); Alt+D lists them and deletes
# the first.
script+="$(alt 210 1f)$(key 220 1e)$(key 225 1c)$(alt 240 1f)$(click 255 400 231)$(key 270 30)$(key 275 1c)"
script+="$(alt 290 20)$(click 305 400 231)"
run panels "$script" 320 "${base[@]}"
planner panels > "$out/panels.log"
expect() { grep -q "$1" "$out/panels.log" || fail "panels: no \"$1\": $(cat "$out/panels.log")"; }
expect '^switches layers 2 poi 0 toolbar 1 notepad 1 '
expect '^poi 4$'
expect '^switches layers 2 poi 1 '
expect '^point points 2 '
expect '^dropped points 2 '
expect '^tool 2$'
expect '^switches layers 3 poi 1 '
expect '^zoom frame$'
expect '^zoom 1 '
expect '^zoom 0 scroll 0 0$'
expect '^notepad at 236 56$'
expect '^notepad page 1$'
expect '^switches layers 3 poi 1 toolbar 1 notepad 0 '
expect '^switches layers 3 poi 1 toolbar 0 notepad 0 '
expect '^saved plans\\fplan000.pln "a"$'
expect '^saved plans\\fplan001.pln "b"$'
expect '^deleted plans\\fplan000.pln 1$'
[ ! -f plans/fplan000.pln ] && [ -f plans/fplan001.pln ] || fail "panels: plans $(ls plans)"
[ "$(screens panels)" = "MainMenu PilotInfo UIAirport FlightPlanner FlightPlanSave FlightPlanner Popup FlightPlanner FlightPlanSave FlightPlanner Popup FlightPlanner " ] \
  || fail "panels: screens $(screens panels)"
# The dumps: the notepad (light) at the right, the toolbar's lit layer
# button (1) amber, a point of interest cyan, the zoom frame black, the
# notepad moved, then both panels gone.
# The map is its picture (rfbomap.res, drawn by mkmap): land green, the lake
# east of DEMA blue; with "a" (layer bit 1) the grid line at x 8000 is drawn.
near "$(pixel panels 55 318 400)" 90,150,66 || fail "panels: no land $(pixel panels 55 318 400)"
near "$(pixel panels 55 362 231)" 57,121,181 || fail "panels: no lake $(pixel panels 55 362 231)"
near "$(pixel panels 65 318 400)" 40,40,40 || fail "panels: no grid with the layer $(pixel panels 65 318 400)"
near "$(pixel panels 55 620 300)" 235,230,200 || fail "panels: no notepad $(pixel panels 55 620 300)"
near "$(pixel panels 65 8 8)" 200,160,40 || fail "panels: the layer button is not lit $(pixel panels 65 8 8)"
near "$(pixel panels 75 378 192)" 0,220,220 || fail "panels: no point of interest $(pixel panels 75 378 192)"
near "$(pixel panels 170 240 300)" 235,230,200 || fail "panels: the notepad did not move $(pixel panels 170 240 300)"
near "$(pixel panels 200 620 300)" 235,230,200 && fail "panels: the notepad stays"
near "$(pixel panels 200 8 8)" 200,160,40 && fail "panels: the toolbar stays"

# At zoom level 2 (twice "z" and a click on DEMA) the leg to a far map point
# carries a tick every two minutes of flight: the first, 6000 m out, across
# the line at (105, 347).
rm -rf plans
script="$to_planner$(click 50 200 300)$(key 60 2c)$(click 70 320 240)$(key 80 2c)$(click 90 320 240)$(key 100 31)"
run ticks "$script" 110 "${base[@]}"
grep -q ' planner zoom 2 scroll -960 -720$' "$out/ticks.trace" || fail "ticks: $(planner ticks | grep zoom)"
near "$(pixel ticks 105 104 345)" 255,255,0 && near "$(pixel ticks 105 107 350)" 255,255,0 \
  || fail "ticks: no tick $(pixel ticks 105 104 345) $(pixel ticks 105 107 350)"
! near "$(pixel ticks 105 104 340)" 255,255,0 || fail "ticks: the tick is longer than 3 pixels a side"

# "i" without the region's poi.txt: the fatal message, exit 1.
mv regions/sanfran/poi.txt "$out/poi.txt"
printf '%b' "$to_planner$(key 60 17)" > "$out/nopoi.keys"
set +e
env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/nopoi.keys" PLATFORM_FRAME_LIMIT=100 \
  "$QM_BIN/aerolune2" "${base[@]}" >"$out/nopoi.out" 2>"$out/nopoi.err"
rc=$?
set -e
mv "$out/poi.txt" regions/sanfran/poi.txt
! grep -q 'Sanitizer' "$out/nopoi.err" || fail "nopoi: sanitizer report"
[ "$rc" = 1 ] && grep -q 'failed to open POI file' "$out/nopoi.err" || fail "nopoi: exit $rc: $(tail -3 "$out/nopoi.err")"
fi

if want_part inflight; then
# 2. In flight, "m": the aircraft's white square, its arrow and the red track;
# clicks on the map and on an airport change nothing. Alt+S opens the
# designer: engine field "120 0", name "trip", Save writes TRIP.ADV and goes
# back to the map; "m" flies on.
rm -f TRIP.ADV
engine=(360 181); name=(420 331); save=(230 440)
script="$(click 10 305 240)$(click 20 490 18)$(click 30 330 245)$(key 60 12)$(key 150 32)"
script+="$(click 175 200 300)$(click 185 400 210)$(alt 200 1f)"
script+="$(click 215 "${engine[@]}")$(key 220 02)$(key 223 03)$(key 226 0b)$(key 229 39)$(key 232 0b)"
script+="$(click 240 "${name[@]}")$(key 245 14)$(key 248 13)$(key 251 17)$(key 254 19)"
script+="$(click 265 "${save[@]}")$(key 290 32)"
# The long flights dump only the frames looked at (every frame would be gigabytes).
dump=165 run inflight "$script" 6000 "${base[@]}"
screens inflight | grep -q 'FlightPlanner Adventure FlightPlanner $' || fail "inflight: screens $(screens inflight)"
planner inflight > "$out/inflight.log"
! grep -Eq '^(point|airport points|visit)' "$out/inflight.log" || fail "inflight: a click changed the route: $(cat "$out/inflight.log")"
awk '$2 == "adv" { $1 = ""; $2 = ""; sub(/^  /, ""); print }' "$out/inflight.trace" > "$out/inflight.adv"
grep -q '^schedule 2 0 120.0$' "$out/inflight.adv" || fail "inflight: the engine failure: $(cat "$out/inflight.adv")"
grep -q '^design TRIP.ADV 1$' "$out/inflight.adv" || fail "inflight: not written: $(cat "$out/inflight.adv")"
[ -f TRIP.ADV ] || fail "inflight: no TRIP.ADV in the working directory"
# The aircraft parked on DEMA (320, 240): the square's edges white, its centre the arrow's.
white inflight 165 303 240 && white inflight 165 335 240 || fail "inflight: no square around the aircraft"
white inflight 165 319 230 || fail "inflight: no arrow"
# The map is left with "m": the flight goes on to the frame limit, the engine
# (started with "e") failing 120 s of flight after the save: its failing
# sound, then its stop, then no turns.
[ "$(grep -c 'World enter' "$out/inflight.err")" = 1 ] || fail "inflight: the flight did not go on"
# engine_events <name> <from frame>: the frames of the failing and stopped sounds and the last rpm.
engine_events() {
  awk -v from="$2" '$2 == "fmsound" && $3 == 8 && !f { f = $1 } $2 == "fmsound" && $3 == 9 && !s { s = $1 }
    $2 == "fm" && $1 > from { for (i = 3; i <= NF; ++i) if ($i ~ /^rpm=/) { r = substr($i, 5) } }
    $2 == "fm" && $1 > from && $1 < from + 60 { for (i = 3; i <= NF; ++i) if ($i ~ /^rpm=/ && substr($i, 5) + 0 > m) m = substr($i, 5) + 0 }
    END { print f + 0, s + 0, int(r), m }' "$out/$1.trace"
}
# The flight's frames (the "fm" lines) stop while the map is up: it flies on
# from the frame after the gap.
saved=$(awk '$2 == "fm" { if (last && $1 != last + 1) { print $1; exit } last = $1 }' "$out/inflight.trace")
read -r failing stopped rpm _ <<< "$(engine_events inflight "$saved")"
# 120 s of flight at 33 ms a frame are 3637 frames; the oil pressure falls in a few more.
[ "$failing" -ge $((saved + 3637)) ] && [ "$failing" -le $((saved + 3637 + 150)) ] \
  || fail "inflight: the engine fails at frame $failing, saved at $saved"
[ "$stopped" -gt "$failing" ] && [ "$rpm" = 0 ] || fail "inflight: the engine did not stop ($stopped, rpm $rpm)"
! awk -v to="$((saved + 3600))" '$2 == "fm" && $1 > 300 && $1 < to && / rpm=[0-4]?[0-9]?[0-9] /' "$out/inflight.trace" | grep -q . \
  || fail "inflight: the engine slowed before the failure"

# 3. The Adventures screen lists the saved TRIP.ADV after the region's two
# (previous wraps to it); Start flies it from the saved position with the
# engine running, failing again 120 s in; invulnerable (1 before) is 0 in
# the flight and 1 after it.
sed -i '/^opt_invulnerable /d' arl2.cfg && echo 'opt_invulnerable 1' >> arl2.cfg
script="$(click 10 305 240)$(click 20 490 18)$(click 30 540 165)$(click 40 50 445)$(click 50 340 445)$(key 4000 01)"
dump=60 run trip "$script" 4030 "${base[@]}"
adv() { awk '$2 == "adv" { $1 = ""; $2 = ""; sub(/^  /, ""); print }' "$out/$1.trace"; }
adv trip > "$out/trip.adv"
grep -q '^show 2 TRIP.ADV "TRIP.ADV" 0$' "$out/trip.adv" || fail "trip: not listed: $(cat "$out/trip.adv")"
grep -q '^select adv\\TRIP.ADV 1 ' "$out/trip.adv" || fail "trip: $(cat "$out/trip.adv")"
grep -q '^begin 0 ' "$out/trip.adv" && [ "$(grep '^end' "$out/trip.adv" | cut -d' ' -f2)" = 1 ] \
  || fail "trip: invulnerable: $(cat "$out/trip.adv")"
begin=$(awk '$2 == "fm" { print $1; exit }' "$out/trip.trace")
read -r failing _ _ first <<< "$(engine_events trip "$begin")"
[ "$first" -gt 500 ] || fail "trip: the engine is not running at the start (rpm $first)"
[ "$failing" -ge $((begin + 3637)) ] && [ "$failing" -le $((begin + 3637 + 150)) ] \
  || fail "trip: the engine fails at frame $failing, the flight from $begin"
at=$(awk -v from="$begin" '$2 == "fm" && $1 > from { print $4, $5; exit }' "$out/trip.trace")
[ "$at" = "$(awk '$2 == "fm" && $1 < '"$saved"' { p = $4 " " $5 } END { print p }' "$out/inflight.trace")" ] \
  || fail "trip: the flight starts at $at, not where it was saved"
fi

if want_part select; then
# 5. Quick flight's location button opens the start selector: the trainer is
# not offered the seaplane base (DEMC, kind 3: not drawn); DEMB offers
# parking, its runway ends and their approaches. A map click and the row
# "5000" give an air start 1524 m above the terrain, and Fly flies it.
location=(415 407); qfly=(555 447)
script="$(click 10 300 270)$(click 60 "${location[@]}")$(click 80 "${demb[@]}")$(click 95 600 20)"
script+="$(click 110 200 300)$(click 125 320 366)$(click 145 "${qfly[@]}")"
run select "$script" 200 "${base[@]}"
screens select | grep -q '^MainMenu QuickFlight FBO Popup FBO Popup QuickFlight ' || fail "select: screens $(screens select)"
planner select > "$out/select.log"
grep -q '^airport demb$' "$out/select.log" || fail "select: DEMB: $(cat "$out/select.log")"
ends=$(awk '$1 == "offer" { print $2 }' "$out/select.log")
[ -n "$ends" ] && [ "$ends" -ge 3 ] && [ $(( ends % 2 )) = 1 ] || fail "select: DEMB offers $ends rows"
grep -q '^start kind 2 n 0 at .* 1524.0$' "$out/select.log" || fail "select: no air start: $(cat "$out/select.log")"
! grep -q '^airport demc' "$out/select.log" || fail "select: the trainer took the seaplane base"
white select 75 397 207 || fail "select: DEMB is not drawn"
! white select 75 321 214 || fail "select: the seaplane base is drawn for the trainer"
grep -q 'World enter' "$out/select.err" || fail "select: Fly did not fly"
grep -q ' agl=152[0-9]' "$out/select.trace" || fail "select: the flight does not start 1524 m above the terrain"
# With the float plane (the quick-flight screen's next aircraft) the
# seaplane base is drawn and a click on it is a parking start at once.
run float "$(click 10 300 270)$(click 40 70 407)$(click 60 "${location[@]}")$(click 80 324 217)" 110 "${base[@]}"
planner float > "$out/float.log"
grep -q '^airport demc$' "$out/float.log" && grep -q '^start kind 0 n 0 ' "$out/float.log" \
  || fail "float: $(cat "$out/float.log")"
! grep -q '^offer' "$out/float.log" || fail "float: the seaplane base offered rows"
screens float | grep -q 'FBO QuickFlight' || fail "float: screens $(screens float)"

# The airport screen's Airports button (at DEMA, the big field's art): a
# click on DEMB makes it current and returns to DEMB's screen.
sed -i '/^airport /Id' arl2.cfg
run picker "$(click 10 305 240)$(click 20 490 18)$(click 30 60 205)$(click 50 "${demb[@]}")" 70 "${base[@]}"
[ "$(awk '$2 == "screen" && $3 == "UIAirport" { printf "%s ", $4 }' "$out/picker.trace")" = "bgair smair " ] \
  || fail "picker: airport screens $(grep UIAirport "$out/picker.trace")"
screens picker | grep -q 'UIAirport FBO UIAirport' || fail "picker: screens $(screens picker)"
grep -q ' planner airport demb$' "$out/picker.trace" || fail "picker: DEMB not chosen"
fi
