#!/usr/bin/env bash
# zfk's options screen, the quick start's value items and the briefing's
# popups, with the mouse: OPTIONS opens its GAME page, a click flips a box,
# ENEMY SKILL steps forward with the left button and back with the right,
# GRAPHICS steps the resolution and dims the low-resolution rows at 320x240,
# a slider arrow moves its bar at once, SOUND shows three bars, MAIN MENU
# writes SESSION.FLP and the next start reads it. DOGFIGHT wraps the hour,
# names the scenario's weathers, toggles GUNS ONLY and alternates the two
# unlocked scenarios before START. In the briefing: the time skip moves the
# clock, 8 HOURS at the end of day 5 ends on the GAMEOVER page, WINGMEN steps
# the three wingmen together, STATISTICS counts the pilots, TARGET INFO on the
# depot shows its pages. Then the bad input: an information file with a text
# too long ends the program naming it.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
# The multiplayer part hosts at a port of this run's own: runs side by side on
# one machine do not meet.
export PLATFORM_NET_ADDRESS=127.0.0.1:$((20000 + $$ % 20000))
fail() { echo "$*"; exit 1; }

run() { zfk_window_run "$@"; }
lines() { awk -v k="$2" '$2 == k' "$1/trace.txt"; }
has() {  # <dir> <kind> <pattern>
  lines "$1" "$2" | grep -q -- "$3" || fail "$(basename "$1"): no $2 line '$3' in: $(lines "$1" "$2" | tr '\n' '|')"
}
click() {  # <frame> <x> <y> [right]: move, press, let go
  echo "$1 mouse move $2 $3"
  echo "$(($1 + 2)) mouse down ${4:-left} $2 $3"
  echo "$(($1 + 4)) mouse up ${4:-left} $2 $3"
}
plain() {  # <scrambled file> <plain copy>
  cp "$1" "$2" && "$QM_BIN/flip" flip "$2" >/dev/null
}
# A frame's pixel as "r,g,b".
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
# The brightest text pixel of a row of a frame's rectangle (x, y, w, h): 0-255.
bright() { convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -format "%[fx:int(255*maxima)]" info:; }

# 1. The options: GAME, a box, ENEMY SKILL both ways, GRAPHICS, the
# resolution twice (320x240), the object-detail slider down, SOUND, MAIN MENU.
{
  echo "3 key down 39"; echo "4 key up 39"; echo "5 mouse move 0 0"
  click 6 320 358            # OPTIONS
  click 20 402 214           # START ON RUNWAY's box
  click 30 475 194           # ENEMY SKILL, left: forward
  click 40 475 194 right     # and back
  click 50 400 124           # GRAPHICS
  click 60 475 172           # the resolution: 320x240
  click 70 475 172
  click 80 402 310           # OBJECT DETAIL's left arrow
  click 90 520 124           # SOUND
  click 100 400 415          # MAIN MENU
} | sort -n >"$out/options.txt"
dir=$(fresh options)
[ "$(run "$dir" "$out/options.txt" 120 15,78,98)" = 0 ] || fail "the options run failed: $(cat "$dir/stderr.txt")"
has "$dir" menu "^10 menu screen options stack main,options$"
has "$dir" menu "^10 menu options page 0$"
has "$dir" option "^22 option 13 isOnlyRunwayStartPoint 0$"
has "$dir" option "^32 option 10 eDifficulty 2$"
has "$dir" option "^42 option 10 eDifficulty 1$"
has "$dir" menu "^5[0-9] menu options page 1$"
has "$dir" option "^72 option 6 nCurrentScreenMode 2$"
has "$dir" option "^82 option 17 objectDetail 97$"
has "$dir" menu "^9[0-9] menu options page 2$"
has "$dir" menu "^10[0-9] menu screen main stack main$"
for f in 00015 00078 00098; do convert "$dir/frames/frame$f.bmp" "$dir/frame$f.png"; done
# The GAME page: its labels lit in the page block; at 320x240 BIG PIXELS is
# dimmed (darker than SCREEN PAGEFLIP below it); the sound page has three bars.
[ "$(bright "$dir/frame00015.png" 240 160 100 16)" -gt 150 ] || fail "no INPUT DEVICE label on the GAME page"
[ "$(bright "$dir/frame00078.png" 240 204 80 16)" -lt "$(bright "$dir/frame00078.png" 240 250 80 16)" ] ||
  fail "BIG PIXELS is not dimmed at 320x240"
bars=0
for y in 197 247 297; do [ "$(pixel "$dir/frame00098.png" 440 "$y")" != "$(pixel "$dir/frame00098.png" 440 "$((y - 8))")" ] && bars=$((bars + 1)); done
[ "$bars" = 3 ] || fail "the SOUND page shows $bars bars, not 3"
# MAIN MENU wrote the session; the next start shows its values.
plain "$dir/SESSION.FLP" "$dir/session.txt"
grep -q "^isOnlyRunwayStartPoint *= FALSE;" "$dir/session.txt" || fail "SESSION.FLP: $(grep isOnlyRunway "$dir/session.txt")"
grep -q "^nCurrentObjectDetail *= 97;" "$dir/session.txt" || fail "SESSION.FLP: $(grep nCurrentObjectDetail "$dir/session.txt")"
grep -q "^nCurrentScreenMode *= 2;" "$dir/session.txt" || fail "SESSION.FLP: $(grep nCurrentScreenMode "$dir/session.txt")"
{ echo "3 key down 39"; echo "4 key up 39"; echo "5 mouse move 0 0"; click 6 320 358; } >"$out/again.txt"
mv "$dir/trace.txt" "$dir/trace1.txt"
[ "$(run "$dir" "$out/again.txt" 20 15)" = 0 ] || fail "the second options run failed: $(cat "$dir/stderr.txt")"
has "$dir" option "^0 option start input 1 of 2 connection 0 of 1 render 0 mode 2$"
convert "$dir/frames/frame00015.bmp" "$dir/again.png"
# START ON RUNWAY's box shows the stored value: off now, where the first
# run's first frame showed it on.
box() { convert "$1" -crop 16x16+395+206 +repage -format %# info:; }
[ "$(box "$dir/again.png")" != "$(box "$dir/frame00015.png")" ] || fail "START ON RUNWAY is not shown off"

# 2. DOGFIGHT from 23:00: the right arrow wraps to 00:00, the left back to
# 23:00; the weather field names the scenario's days; GUNS ONLY's label
# toggles its box; the scenario field alternates the two unlocked scenarios
# (the session's 3 shows as the last of them, 1); START flies mode 3.
{
  echo "3 key down 39"; echo "4 key up 39"; echo "5 mouse move 0 0"
  click 6 320 226            # DOGFIGHT
  click 20 302 90            # the hour's right arrow
  click 30 207 90            # and its left arrow
  click 40 255 130           # the weather: the next day
  click 50 140 170           # GUNS ONLY
  click 60 170 210           # the scenario: 1 to 0
  click 70 170 210           # and back to 1
  click 80 170 210           # 0 again
  click 90 320 395           # START
} | sort -n >"$out/quick.txt"
dir=$(fresh quick)
plain "$dir/SESSION.FLP" "$dir/session.txt"
sed -i 's/^nQuickStartHour *= *[0-9]*;/nQuickStartHour = 23;/' "$dir/session.txt"
grep -q "^nQuickStartHour = 23;" "$dir/session.txt" || fail "the session has no nQuickStartHour to set"
"$QM_BIN/flip" flip "$dir/session.txt" >/dev/null && cp "$dir/session.txt" "$dir/SESSION.FLP"
[ "$(run "$dir" "$out/quick.txt" 110 68,78)" = 0 ] || fail "the quick start run failed: $(cat "$dir/stderr.txt")"
has "$dir" menu "screen quickstart stack main,quickstart$"
has "$dir" option "^22 option 3 nQuickStartHour 0$"
has "$dir" option "^32 option 3 nQuickStartHour 23$"
has "$dir" option "^42 option 7 nQuickStartDay 1$"
has "$dir" menu "^42 menu item 7 Clear$"
has "$dir" option "^54 option 9 isQuickStartGunsOnly 1$"  # the label acts on its release
has "$dir" option "^62 option 12 nQuickStartScenario 0$"
has "$dir" menu "^72 menu item 12 NORTHERN CAPE$"
has "$dir" option "^72 option 12 nQuickStartScenario 1$"
has "$dir" menu "^82 menu item 12 RIVER DELTA$"
has "$dir" menu "^9[0-9] menu flight mode 3 scenario 0$"
grep -q " play start mode 3 scenario 0$" "$dir/trace.txt" || fail "START did not fly scenario 0 in mode 3"
# The scenario's picture follows the field: scenario 1's frame differs from 0's.
for f in 00068 00078; do convert "$dir/frames/frame$f.bmp" "$dir/frame$f.png"; done
pic() { convert "$1" -crop 100x40+360+100 +repage -format %# info:; }
[ "$(pic "$dir/frame00068.png")" != "$(pic "$dir/frame00078.png")" ] || fail "the scenario picture did not change"

# 3. The briefing's popups. CAMPAIGN, panel 0, the presentation hurried and
# left: the briefing at frame 41.
to_briefing() {
  printf '%s\n' '3 key down 39' '4 key up 39' '6 mouse move 0 0' '8 mouse move 320 190' \
    '10 mouse down left 320 190' '12 mouse up left 320 190' '16 mouse move 170 150' \
    '18 mouse down left 170 150' '20 mouse up left 170 150' '30 key down 1c' '31 key up 1c' \
    '40 key down 1c' '41 key up 1c'
}
{
  to_briefing
  click 60 568 427           # the day and time: TIMESKIP
  click 70 90 126            # 3 HOURS
  click 80 80 190            # DONE
  click 90 568 321           # WINGMEN
  click 100 205 90           # wingman 1, left button: the next plane for all three
  click 110 160 255          # DONE
  click 120 568 137          # STATISTICS
  click 130 208 323          # DONE
  echo "140 key down 0f"; echo "141 key up 0f"   # Tab: the map page
  click 150 200 200          # the whole map
  echo "160 key down 0f"; echo "161 key up 0f"   # Tab: the route tools
  click 170 568 159          # TARGET INFO
  click 180 384 250          # the depot
  click 195 150 64           # its second tab
  click 210 224 429          # DONE
} | sort -n >"$out/brief.txt"
dir=$(fresh brief)
[ "$(run "$dir" "$out/brief.txt" 230 66,96,126,190,205)" = 0 ] || fail "the briefing run failed: $(cat "$dir/stderr.txt")"
has "$dir" menu "^41 menu screen briefing stack main,campaign,briefing$"
has "$dir" menu "^6[0-9] menu popup timeskip over briefing$"
has "$dir" menu "^7[0-9] menu timeskip 180 minutes$"
has "$dir" menu "^8[0-9] menu timeskip done 180 round 1: Day 1 - 03:00 deadline 0$"
has "$dir" menu "^9[0-9] menu popup wingmen over briefing$"
has "$dir" option "^10[0-9] option 3 wingmenData 1 same 1$"
has "$dir" menu "^12[0-9] menu statistics pilots '  0/  5' planes '  0/ 10'"
has "$dir" menu "^18[0-9] menu info S0.INFO.DEPOT kind 0 pages 2 title FUEL DEPOT$"
has "$dir" menu "^19[0-9] menu info page 1 ROADS$"
has "$dir" menu "^21[0-9] menu popup closed briefing$"
for f in 00066 00096 00126 00190 00205; do convert "$dir/frames/frame$f.bmp" "$dir/frame$f.png"; done
# The information page's picture changes with the tab.
shot() { convert "$1" -crop 368x208+48+96 +repage -format %# info:; }
[ "$(shot "$dir/frame00190.png")" != "$(shot "$dir/frame00205.png")" ] || fail "the second tab shows the first picture"
# The wingmen's choice is the pilot's: the session saved at the end has it.
plain "$dir/SESSION.FLP" "$dir/session.txt"
grep -q "^1, 1, 1,  // Wingmen data" "$dir/session.txt" || fail "SESSION.FLP: $(grep 'Wingmen data' "$dir/session.txt" | head -1)"

# 3b. Near the end of day 5 an 8-hour skip passes the deadline: the clock
# stays and the next frame shows the GAMEOVER page over the scenario choice.
{
  to_briefing
  click 60 568 427           # TIMESKIP
  click 70 200 146           # 8 HOURS
  click 80 80 190            # DONE
} | sort -n >"$out/deadline.txt"
dir=$(fresh deadline)
sed -i 's/^nScenarioPlayTick *= *[0-9]*;/nScenarioPlayTick = 12800000;/' "$dir/S0/SCENE.SOL"
grep -q "^nScenarioPlayTick = 12800000;" "$dir/S0/SCENE.SOL" || fail "S0\\SCENE.SOL has no play tick to set"
[ "$(run "$dir" "$out/deadline.txt" 110 100)" = 0 ] || fail "the deadline run failed: $(cat "$dir/stderr.txt")"
has "$dir" menu "^8[0-9] menu timeskip done 480 round 1: Day 5 - 22:31 deadline 1$"
has "$dir" menu "^8[0-9] menu deadline: game over$"
has "$dir" menu "^8[0-9] menu picture S0.MENU.GAMEOVER$"
has "$dir" menu "^8[0-9] menu screen typewriter stack main,campaign,typewriter$"

# 3c. Eight hours from midnight bring the armour into the war at 08:00: the
# briefing's next frame opens its page with the availability notice.
{ to_briefing; click 60 568 427; click 70 200 146; click 80 80 190; } | sort -n >"$out/armour.txt"
dir=$(fresh armour)
[ "$(run "$dir" "$out/armour.txt" 100 0)" = 0 ] || fail "the armour run failed: $(cat "$dir/stderr.txt")"
has "$dir" menu "^8[0-9] menu timeskip done 480 round 1: Day 1 - 08:00 deadline 0$"
has "$dir" menu "^8[0-9] menu info queue [0-9]* first 5 kind 1$"
has "$dir" menu "^8[0-9] menu info S0.INFO.ARMOUR kind 1 pages 2 title ARMOURED COLUMN$"

# 6. Bad input: an information file whose page text is over 511 characters
# ends the program naming the file, exit code 1.
{ to_briefing; echo "50 key down 0f"; echo "51 key up 0f"; click 55 200 200; echo "65 key down 0f"; echo "66 key up 0f"
  click 70 568 159; click 80 384 250; } | sort -n >"$out/long.txt"
dir=$(fresh long)
python3 - "$dir/S0/INFO/DEPOT.INF" <<'PY'
import sys
open(sys.argv[1], "w").write('DefineInfo("T", "A", "C", 1, "DEPOT1", "TAB", "%s");\n' % ("x" * 600))
PY
rc=$(run "$dir" "$out/long.txt" 100 0)
[ "$rc" = 1 ] || fail "the long text ended with $rc: $(cat "$dir/stderr.txt")"
grep -q "String too long" "$dir/stderr.txt" && grep -q "DEPOT.INF" "$dir/stderr.txt" ||
  fail "no message naming the file: $(cat "$dir/stderr.txt")"

# 4. MULTIPLAYER on one machine: CREATE GAME with the hour stepped to 13:00,
# the kills stepped 10 to 15 and back, and GUNS ONLY, START hosts: the lobby's row and "Ready to
# go!"; a left click on the own swatch steps the colour 0 to 1, a right click
# back; GO: "Server awaits client response", 300 frames later "Server is
# ready to load" and the flight in mode 2 with the host's settings.
{
  echo "3 key down 39"; echo "4 key up 39"; echo "5 mouse move 0 0"
  click 6 320 259            # MULTIPLAYER
  click 20 320 405           # CREATE GAME
  click 30 302 90            # the hour: 13:00
  click 40 302 160           # kills: 10 to 15
  click 50 207 160           # and back to 10
  click 60 140 195           # GUNS ONLY
  click 70 320 395           # START
  click 90 70 120            # the own swatch: colour 1
  click 100 70 120 right     # and back to 0
  click 120 146 405          # GO
} | sort -n >"$out/host.txt"
dir=$(fresh host)
[ "$(run "$dir" "$out/host.txt" 470 110)" = 0 ] || fail "the host run failed: $(cat "$dir/stderr.txt")"
has "$dir" menu "^10 menu screen gamelist stack main,gamelist$"
has "$dir" menu "^24 menu screen creategame stack main,gamelist,creategame$"
has "$dir" option "^32 option 3 nNetworkHour 13$"
has "$dir" option "^42 option 11 nNetworkNumberOfKills 15$"
has "$dir" option "^52 option 11 nNetworkNumberOfKills 10$"
has "$dir" option "^6[0-9] option 13 isNetworkGunsOnly 1$"
has "$dir" menu "^7[0-9] menu lobby status Ready to go!$"
has "$dir" menu "^7[0-9] menu lobby rows 1$"
has "$dir" menu "^92 menu lobby colour 1$"
has "$dir" menu "^102 menu lobby colour 0$"
has "$dir" menu "^12[0-9] menu loadwait Server awaits client response$"
has "$dir" menu "^4[0-9][0-9] menu loadwait Server is ready to load$"
has "$dir" menu "^4[0-9][0-9] menu flight mode 2 scenario [01]$"
grep -q " net host at " "$dir/trace.txt" || fail "no game hosted"
grep -q " play start mode 2 " "$dir/trace.txt" || fail "no network flight"
plain "$dir/SESSION.FLP" "$dir/session.txt"
grep -q "^nNetworkHour *= 13;" "$dir/session.txt" && grep -q "^nNetworkNumberOfKills *= 10;" "$dir/session.txt" &&
  grep -q "^isNetworkGunsOnly *= TRUE;" "$dir/session.txt" || fail "the host's settings are not the session's: $(grep Network "$dir/session.txt" | tr '\n' '|')"
