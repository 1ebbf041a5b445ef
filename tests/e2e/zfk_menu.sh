#!/usr/bin/env bash
# zfk's front end on the demo menus: the title first, a key to the main menu,
# the ring of buttons skipping the dimmed ones, idle time back to the title,
# the test flight behind its preparing picture and the in-game menu's Quit
# back to the main menu, QUIT's closing picture and the end; a first campaign visit types the
# scenario's presentation, a second skips it; damaged menu files end the
# program naming the file and the fault, the session left as it was.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

run() { zfk_window_run "$@"; }
menu() { awk '$2 == "menu"' "$1/trace.txt"; }
has() {  # <dir> <pattern>: a menu line matching it
  menu "$1" | grep -q -- "$2" || fail "$(basename "$1"): no menu line '$2' in: $(menu "$1" | tr '\n' '|')"
}

# 1. Keys: Space leaves the title; the first Down takes the keyboard, then
# Down walks CAMPAIGN, DOGFIGHT, MULTIPLAYER (the network is offered: the
# connection list has UDP) and PILOTS; Escape is QUIT: the closing picture,
# whose key ends the program.
printf '%s\n' '3 key down 39' '4 key up 39' '6 key down 50 ext' '7 key up 50 ext' \
  '8 key down 50 ext' '9 key up 50 ext' '10 key down 50 ext' '11 key up 50 ext' \
  '12 key down 50 ext' '13 key up 50 ext' '14 key down 50 ext' '15 key up 50 ext' \
  '20 key down 01' '21 key up 01' '30 key down 39' '31 key up 39' >"$out/keys.txt"
dir=$(fresh keys)
[ "$(run "$dir" "$out/keys.txt" 200 2,5,16,25)" = 0 ] || fail "the menus did not end with 0: $(cat "$dir/stderr.txt")"
has "$dir" "screen title stack main,title"
has "$dir" "screen main stack main$"
# A new pilot has the X-35 chosen: the main menu's picture is BACKGND1.
has "$dir" "picture MENU.BACKGND1"
[ "$(menu "$dir" | awk '$3 == "focus" { printf "%s ", $5 }')" = "CAMPAIGN DOGFIGHT MULTIPLAYER PILOTS " ] ||
  fail "focus walk: $(menu "$dir" | awk '$3 == "focus"' | tr '\n' '|')"
has "$dir" "picture MENU.RUNDEMO"
has "$dir" "screen closing stack closing$"
has "$dir" " quit$"
# The frames: the title, the main menu with TEST FLIGHT lit (yellow), the
# closing picture.
for f in 00002 00005 00016 00025; do [ -f "$dir/frames/frame$f.bmp" ] || fail "frame $f not dumped"; done

# 1b. The QUIT item (Up from TEST FLIGHT round the ring) does what Escape does.
printf '%s\n' '3 key down 39' '4 key up 39' '6 key down 48 ext' '7 key up 48 ext' '8 key down 48 ext' \
  '9 key up 48 ext' '11 key down 1c' '12 key up 1c' '20 key down 39' '21 key up 39' >"$out/quit.txt"
dir=$(fresh quit)
[ "$(run "$dir" "$out/quit.txt" 60 0)" = 0 ] || fail "QUIT did not end the program with 0: $(cat "$dir/stderr.txt")"
has "$dir" "item 4 QUIT"
has "$dir" "screen closing stack closing$"
has "$dir" " quit$"

# 2. Idle: the title leaves after 20 s, the main menu after 30 s more.
printf '5 key down 1d\n5 key up 1d\n' >"$out/none.txt"
dir=$(fresh idle)
[ "$(run "$dir" "$out/none.txt" 1560 0)" = 0 ] || fail "the idle run failed: $(cat "$dir/stderr.txt")"
[ "$(menu "$dir" | awk '$3 == "screen" { printf "%s ", $4 }')" = "title main title " ] ||
  fail "idle screens: $(menu "$dir" | tr '\n' '|')"
tick=$(menu "$dir" | awk '$3 == "screen" && $4 == "main" { print $1; exit }')
[ "$tick" -ge 600 ] && [ "$tick" -le 605 ] || fail "the title left at tick $tick"
# Moving the mouse on the main menu (shown at tick 600) is input too: the 30
# idle seconds count from the motion.
printf '%s\n' '700 mouse move 0 0' '710 mouse move 10 10' >"$out/moved.txt"
dir=$(fresh moved)
[ "$(run "$dir" "$out/moved.txt" 1630 0)" = 0 ] || fail "the mouse idle run failed: $(cat "$dir/stderr.txt")"
tick=$(menu "$dir" | awk '$3 == "screen" && $4 == "title" && $1 > 700 { print $1; exit }')
[ -n "$tick" ] && [ "$tick" -ge 1605 ] && [ "$tick" -le 1615 ] || fail "after the mouse moved the title came at tick '$tick'"

# 2b. The menu music: with isCDOn the four parts "SAMPLES\MENU02..05.WAV"
# (tones of a second: 294, 370, 494, 587 Hz) play in a ring from the first
# tick; without it the menus are silent.
music() {  # <dir>: 170 frames on the title with the sound captured
  (cd "$1" && PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$1/registry.txt" PLATFORM_TRACE="$1/trace.txt" \
    PLATFORM_FRAME_LIMIT=170 PLATFORM_SOUND_CAPTURE="$1/capture.wav" "$QM_BIN/zfk" window \
    >"$1/stdout.txt" 2>"$1/stderr.txt") || fail "the music run failed: $(cat "$1/stderr.txt")"
}
loudest() {  # <dir> <from s>: the part heard loudest from there for 0.6 s
  local best=none level=0 hz l
  for hz in 294:MENU02 370:MENU03 494:MENU04 587:MENU05; do
    l=$("$QM_BIN/zfksound" tone "$1/capture.wav" "${hz%%:*}" "$2" "$(awk -v t="$2" 'BEGIN { print t + 0.6 }')" | awk '{print $2}')
    if [ "$l" -gt "$level" ]; then level=$l best=${hz##*:}; fi
  done
  [ "$level" -gt 3000 ] && echo "$best" || echo "none($level)"
}
dir=$(fresh music)
music "$dir"
[ "$(menu "$dir" | awk '$3 == "music" && $4 ~ /^MENU/ { printf "%s ", $4 }' | cut -d' ' -f1-5)" = "MENU02 MENU03 MENU04 MENU05 MENU02" ] ||
  fail "music parts: $(menu "$dir" | awk '$3 == "music"' | tr '\n' '|')"
heard=""
for t in 0.2 1.2 2.2 3.2 4.2; do heard="$heard$(loudest "$dir" $t) "; done
[ "$heard" = "MENU02 MENU03 MENU04 MENU05 MENU02 " ] || fail "the capture holds: $heard"
dir=$(fresh nomusic)
cp "$dir/SESSION.FLP" "$dir/session.txt" && "$QM_BIN/flip" flip "$dir/session.txt" >/dev/null
sed -i 's/^isCDOn *=.*;/isCDOn = FALSE;/' "$dir/session.txt"
grep -q "^isCDOn = FALSE;" "$dir/session.txt" || fail "no isCDOn in the session"
"$QM_BIN/flip" flip "$dir/session.txt" >/dev/null && cp "$dir/session.txt" "$dir/SESSION.FLP"
music "$dir"
[ -z "$(menu "$dir" | awk '$3 == "music" && $4 ~ /^MENU/')" ] || fail "isCDOn off still played the menu music"
[ "$(loudest "$dir" 0.2)" != MENU02 ] || fail "isCDOn off: MENU02 in the capture"
# A damaged part is named; the music stays silent and the menus go on.
dir=$(fresh badmusic)
head -c 100 "$QM_DEMO/SAMPLES/MENU03.WAV" >"$dir/SAMPLES/MENU03.WAV"
music "$dir"
grep -qF 'SAMPLES\MENU03.WAV: a chunk runs past the end of the file; the sound stays silent' "$dir/stderr.txt" ||
  fail "the damaged part was not named: $(cat "$dir/stderr.txt")"
has "$dir" "music off$"
[ -z "$(menu "$dir" | awk '$3 == "music" && $4 ~ /^MENU/')" ] || fail "a damaged part still played the music"

# 3. The test flight and back: the preparing picture, scenario 3 in mode 1;
# Escape, Down and Enter (the in-game menu's "Quit") show the loading
# picture and the main menu again.
printf '%s\n' '9 key down 1c' '10 key up 1c' '60 key down 01' '61 key up 01' '63 key down 50 ext' \
  '64 key up 50 ext' '66 key down 1c' '67 key up 1c' >"$out/flight.txt"
dir=$(fresh flight)
[ "$(run "$dir" "$out/flight.txt" 90 11,70)" = 0 ] || fail "the flight failed: $(cat "$dir/stderr.txt")"
has "$dir" "item 1 TEST FLIGHT"
has "$dir" "loading 1 PREPAR35 PREPARING FOR TAKEOFF\$PLEASE WAIT$"
grep -q " play start mode 1 scenario 3$" "$dir/trace.txt" || fail "no test flight"
# The test flight flies the X-35 (the pilot's aircraft choice becomes 1).
grep -q "^1[0-9] craft .* runway 1 .* model X35A " "$dir/trace.txt" || fail "no X35 on the runway"
has "$dir" "loading 4 BACKGND1 LOADING PLEASE WAIT$"
[ "$(menu "$dir" | awk '$3 == "screen" { s = $0 } END { print $4, $5, $6 }')" = "main stack main" ] ||
  fail "after the flight: $(menu "$dir" | tail -1)"

# 3b. A second pilot who is current keeps his records and stays current: the
# test flight, the in-game menu's Quit, QUIT, a key; the session saved at the end still has
# pilot 1 current with his name and kills (and now the X-35), pilot 0 unused.
printf '%s\n' '9 key down 1c' '10 key up 1c' '60 key down 01' '61 key up 01' '63 key down 50 ext' \
  '64 key up 50 ext' '66 key down 1c' '67 key up 1c' '75 key down 01' '76 key up 01' \
  '85 key down 39' '86 key up 39' >"$out/second.txt"
dir=$(fresh second)
cp "$dir/SESSION.FLP" "$dir/session.txt" && "$QM_BIN/flip" flip "$dir/session.txt" >/dev/null
python3 - "$dir/session.txt" <<'PY' || fail "the demo session has no pilot 1 to edit"
import re, sys
p = sys.argv[1]
s = open(p, newline="").read()
s, n = re.subn(r"nCurrentPlayer( *)= 0;", r"nCurrentPlayer\1= 1;", s, 1)
blocks = s.split("DefinePlayer(")
b = blocks[2]  # pilot 1
b = b.replace('"NEW PILOT",//Name', '"SECOND",//Name', 1).replace("FALSE,//Used", "TRUE,//Used", 1)
b = b.replace("0,//Kills", "7,//Kills", 1)
blocks[2] = b
open(p, "w", newline="").write("DefinePlayer(".join(blocks))
sys.exit(0 if n == 1 and '"SECOND"' in b and "7,//Kills" in b else 1)
PY
"$QM_BIN/flip" flip "$dir/session.txt" >/dev/null && cp "$dir/session.txt" "$dir/SESSION.FLP"
[ "$(run "$dir" "$out/second.txt" 120 0)" = 0 ] || fail "the second pilot's run failed: $(cat "$dir/stderr.txt")"
grep -q " play start mode 1 scenario 3$" "$dir/trace.txt" || fail "the second pilot did not fly"
cp "$dir/SESSION.FLP" "$dir/saved.txt" && "$QM_BIN/flip" flip "$dir/saved.txt" >/dev/null
grep -q "^nCurrentPlayer *= 1;" "$dir/saved.txt" || fail "pilot 1 is no longer current: $(grep nCurrentPlayer "$dir/saved.txt")"
python3 - "$dir/saved.txt" <<'PY' || fail "the pilots after the run are not as they were"
import sys
blocks = open(sys.argv[1], newline="").read().split("DefinePlayer(")
p0, p1 = blocks[1], blocks[2]
ok = "FALSE,//Used" in p0 and '"SECOND",//Name' in p1 and "TRUE,//Used" in p1 and "7,//Kills" in p1 and "\n1,//Plane" in p1
print("" if ok else p0[:120] + " | " + p1[:300])
sys.exit(0 if ok else 1)
PY

# 4. The quick start: DOGFIGHT, START.
zfk_quick_start_keys >"$out/quick.txt"
dir=$(fresh quick)
[ "$(run "$dir" "$out/quick.txt" 20 10)" = 0 ] || fail "the quick start failed: $(cat "$dir/stderr.txt")"
has "$dir" "screen quickstart stack main,quickstart"
# Its values are the session's (the demo's: noon, the first day, guns and
# missiles, scenario 3); the scenario field offers the new pilot's two
# unlocked scenarios only, so it shows and flies the second, scenario 1.
has "$dir" "quickstart hour 12 day 0 guns 0 scenario 3 of 2$"
grep -q " play start mode 3 scenario 1$" "$dir/trace.txt" || fail "no quick start in scenario 1"

# 5. CAMPAIGN: four panels named from "MISC\SCENARIO.DSC", the first two
# open to a new pilot; Right reaches panel 1, Enter chooses scenario 1.
printf '%s\n' '3 key down 39' '4 key up 39' '5 key down 50 ext' '6 key up 50 ext' \
  '7 key down 50 ext' '8 key up 50 ext' '9 key down 1c' '10 key up 1c' \
  '12 key down 4d ext' '13 key up 4d ext' '14 key down 50 ext' '15 key up 50 ext' \
  '17 key down 1c' '18 key up 1c' >"$out/campaign.txt"
dir=$(fresh campaign)
[ "$(run "$dir" "$out/campaign.txt" 30 11,14)" = 0 ] || fail "the campaign run failed: $(cat "$dir/stderr.txt")"
has "$dir" "screen campaign stack main,campaign"
# Down from panel 1 would reach the dimmed panel 3 and goes on to BACK.
[ "$(menu "$dir" | awk '$3 == "focus" { printf "%s ", $4 }')" = "5 6 9 " ] ||
  fail "campaign focus: $(menu "$dir" | awk '$3 == "focus"' | tr '\n' '|')"
has "$dir" "item 9 BACK"
printf '%s\n' '3 key down 39' '4 key up 39' '5 key down 50 ext' '6 key up 50 ext' \
  '7 key down 50 ext' '8 key up 50 ext' '9 key down 1c' '10 key up 1c' \
  '12 key down 4d ext' '13 key up 4d ext' '15 key down 1c' '16 key up 1c' >"$out/pick.txt"
dir=$(fresh pick)
[ "$(run "$dir" "$out/pick.txt" 30 0)" = 0 ] || fail "the pick run failed: $(cat "$dir/stderr.txt")"
has "$dir" "scenario 1$"
# An index outside the four scenarios ends the program naming the file.
dir=$(fresh badscenario)
printf 'DefineScenario(7, 0, "SEVEN", "");\n' >"$dir/MISC/SCENARIO.DSC"
before=$(md5sum <"$dir/SESSION.FLP")
[ "$(run "$dir" "$out/campaign.txt" 30 0)" = 1 ] || fail "DefineScenario(7) did not end the program with 1"
[ "$(md5sum <"$dir/SESSION.FLP")" = "$before" ] || fail "DefineScenario(7): the session was written"
grep -q 'MISC.SCENARIO.DSC: DefineScenario index 7 is outside 0 to 3' "$dir/stderr.txt" ||
  fail "DefineScenario(7): $(cat "$dir/stderr.txt")"

# 5b. The mouse: CAMPAIGN, a click on panel 1 types <PRESENTS1> over
# "S1\MENU\PRESENTS" a character every 6 frames; Enter completes it, Enter
# again shows the welcome picture and the briefing; BACK, and
# a second visit goes straight to the briefing, whose TAKEOFF flies scenario
# 1. (The pointer's first position starts
# the motion: the move to 0,0 puts it where the menus' cursor is.)
present() {  # <frame of the first Enter>: the whole click path
  printf '%s\n' '3 key down 39' '4 key up 39' '6 mouse move 0 0' '8 mouse move 320 190' \
    '10 mouse down left 320 190' '12 mouse up left 320 190' '16 mouse move 470 150' \
    '18 mouse down left 470 150' '20 mouse up left 470 150' "$1 key down 1c" "$(($1 + 1)) key up 1c" \
    "$(($1 + 10)) key down 1c" "$(($1 + 11)) key up 1c" "$(($1 + 20)) mouse move 560 398" \
    "$(($1 + 22)) mouse down left 560 398" "$(($1 + 24)) mouse up left 560 398" \
    "$(($1 + 30)) mouse move 470 150" "$(($1 + 32)) mouse down left 470 150" "$(($1 + 34)) mouse up left 470 150" \
    "$(($1 + 40)) mouse move 560 372" "$(($1 + 42)) mouse down left 560 372" "$(($1 + 44)) mouse up left 560 372"
}
present 120 >"$out/present.txt"
dir=$(fresh present)
[ "$(run "$dir" "$out/present.txt" 200 17,30,60,125,140,175,195)" = 0 ] || fail "the presentation run failed: $(cat "$dir/stderr.txt")"
has "$dir" "scenario 1$"
# Panels 0 and 1 named from the scenario list, 2 and 3 not available; the
# pointer over panel 1 shows its description in the help line.
has "$dir" "panels NORTHERN CAPE|RIVER DELTA|(Not Available)|(Not Available)$"
has "$dir" "^1[6-9] menu help Strike the bridges of the delta"
has "$dir" "picture S1.MENU.PRESENTS"
has "$dir" "screen typewriter stack main,campaign,typewriter"
# The title "RIVER DELTA" from frame 26 on, one character every 6 frames.
[ "$(menu "$dir" | awk '$3 == "type" { printf "%s", $4 }' | cut -c1-10)" = "RIVERDELTA" ] ||
  fail "typed: $(menu "$dir" | awk '$3 == "type"' | tr '\n' '|')"
[ "$(menu "$dir" | awk '$3 == "type" { if (n++ && $1 - last != 6) bad = 1; last = $1 } END { print (n > 10 && !bad) }')" = 1 ] ||
  fail "not a character every 6 frames: $(menu "$dir" | awk '$3 == "type" { printf "%s ", $1 }')"
[ "$(menu "$dir" | awk '$3 == "type" && !t { t = $1 } END { print t }')" = 26 ] || fail "the first character came late"
[ "$(menu "$dir" | awk '$3 == "type" { t = $1 } END { print t }')" -lt 121 ] || fail "typing went on after Enter"
has "$dir" "^121 menu typed$"
has "$dir" "^131 menu loading 0 .WELCOME"
has "$dir" "^131 menu screen briefing stack main,campaign,briefing"
[ "$(menu "$dir" | awk '$3 == "screen" && $4 == "typewriter"' | wc -l)" = 1 ] || fail "the second visit presented again"
[ "$(menu "$dir" | awk '$3 == "screen" { s = $4 " " $5 " " $6 } END { print s }')" = "briefing stack main,campaign,briefing" ] ||
  fail "the second visit: $(menu "$dir" | tail -3 | tr '\n' '|')"
has "$dir" "item 5 TAKEOFF"
grep -q " play start mode 1 scenario 1$" "$dir/trace.txt" || fail "TAKEOFF did not fly scenario 1"
for f in 00060 00125; do [ -f "$dir/frames/frame$f.bmp" ] || fail "frame $f not dumped"; done
# A key other than Enter and Space neither hurries nor leaves the page; Esc
# leaves it for the scenario choice at once.
printf '%s\n' '3 key down 39' '4 key up 39' '6 mouse move 0 0' '8 mouse move 320 190' \
  '10 mouse down left 320 190' '12 mouse up left 320 190' '16 mouse move 470 150' \
  '18 mouse down left 470 150' '20 mouse up left 470 150' '40 key down 1e' '41 key up 1e' \
  '60 key down 01' '61 key up 01' >"$out/escape.txt"
dir=$(fresh escape)
[ "$(run "$dir" "$out/escape.txt" 70 0)" = 0 ] || fail "the Escape run failed: $(cat "$dir/stderr.txt")"
[ -z "$(menu "$dir" | awk '$3 == "typed" || ($1 < 60 && $3 == "screen" && $4 != "typewriter" && $1 > 20)')" ] ||
  fail "A hurried or left the page: $(menu "$dir" | tr '\n' '|')"
has "$dir" "^60 menu screen campaign stack main,campaign$"
# Texts no phrase file should hold: a code ending the text, a word of 1500
# characters; both type within their bytes (the sanitizers watch) and Enter
# still completes and leaves.
for text in 'A //D3\' "$(printf 'B%.0s' $(seq 1500))"; do
  dir=$(fresh oddtext)
  printf '<PRESENTS1> "%s"\n' "$text" >"$dir/plib.txt"
  "$QM_BIN/zfkdemo" plib "$dir/plib.txt" "$dir/TEXT/ENGLISH/PLIB.FLP" >/dev/null
  [ "$(run "$dir" "$out/present.txt" 170 0)" = 0 ] || fail "a text of ${#text} bytes: $(cat "$dir/stderr.txt")"
  # The short one is typed by frame 121, whose Enter leaves at once.
  if [ ${#text} -gt 100 ]; then has "$dir" "^121 menu typed$"; fi
  has "$dir" " menu screen briefing stack main,campaign,briefing"
  rm -rf "$dir"
done

# 6. Damaged files: a tile map a byte short, a font a byte short.
bad() {  # <name> <file> <pattern of the message>
  local d
  d=$(fresh "$1")
  head -c $(($(stat -c %s "$d/$2") - 1)) "$QM_DEMO/$2" >"$d/$2"
  local before
  before=$(md5sum <"$d/SESSION.FLP")
  [ "$(run "$d" "$out/keys.txt" 60 0)" = 1 ] || fail "$1: a damaged $2 did not end the program with 1"
  grep -q "$3" "$d/stderr.txt" || fail "$1: $(cat "$d/stderr.txt")"
  [ "$(md5sum <"$d/SESSION.FLP")" = "$before" ] || fail "$1: the session was written"
}
bad tilemap MENU/MAINMENU.DSC 'MENU.MAINMENU.DSC is 1199 bytes, not the 1200'
bad font MENU/MENUFONT.RAW 'MENU.MENUFONT.RAW is [0-9]* bytes, shorter than'
echo ok
