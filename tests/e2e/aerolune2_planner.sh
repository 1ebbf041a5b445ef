#!/usr/bin/env bash
# aerolune2's flight planner headless on the demo data: the region map from the
# airport screen with the airports and the start, a route of a map point and
# DEMB made the destination, the plan named and saved, cleared and loaded
# back; the in-flight map with the aircraft and its track, where clicks change
# nothing; quick flight's start selector. One part per CTest test (plan,
# inflight, select).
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
  env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_DUMP_DIR="$out/$name" \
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

if want_part inflight; then
# 2. In flight, "m": the aircraft's white square, its arrow and the red track;
# clicks on the map and on an airport change nothing. Alt+S opens the
# designer: engine field "120 0", name "trip", Save writes TRIP.ADV and goes
# back to the map; "m" flies on.
rm -f TRIP.ADV
engine=(360 181); name=(420 331); save=(230 440)
script="$(click 10 305 240)$(click 20 490 18)$(click 30 330 245)$(key 150 32)"
script+="$(click 175 200 300)$(click 185 400 210)$(alt 200 1f)"
script+="$(click 215 "${engine[@]}")$(key 220 02)$(key 223 03)$(key 226 0b)$(key 229 39)$(key 232 0b)"
script+="$(click 240 "${name[@]}")$(key 245 14)$(key 248 13)$(key 251 17)$(key 254 19)"
script+="$(click 265 "${save[@]}")$(key 290 32)"
run inflight "$script" 330 "${base[@]}"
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
# The map is left with "m": the flight goes on to the frame limit.
[ "$(grep -c 'World enter' "$out/inflight.err")" = 1 ] || fail "inflight: the flight did not go on"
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
