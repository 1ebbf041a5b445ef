#!/usr/bin/env bash
# zfk's debriefing on the demo campaign's first scenario: the briefing's
# TAKEOFF flies the mission, the pilot ejects in the climb, the abandoned
# aircraft crashes and the in-game menu's Quit brings the menus back on the
# debriefing: the double-size debriefing map round the home airfield with the
# flight path and a marker at the crash whose help tells what happened, the
# outcome so far, STATISTICS with the mission's counters, then MISSION
# PLANNER: the briefing with the aircraft preparation, an hour on. A second
# flight ended with the hidden outcome key completes the scenario: its
# debriefing congratulates and MISSION PLANNER leads to the scenario's DONE
# page, the world ended.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

run() { zfk_window_run "$@"; }
has() { zfk_trace_has "$@"; }
click() {  # <frame> <x> <y>: move, press, let go
  echo "$1 mouse move $2 $3"
  echo "$(($1 + 2)) mouse down left $2 $3"
  echo "$(($1 + 4)) mouse up left $2 $3"
}
press() {  # <frame> <scan code> [ext]
  echo "$1 key down $2${3:+ $3}"
  echo "$(($1 + 1)) key up $2${3:+ $3}"
}
# CAMPAIGN, the presentation hurried and left: the briefing at frame 41;
# TAKEOFF at frame 60 (the flight's first tick).
to_flight() {
  printf '%s\n' '3 key down 39' '4 key up 39' '6 mouse move 0 0' '8 mouse move 320 190' \
    '10 mouse down left 320 190' '12 mouse up left 320 190' '16 mouse move 170 150' \
    '18 mouse down left 170 150' '20 mouse up left 170 150' '30 key down 1c' '31 key up 1c' \
    '40 key down 1c' '41 key up 1c'
  click 56 560 372
}
# The in-game menu's Quit: Esc, Down opens "Demo" at "Quit", Enter.
quit() { press "$1" 01; press $(($1 + 10)) 50 ext; press $(($1 + 20)) 1c; }

# 1. The take-off of the test flight run 50 frames later, both Controls with
# E in the climb at 1020; the crash at about 1680; Quit at 1700.
{
  to_flight
  press 80 0b
  echo "780 key down 50 ext"; echo "1150 key up 50 ext"
  press 1010 22
  printf '%s\n' '1020 key down 1d' '1020 key down 1d ext' '1021 key down 12' '1024 key up 12' \
    '1025 key up 1d' '1025 key up 1d ext'
  quit 1700
  echo "1730 mouse move 328 243"; echo "1732 mouse move 329 243"   # the crash marker
  click 1746 560 309        # STATISTICS
  click 1776 224 398        # its DONE
  click 1796 560 373        # MISSION PLANNER
  click 1826 280 246        # the preparation's DONE
} | sort -n >"$out/eject.txt"
dir=$(fresh eject)
[ "$(run "$dir" "$out/eject.txt" 1850 1740,1760,1812,1840)" = 0 ] || fail "the flight failed: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
has "$dir" " destroyed 8 .* player 254 "
has "$dir" "^1719 dropdown quit$"
# The debriefing over the double-size debriefing map, a world of its own in
# place of the flight's, the briefing beneath it.
has "$dir" "^1720 menu debriefing world \(ended and \)\?created$"
has "$dir" "^1720 map DMAPX2 zoom 1 scroll 188 398$"
has "$dir" "^1720 menu debriefing outcome 0 markers 1 "
has "$dir" "^1720 menu screen debriefing stack main,campaign,briefing,debriefing$"
has "$dir" "^1730 menu help Time: [0-9][0-9]:[0-9][0-9]$"
# The marker's whole help text on the help line, the outcome line, the path.
convert "$dir/frames/frame01740.bmp" "$dir/debrief.png"
convert "$dir/frames/frame01740.bmp" -crop 480x40+0+378 +repage -threshold 60% -format "%[fx:mean]" info: >"$dir/help.txt"
awk '{ exit !($1 > 0.01) }' "$dir/help.txt" || fail "no help text under the marker"
# (133, 133, 255) is (132, 134, 255) on the 16-bit screen.
path=$(convert "$dir/frames/frame01740.bmp" txt:- | grep -c "#8486FF" || true)
[ "$path" -ge 5 ] || fail "no flight path in (133, 133, 255) on the debriefing map ($path pixels)"
# STATISTICS: every value, air time as hours, minutes and seconds (the climb
# until the ejection, so not nothing), the abandoned aircraft one plane lost,
# the accuracy of a weapon never fired 100 %.
# The flight just flown is the pilot's first in this scenario.
has "$dir" "^1750 stats MISSION/FLIGHT NUMBER   1$"
has "$dir" "^1750 stats TIME IN AIR  *[0-9]*:[0-5][0-9]:[0-5][0-9]$"
grep -q "^1750 stats TIME IN AIR  *0:00:00$" "$t" && fail "no air time counted"
has "$dir" "^1750 stats PLANES   1$"
has "$dir" "^1750 stats PILOTS   0$"
# The flight's counters went into the pilot's record as the flight ended.
has "$dir" "^[0-9]* play flight recorded flights 1 air time [1-9][0-9]* ejects 1 planes lost 1$"
has "$dir" "^1750 stats MISSILE ACCURACY (0/0): 100.0%$"
has "$dir" "^1750 menu popup statistics over debriefing$"
has "$dir" "^1780 menu popup closed debriefing$"
# MISSION PLANNER: the briefing, the preparation popup on its first frame, the
# plane prepared an hour later.
has "$dir" "^1800 menu screen briefing stack main,campaign,briefing$"
has "$dir" "^1801 menu popup preparation over briefing$"
has "$dir" "^1802 menu plane prepared Day 1 - 01:00$"
has "$dir" "^1830 menu popup closed briefing$"

# 2. The hidden outcome key (Right Alt, Z, C) in the flight: the scenario is
# completed; MISSION PLANNER leads to the DONE page above the scenario choice
# and the world is ended.
{
  to_flight
  printf '%s\n' '100 key down 38 ext' '101 key down 2c' '102 key down 2e' '104 key up 2e' '105 key up 2c' \
    '106 key up 38 ext'
  quit 130
  click 176 560 373          # MISSION PLANNER
} | sort -n >"$out/done.txt"
dir=$(fresh done)
[ "$(run "$dir" "$out/done.txt" 200 170,195)" = 0 ] || fail "the completed flight failed: $(cat "$dir/stderr.txt")"
has "$dir" " play forced outcome 3$"
has "$dir" "^150 menu debriefing outcome 1 "
convert "$dir/frames/frame00170.bmp" "$dir/congratulations.png"
has "$dir" "^180 menu item 29 MISSION PLANNER$"
has "$dir" "^180 menu screen end stack main,campaign,end$"
has "$dir" "^180 menu end done$"
has "$dir" "^180 menu debriefing world ended$"
echo "ok: debriefing after the crash, statistics, preparation; the completed scenario's DONE page"
