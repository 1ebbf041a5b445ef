#!/usr/bin/env bash
# zfk's arming screen over the demo campaign's briefing: ARM PLANE opens the
# popup with the X-35B and the ten weapons; an AIM-120C dragged onto pylon 0
# adds its weight to LOAD; a JDAM-3 of 907 kg held over pylon 6 shows the
# not-allowed sign and goes at release; the rocket pod is refused in the
# weapons bay; a right click empties a pylon; a store on pylon 7 makes the
# radar signature High. The pilot's FuelLoad of 10 gives an empty fuel bar,
# so DONE stores 20; SESSION.FLP keeps the fuel and the weapons, and the
# flight's stores and fuel follow them. DEFAULT sets the fuel bar to 100.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

run() { zfk_window_run "$@"; }
has() { zfk_trace_has "$@"; }
# A drag from (x1, y1) to (x2, y2): press at the frame, let go 8 frames later.
drag() {
  printf '%s\n' "$(($1 - 4)) mouse move $2 $3" "$(($1 - 2)) mouse move $(($2 + 1)) $3" \
    "$1 mouse down left $(($2 + 1)) $3" "$(($1 + 2)) mouse move $(((($2 + $4) / 2))) $(((($3 + $5) / 2)))" \
    "$(($1 + 4)) mouse move $4 $5" "$(($1 + 5)) mouse move $(($4 + 1)) $5" "$(($1 + 8)) mouse up left $(($4 + 1)) $5"
}
click() { printf '%s\n' "$1 mouse move $2 $3" "$(($1 + 2)) mouse down ${4:-left} $2 $3" "$(($1 + 4)) mouse up ${4:-left} $2 $3"; }
# CAMPAIGN to the briefing (frame 41); ARM PLANE at 50.
to_arming() {
  printf '%s\n' '3 key down 39' '4 key up 39' '6 mouse move 0 0' '8 mouse move 320 190' \
    '10 mouse down left 320 190' '12 mouse up left 320 190' '16 mouse move 170 150' \
    '18 mouse down left 170 150' '20 mouse up left 170 150' '30 key down 1c' '31 key up 1c' \
    '40 key down 1c' '41 key up 1c'
  click 46 560 347
}
# The first pilot's FuelLoad (the session's text through flip).
fuel_load() {
  local p="$1/SESSION.FLP"
  "$QM_BIN/flip" flip "$p" >/dev/null
  sed -i "0,/^[0-9]*,\/\/FuelLoad/s//$2,\/\/FuelLoad/" "$p"
  "$QM_BIN/flip" flip "$p" >/dev/null
}

# The list's rows (menu pixels): AIM-120C at y 168, AIM-9X 184, GBU-31 246,
# the rocket pod 342; the X-35B's pylons 0 at (202, 242), 1 (202, 268),
# 6 (101, 167), 7 (101, 343).
{
  to_arming
  drag 70 360 168 210 250     # AIM-120C onto pylon 0
  drag 90 360 246 110 175     # GBU-31 over pylon 6: refused, gone at release
  drag 110 360 342 210 276    # the rocket pod into the bay: refused
  click 126 210 250 right     # pylon 0 emptied
  drag 140 360 184 110 351    # AIM-9X onto pylon 7
  drag 156 360 168 210 250    # AIM-120C onto pylon 0 again
  click 176 210 440           # DONE
  click 196 560 372           # TAKEOFF
} | sort -n >"$out/arm.txt"
dir=$(fresh arm)
fuel_load "$dir" 10
[ "$(run "$dir" "$out/arm.txt" 230 60,96,150)" = 0 ] || fail "the arming run failed: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
has "$dir" "^49 menu popup arming over briefing$"
has "$dir" "^49 arming layout 0 pylons 0,0,0,0,0,0,0,0 load 0.0 max 6804.3 fuel bar 0 signature Low$"
has "$dir" "^77 arming layout 0 pylons 14,0,0,0,0,0,0,0 load 152.0 "
# The JDAM-3 over pylon 6: the sign beside the store while it is held.
convert "$dir/frames/frame00096.bmp" "$dir/refused.png"
red=$(convert "$dir/frames/frame00096.bmp" -crop 32x16+94+167 txt:- | grep -ci "#FF5[0-9A-F]3[0-9A-F]\|#F[0-9A-F]4[0-9A-F]3[0-9A-F]" || true)
[ "$red" -ge 10 ] || fail "no not-allowed sign over pylon 6 ($red red pixels)"
has "$dir" "^97 arming dropped nowhere$"
has "$dir" "^117 arming dropped nowhere$"
has "$dir" "^129 arming layout 0 pylons 0,0,0,0,0,0,0,0 load 0.0 "
has "$dir" "^147 arming layout 0 pylons 0,0,0,0,0,0,0,15 load 85.7 .* signature High$"
has "$dir" "^163 arming layout 0 pylons 14,0,0,0,0,0,0,15 load 237.7 "
# DONE: the bar at 0 is 20 % of full fuel.
has "$dir" "^179 arming done fuel load 20 config 1 14 0 0 0 0 0 0 15$"
# The flight: the stores and the fuel as armed (20 % of the type's 6000 kg).
craft=$(awk '$2 == "craft"' "$t" | sed -n 2p)
[ -n "$craft" ] || fail "no flight after TAKEOFF"
echo "$craft" | grep -q " fuel 1200.000 " || fail "the flight's fuel is not 20 %: $craft"
echo "$craft" | grep -q " weapon 15 " || fail "the flight does not carry the AIM-9X: $craft"
# The session file keeps them.
cp "$dir/SESSION.FLP" "$dir/session.txt" && "$QM_BIN/flip" flip "$dir/session.txt" >/dev/null
grep -m1 "//FuelLoad" "$dir/session.txt" | grep -q "^20,//FuelLoad" || fail "SESSION.FLP: $(grep -m1 //FuelLoad "$dir/session.txt")"
grep -m1 -A1 "//WeaponCfg" "$dir/session.txt" | grep -q "^1, 14, 0, 0, 0, 0, 0, 0, 15, 0," ||
  fail "SESSION.FLP: $(grep -m1 -A1 //WeaponCfg "$dir/session.txt" | tail -1)"

# DEFAULT: the fuel bar full again and the type's stores.
{ to_arming; click 56 90 440; click 76 210 440; } | sort -n >"$out/default.txt"
dir=$(fresh default)
fuel_load "$dir" 10
[ "$(run "$dir" "$out/default.txt" 90 70)" = 0 ] || fail "the DEFAULT run failed: $(cat "$dir/stderr.txt")"
has "$dir" "^59 menu item 17 DEFAULT$"
# The X-35B's scenario stores: AIM-9X in three bay pylons and on the outer
# ones, a JSOW inside the left wing; on an outer pylon the signature is high.
has "$dir" "^59 arming layout 0 pylons 15,15,15,0,16,0,15,15 load 882.3 max .* fuel bar 100 signature High$"
has "$dir" "^79 arming done fuel load 100 config 1 15 15 15 0 16 0 15 15$"
convert "$dir/frames/frame00070.bmp" "$dir/default.png"
echo "ok: drops, refusals, signature, fuel and stores through DONE into the flight and the session"
