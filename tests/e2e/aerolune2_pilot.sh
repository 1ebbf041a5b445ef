#!/usr/bin/env bash
# aerolune2's pilot screens headless on the demo data: a new pilot made by
# the first Fly, a flight and its record in the summary and the log file, the
# logbook screen with its list, and damaged log files.
# One part per CTest test (logs, list, bad, quick, lessons, rack, viewer,
# files), so that they run side by side.
set -euo pipefail
part="${1:-all}"
want_part() { [ "$part" = all ] || [ "$part" = "$1" ]; }
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/rlogbook.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
rm -rf logs
fail() { echo "FAIL: $*"; exit 1; }
run() {  # run <name> <script> <frame limit> <switches...>
  local name=$1 script=$2 limit=$3
  shift 3
  printf '%b' "$script" > "$out/$name.keys"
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
pixel() { convert "$(frame "$1" "$2")" -format "%[pixel:p{$3,$4}]" info:; }
area() { convert "$(frame "$1" "$2")" -crop "$3" rgb:- | md5sum | cut -d' ' -f1; }
screens() { awk '$2 == "screen" { printf "%s ", $3 }' "$out/$1.trace"; }
click() { printf '%d mouse move %d %d\\n%d mouse down left %d %d\\n%d mouse up left %d %d\\n' "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3"; }
rclick() { printf '%d mouse move %d %d\\n%d mouse down right %d %d\\n%d mouse up right %d %d\\n' "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3"; }
key() { printf '%d key down %s\\n%d key up %s\\n' "$1" "$2" "$(($1 + 1))" "$2"; }
dump() { "$QM_BIN/logbook" dump "$1"; }
base=(+nomovie +skip_dx5_check +no_splash)
fly=(305 240); airfly=(310 240); airlog=(40 320); back=(490 18); done=(310 445)

if want_part logs; then
# 1. The first Fly with no "CurrentLog": logs/DEFAULT.LOG (622 bytes), the
# pilot screen with the focus in the name; a typed name and Enter three
# times move the focus to text A, text B, then the flight summary.
script="$(click 10 "${fly[@]}")$(key 20 1e)$(key 22 20)$(key 24 1e)$(key 30 1c)$(key 34 26)$(key 40 1c)$(key 44 2e)$(key 50 1c)"
run new "$script" 70 "${base[@]}"
[ "$(screens new)" = "MainMenu PilotInfo FlightInfo " ] || fail "new: screens $(screens new)"
grep -q 'pilot focus 1' "$out/new.trace" && grep -q 'pilot focus 2' "$out/new.trace" || fail "new: the focus did not move"
[ "$(stat -c %s logs/DEFAULT.LOG)" = 622 ] || fail "new: DEFAULT.LOG is $(stat -c %s logs/DEFAULT.LOG) bytes"
dump logs/DEFAULT.LOG > "$out/new.dump"
grep -qx 'name ada' "$out/new.dump" && grep -qx 'texta l' "$out/new.dump" && grep -qx 'textb c' "$out/new.dump" \
  || fail "new: $(head -3 "$out/new.dump")"
grep -qx 'CurrentLog DEFAULT.LOG' arl2.cfg || fail "new: arl2.cfg $(grep -i log arl2.cfg)"
# The typed name on the pilot screen (dark letters where the field was empty).
[ "$(area new 5 60x20+240+98)" != "$(area new 28 60x20+240+98)" ] || fail "new: the name is not shown"

# 2. The next start opens it: Fly goes to the airport screen at once; a
# flight; Escape gives the summary with the flight's record (departure
# dema) and an editable remark, kept in the file after Done.
script="$(click 10 "${fly[@]}")$(click 20 "${airfly[@]}")$(key 70 01)$(key 90 18)$(key 92 25)$(click 100 "${done[@]}")"
run flight "$script" 120 "${base[@]}"
[ "$(screens flight)" = "MainMenu UIAirport FlightInfo UIAirport " ] || fail "flight: screens $(screens flight)"
dump logs/DEFAULT.LOG > "$out/flight.dump"
grep -q '^record .* from=dema to=dema remarks=ok$' "$out/flight.dump" || fail "flight: $(cat "$out/flight.dump")"
grep -q 'arrival dema' "$out/flight.trace" || fail "flight: no arrival airport"
grep -qx 'last 1' "$out/flight.dump" || fail "flight: no new current record"
grep -qx 'name ada' "$out/flight.dump" || fail "flight: the pilot was lost"
# The record's frame on the summary page (its frame line at the left edge).
[ "$(pixel flight 95 20 100)" = "$(pixel flight 95 21 100)" ] && [ "$(pixel flight 95 20 100)" != "$(pixel flight 95 40 200)" ] \
  || fail "flight: no record frame: $(pixel flight 95 20 100)"

# 3. A new pilot's first flight, as the demo comes and with no aircraft
# chosen at all: the pilot screen, Enter three times, Done, Fly. Both fly
# the trainer from the airfield for five seconds without a crash (the float
# plane, first of the list, cannot stand there), and the record names it.
for cfg in shipped none; do
  rm -rf logs arl2.cfg
  [ "$cfg" = none ] || cp "$QM_DEMO/arl2.cfg" arl2.cfg
  script="$(click 10 "${fly[@]}")$(key 20 1e)$(key 24 1c)$(key 28 1c)$(key 32 1c)$(click 40 "${done[@]}")"
  script+="$(click 50 "${airfly[@]}")$(key 220 01)$(click 240 "${done[@]}")"
  run "first-$cfg" "$script" 260 "${base[@]}"
  [ "$(screens "first-$cfg")" = "MainMenu PilotInfo FlightInfo UIAirport FlightInfo UIAirport " ] \
    || fail "first $cfg: screens $(screens "first-$cfg")"
  dump logs/DEFAULT.LOG > "$out/first-$cfg.dump"
  grep -q '^record .* crashes=0 .* type=Demo1 id=D[0-9]QM from=dema ' "$out/first-$cfg.dump" \
    || fail "first $cfg: $(grep record "$out/first-$cfg.dump")"
  [ "$(awk '$2 == "fm" && / contact=2 /' "$out/first-$cfg.trace" | wc -l)" = 0 ] || fail "first $cfg: the trainer crashed"
  # Nobody chose an aircraft: nothing to tell the pilot.
  ! grep -q '^Aircraft: ' "$out/first-$cfg.err" || fail "first $cfg: $(grep '^Aircraft: ' "$out/first-$cfg.err")"
done

fi

if want_part list; then
# 3. The logbook screen from the airport screen: two logs listed by pilot
# name, the current one first; New makes pilot002.log and shows the pilot
# screen; back on the list, delete mode removes a clicked log.
mkdir -p logs && rm -f logs/*
printf 'name Amelia\ntexta ATP\nrecord type=beaver id=b3QM from=dema to=demb time=3725.9 takeoffs=1 landings=1 single=3725 day=3725 total=3725 remarks=first\ntotals takeoffs=1 landings=1 single=3725.9 day=3725.9 total=3725.9\n' > "$out/p0.txt"
printf 'texta none\n' > "$out/p1.txt"
"$QM_BIN/logbook" write "$out/p0.txt" logs/pilot000.log
"$QM_BIN/logbook" write "$out/p1.txt" logs/pilot001.log
touch arl2.cfg && sed -i '/^CurrentLog /d' arl2.cfg && echo 'CurrentLog pilot000.log' >> arl2.cfg
row1=(150 130); new=(275 408); delete=(405 408); tablog=(40 18)
script="$(click 10 "${fly[@]}")$(click 20 "${airlog[@]}")$(click 40 "${new[@]}")$(click 50 "${tablog[@]}")"
script+="$(click 60 "${delete[@]}")$(click 70 "${row1[@]}")$(click 90 "${back[@]}")"
run list "$script" 110 "${base[@]}"
[ "$(screens list)" = "MainMenu UIAirport LoadSave PilotInfo LoadSave LoadSave UIAirport " ] || fail "list: screens $(screens list)"
grep -q 'loadsave logs 2 offset 0' "$out/list.trace" || fail "list: $(grep loadsave "$out/list.trace")"
[ "$(stat -c %s logs/pilot002.log)" = 622 ] || fail "list: no pilot002.log"
[ ! -f logs/pilot001.log ] || fail "list: the deleted log is still there"
[ -f logs/pilot000.log ] && [ -f logs/pilot002.log ] || fail "list: a log went missing: $(ls logs)"
grep -qx 'CurrentLog pilot002.log' arl2.cfg || fail "list: $(grep CurrentLog arl2.cfg)"
# The current log's row in green, the unknown pilot's in white.
rowpix="$(convert "$(frame list 30)" -crop 300x20+130+86 txt:-)"
grep -Eq 'lime|srgb\(0,2[45][0-9],0\)' <<<"$rowpix" || fail "list: no green row"
# The pilot screen shows the totals of the log it was given (pilot000 was current).
grep -q 'screen PilotInfo' "$out/list.trace"

# 3b. In open mode a click on a row opens its log: the list is filled again
# with the rows' buttons made anew under the click, and the screen goes on.
rm -f logs/*
"$QM_BIN/logbook" write "$out/p0.txt" logs/pilot000.log
"$QM_BIN/logbook" write "$out/p1.txt" logs/pilot001.log
sed -i '/^CurrentLog /d' arl2.cfg && echo 'CurrentLog pilot000.log' >> arl2.cfg
row0=(150 94)
script="$(click 10 "${fly[@]}")$(click 20 "${airlog[@]}")$(click 30 "${row1[@]}")$(click 40 "${row0[@]}")$(click 50 "${row1[@]}")"
script+="$(click 60 "${back[@]}")"
run open "$script" 80 "${base[@]}"
[ "$(screens open)" = "MainMenu UIAirport LoadSave UIAirport " ] || fail "open: screens $(screens open)"
[ "$(grep -c 'loadsave logs 2 offset 0' "$out/open.trace")" = 4 ] || fail "open: $(grep loadsave "$out/open.trace")"
grep -qx 'CurrentLog pilot001.log' arl2.cfg || fail "open: $(grep CurrentLog arl2.cfg)"
# The opened log's row turns green, the one before white.
[ "$(area open 28 300x20+130+122)" != "$(area open 38 300x20+130+122)" ] || fail "open: the clicked row did not change"

# 3c. The pilot screen's next button: a left click gives the flight summary,
# a right click the logbook list.
pilottab=(190 18); next=(570 447)
script="$(click 10 "${fly[@]}")$(click 20 "${airlog[@]}")$(click 30 "${pilottab[@]}")$(rclick 40 "${next[@]}")"
script+="$(click 50 "${pilottab[@]}")$(click 60 "${next[@]}")"
run next "$script" 75 "${base[@]}"
[ "$(screens next)" = "MainMenu UIAirport LoadSave PilotInfo LoadSave PilotInfo FlightInfo " ] || fail "next: screens $(screens next)"

# A pilot name of 127 letters is cut to the list's panel: beside the panel
# the row's band is the screen's picture, as beside a short name's row.
rm -f logs/*
printf 'name %s\n' "$(printf 'W%.0s' $(seq 127))" > "$out/long.txt"
"$QM_BIN/logbook" write "$out/long.txt" logs/pilot000.log
"$QM_BIN/logbook" write "$out/p1.txt" logs/pilot001.log
sed -i '/^CurrentLog /d' arl2.cfg && echo 'CurrentLog pilot000.log' >> arl2.cfg
run longname "$(click 10 "${fly[@]}")$(click 20 "${airlog[@]}")" 32 "${base[@]}"
[ "$(screens longname)" = "MainMenu UIAirport LoadSave " ] || fail "long name: screens $(screens longname)"
[ "$(area longname 30 99x20+541+86)" = "$(area list 30 99x20+541+86)" ] || fail "long name: the row runs past the panel"
# The row shows the name's beginning, lit green (the current log).
rowpix="$(convert "$(frame longname 30)" -crop 60x20+130+86 txt:-)"
grep -Eq 'lime|srgb\(0,2[45][0-9],0\)' <<<"$rowpix" || fail "long name: no name in the row"

# 4. Page Up and Page Down scroll by 7 within bounds: 20 logs.
rm -f logs/*
for i in $(seq -w 0 19); do "$QM_BIN/logbook" write "$out/p1.txt" logs/pilot0$i.log; done
script="$(click 10 "${fly[@]}")$(click 20 "${airlog[@]}")$(key 30 '51 ext')$(key 40 '51 ext')$(key 50 '49 ext')$(key 60 '49 ext')$(key 70 '49 ext')"
run scroll "$script" 90 "${base[@]}"
[ "$(awk '$2 == "loadsave" { printf "%s ", $6 }' "$out/scroll.trace")" = "0 7 12 5 0 0 " ] \
  || fail "scroll: offsets $(awk '$2 == "loadsave" { printf "%s ", $6 }' "$out/scroll.trace")"

fi

if want_part bad; then
# 5. Damaged logs: cut inside record 3, a header claiming 5000 or -7 records.
mkdir -p logs
printf 'name Cut\nrecord remarks=r0\nrecord remarks=r1\nrecord remarks=r2\nrecord remarks=r3\nrecord remarks=r4\n' > "$out/cut.txt"
"$QM_BIN/logbook" write "$out/cut.txt" logs/cut.log
head -c $((166 + 116 + 3 * 340 + 100)) logs/cut.log > logs/cut3.log
dump logs/cut3.log > "$out/cut3.dump" 2> "$out/cut3.err"
grep -qx 'last 3' "$out/cut3.dump" && grep -q 'remarks=r2$' "$out/cut3.dump" || fail "cut: $(cat "$out/cut3.dump")"
for claim in 5000 -7; do
  cp logs/cut.log logs/claim.log
  python3 -c "import struct,sys; f=open('logs/claim.log','r+b'); f.seek(162); f.write(struct.pack('<h', $claim))"
  dump logs/claim.log > "$out/claim.dump" 2> "$out/claim.err"
  grep -qx 'last 6' "$out/claim.dump" || fail "claim $claim: $(tail -1 "$out/claim.dump")"
  grep -q 'outside 0..99' "$out/claim.err" || fail "claim $claim: not said"
done
# The program opens the cut log and goes on with its empty current record.
rm -f logs/pilot0*.log logs/claim.log logs/cut.log
touch arl2.cfg && sed -i '/^CurrentLog /d' arl2.cfg && echo 'CurrentLog cut3.log' >> arl2.cfg
run cut "$(click 10 "${fly[@]}")$(click 20 "${airfly[@]}")$(key 70 01)$(click 90 "${done[@]}")" 110 "${base[@]}"
grep -q 'Logbook: .*cut3.log: record 3 is cut short' "$out/cut.err" || fail "cut: $(grep Logbook "$out/cut.err")"
dump logs/cut3.log > "$out/cut.dump"
grep -qx 'last 4' "$out/cut.dump" && grep -q 'from=dema to=dema remarks=$' "$out/cut.dump" || fail "cut: $(cat "$out/cut.dump")"

fi

if want_part quick; then
# 6. Quick flight: "+quick" starts on the screen. From the menu: precipitation
# 2 makes the weather kind 4, weather 1 then ends the precipitation, lightning
# on in weather 3 makes it 2; Cancel restores every choice; Fly flies, and
# the flight returns to the screen without a summary.
run quickstart "$(key 20 01)" 30 "${base[@]}" +quick
[ "$(screens quickstart | cut -d' ' -f1)" = QuickFlight ] || fail "quick: first screen $(screens quickstart)"
drag() { printf '%d mouse move %d %d\\n%d mouse down left %d %d\\n%d mouse move %d %d\\n%d mouse move %d %d\\n%d mouse up left %d %d\\n' \
  "$1" "$2" "$4" "$(($1 + 1))" "$2" "$4" "$(($1 + 2))" "$(( ($2 + $3) / 2 ))" "$4" "$(($1 + 4))" "$3" "$4" "$(($1 + 5))" "$3" "$4"; }
weather=168; precip=204; lightning=312
# A right click on the wind direction steps it back, a left one forward
# again; an airport chosen with the location button's start selector is
# restored by Cancel too, in the world and in arl2.cfg.
location=(415 407); wind=(215 407)
script="$(click 10 300 270)$(drag 20 221 354 $precip)$(drag 30 419 271 $weather)$(drag 40 271 370 $weather)$(drag 50 221 419 $lightning)"
script+="$(rclick 62 "${wind[@]}")$(click 66 "${wind[@]}")"
script+="$(click 70 415 447)$(click 80 300 270)$(click 90 555 447)$(key 140 01)"
run quick "$script" 160 "${base[@]}"
wind0="$(awk '$2 == "quick" && $3 == "enter" { print $13; exit }' "$out/quick.trace")"
winds="$(awk '$2 == "quick" && $3 == "wind" { printf "%s ", $13 }' "$out/quick.trace")"
[ "$winds" = "$(( (wind0 + 7) % 8 )) $wind0 " ] || fail "quick: wind from $wind0 stepped $winds"
# The next airport chosen and cancelled, the run ends on the main menu:
# arl2.cfg keeps the airport it had.
airport_before="$(grep -i '^airport ' arl2.cfg || true)"
run cancel "$(click 10 300 270)$(click 20 "${location[@]}")$(click 35 400 210)$(click 50 520 221)$(click 65 415 447)" 85 "${base[@]}"
[ "$(screens cancel)" = "MainMenu QuickFlight FBO Popup QuickFlight MainMenu " ] || fail "cancel: screens $(screens cancel)"
grep -q ' planner airport demb$' "$out/cancel.trace" || fail "cancel: DEMB was not chosen"
[ "$(grep -i '^airport ' arl2.cfg || true)" = "$airport_before" ] \
  || fail "cancel: arl2.cfg has '$(grep -i '^airport ' arl2.cfg)' for '$airport_before'"
q() { grep -c "quick $1" "$out/quick.trace" || true; }
[ "$(q 'slider weather 4 precipitation 2 lightning 0')" -ge 1 ] || fail "quick: precipitation did not make storm weather"
[ "$(q 'slider weather 1 precipitation 0 lightning 0')" -ge 1 ] || fail "quick: weather 1 kept the precipitation"
[ "$(q 'slider weather 2 precipitation 0 lightning 1')" -ge 1 ] || fail "quick: lightning in weather 3 did not make it 2"
[ "$(grep 'quick enter' "$out/quick.trace" | cut -d' ' -f3- | sort -u | wc -l)" = 1 ] || fail "quick: Cancel did not restore: $(grep 'quick enter' "$out/quick.trace")"
[ "$(screens quick)" = "MainMenu QuickFlight MainMenu QuickFlight QuickFlight " ] || fail "quick: screens $(screens quick)"
grep -q 'World enter' "$out/quick.err" || fail "quick: Fly did not fly"
# The value label of the weather shows the storm while the precipitation is set.
[ "$(area quick 25 160x20+450+159)" != "$(area quick 15 160x20+450+159)" ] || fail "quick: the weather label did not change"

# Random draws every choice from the start-up seed ("random"): the same seed
# gives the same flight; precipitation comes with storm weather and no
# lightning; the drawn aircraft is stored in "plane" and flies.
random=(215 447); qfly=(555 447)
for n in 1 2; do
  touch arl2.cfg && sed -i '/^plane /d' arl2.cfg
  run "random$n" "$(click 10 "${random[@]}")$(click 20 "${random[@]}")$(click 30 "${qfly[@]}")$(key 70 01)" 85 "${base[@]}" +quick random=5
  grep 'quick random' "$out/random$n.trace" | cut -d' ' -f2- > "$out/random$n.draws"
  cp arl2.cfg "$out/random$n.cfg"
done
[ "$(wc -l < "$out/random1.draws")" = 2 ] || fail "random: $(cat "$out/random1.draws")"
cmp -s "$out/random1.draws" "$out/random2.draws" || fail "random: one seed, two flights: $(cat "$out/random"?.draws)"
[ "$(sort -u "$out/random1.draws" | wc -l)" = 2 ] || fail "random: the second draw repeats the first"
while read -r _ _ _ weather _ precipitation _ lightning _; do
  [ "$precipitation" = 0 ] || { [ "$weather" = 4 ] && [ "$lightning" = 0 ]; } || fail "random: weather $weather precipitation $precipitation lightning $lightning"
done < "$out/random1.draws"
grep -q '^plane ' "$out/random1.cfg" || fail "random: no plane stored"
grep -q 'World enter' "$out/random1.err" || fail "random: Fly did not fly"
[ "$(area random1 5 640x380+0+60)" != "$(area random1 15 640x380+0+60)" ] || fail "random: the screen did not change"
# The screen's aircraft are the shared list's, a "parent" pile's among them:
# an aircraft there stays chosen, and Fly keeps it in "plane".
mkdir -p "$out/parent/plnpile" && cp plnpile/Demo2.res "$out/parent/plnpile/Extra.res"
touch arl2.cfg && sed -i '/^plane /d' arl2.cfg && echo 'plane Extra' >> arl2.cfg
run qparent "$(click 10 "${qfly[@]}")$(key 50 01)" 65 "${base[@]}" +quick "parent=$out/parent"
grep -qix 'plane Extra' arl2.cfg || fail "quick parent: $(grep '^plane ' arl2.cfg)"
grep -q 'World enter' "$out/qparent.err" || fail "quick parent: Fly did not fly"
sed -i '/^parent /d' arl2.cfg

fi

if want_part lessons; then
# 7. Lessons from the airport screen: lesson 1's two pages with menu, next,
# previous and fly; the first page marks "Lesson1FirstPageViewed 1"; fly
# selects adv\lessons\lesson1.adv and a flight starts.
touch arl2.cfg && sed -i '/^CurrentLog /d' arl2.cfg
script="$(click 10 "${fly[@]}")$(click 20 "${back[@]}")$(click 30 50 167)$(click 40 240 118)$(click 50 415 447)"
script+="$(click 60 215 447)$(click 70 415 447)$(click 80 555 447)$(key 120 01)"
run lessons "$script" 135 "${base[@]}"
[ "$(screens lessons)" = "MainMenu PilotInfo UIAirport UILessons UILesson2 UILesson2 UILesson2 UILesson2 FlightInfo " ] \
  || fail "lessons: screens $(screens lessons)"
[ "$(awk '$2 == "screen" && $3 == "UILesson2" { printf "%s ", $5 }' "$out/lessons.trace")" = "0 1 0 1 " ] \
  || fail "lessons: pages $(awk '$2 == "screen" && $3 == "UILesson2" { printf "%s ", $5 }' "$out/lessons.trace")"
grep -qx 'Lesson1FirstPageViewed 1' arl2.cfg || fail "lessons: $(grep Lesson arl2.cfg)"
grep -q ' adv select adv\\lessons\\lesson1.adv ' "$out/lessons.trace" || fail "lessons: no adventure selected"
grep -q 'World enter' "$out/lessons.err" || fail "lessons: no flight"
# The two pages differ (the second has its picture), the menu differs from both.
[ "$(area lessons 45 640x400+0+70)" != "$(area lessons 55 640x400+0+70)" ] || fail "lessons: the pages look the same"

# 8. The summary's pages: seven records give three pages, the summary opens
# on the last with one record; Next there does nothing; Previous goes back a
# page at a time, and on the first page to the pilot screen.
{ echo "name Seven"; for i in 1 2 3 4 5 6 7; do echo "record type=Demo1 from=dema to=demb time=$((i * 600)) remarks=flight $i"; done; } > "$out/seven.txt"
mkdir -p logs
"$QM_BIN/logbook" write "$out/seven.txt" logs/seven.log
touch arl2.cfg && sed -i '/^CurrentLog /d' arl2.cfg && echo 'CurrentLog seven.log' >> arl2.cfg
prev=(60 447); next=(560 447); tabsum=(340 18)
script="$(click 10 "${fly[@]}")$(click 20 "${airlog[@]}")$(click 30 "${tabsum[@]}")$(click 40 "${next[@]}")"
script+="$(click 50 "${prev[@]}")$(click 60 "${prev[@]}")$(click 70 "${prev[@]}")"
run pages "$script" 85 "${base[@]}"
[ "$(awk '$2 == "summary" { printf "%s/%s:%s ", $4, $6, $8 }' "$out/pages.trace")" = "3/3:1 2/3:3 1/3:3 " ] \
  || fail "pages: $(grep summary "$out/pages.trace")"
[ "$(screens pages)" = "MainMenu UIAirport LoadSave FlightInfo FlightInfo FlightInfo PilotInfo " ] || fail "pages: screens $(screens pages)"
# The last page's one record: its time text on the page.
[ "$(area pages 38 200x20+34+100)" != "$(area pages 38 200x20+34+218)" ] || fail "pages: the record's fields are not shown"
fi

if want_part rack; then
# 9. The aircraft rack from the seaplane base's airport screen (DEMC, kind
# 3, a field for aircraft that can alight on water): the nine demo aircraft
# give two pages; the first hangs the seven aircraft with that mark (Demo1
# has none) and a next-page button, the second Demo8 alone and a
# previous-page button in the same place. The chosen aircraft's key shows
# its lit look. A click on beaver stores "plane", and the float plane flies
# from the base's spot on the water. At DEMA, an airfield, the float plane
# cannot stand: the flight says so and flies the trainer, whose name the
# record bears.
touch arl2.cfg && sed -i '/^CurrentLog /d;/^plane /d' arl2.cfg && echo 'plane Demo3' >> arl2.cfg
rack=(50 247); page=(560 445); beaver=(100 150)
script="$(click 10 "${fly[@]}")$(click 20 "${back[@]}")$(click 30 "${rack[@]}")$(click 40 "${page[@]}")"
script+="$(click 50 "${page[@]}")$(click 60 "${beaver[@]}")$(click 70 "${airfly[@]}")$(key 110 01)"
run rack "$script" 125 "${base[@]}" airport=demc
[ "$(screens rack)" = "MainMenu PilotInfo UIAirport UIKeyrack UIKeyrack UIKeyrack UIAirport FlightInfo " ] \
  || fail "rack: screens $(screens rack)"
[ "$(awk '$2 == "keyrack" && $3 == "page" { printf "%s/%s:%s+%s ", $4, $6, $8, $10 }' "$out/rack.trace")" = "0/2:7+1 1/2:1+1 0/2:7+1 " ] \
  || fail "rack: pages $(grep keyrack "$out/rack.trace")"
grep -qi 'keyrack pick beaver' "$out/rack.trace" || fail "rack: no pick"
grep -qix 'plane beaver' arl2.cfg || fail "rack: arl2.cfg $(grep '^plane' arl2.cfg)"
grep -q 'World enter' "$out/rack.err" || fail "rack: no flight"
! grep -qi 'cannot stand' "$out/rack.err" || fail "rack: $(grep -i 'cannot stand' "$out/rack.err")"
dump logs/DEFAULT.LOG > "$out/rack.dump"
grep -q '^record .* type=Beaver id=B[0-9]QM from=demc ' "$out/rack.dump" || fail "rack: the flight did not fly the float plane: $(grep record "$out/rack.dump")"
script="$(click 10 "${fly[@]}")$(click 20 "${back[@]}")$(click 70 "${airfly[@]}")$(key 110 01)"
run landed "$script" 125 "${base[@]}" airport=dema
grep -qix 'Aircraft: beaver cannot stand on land where this flight starts: Demo1 flies instead.' "$out/landed.err" \
  || fail "landed: $(grep -i 'cannot stand\|^Aircraft' "$out/landed.err")"
dump logs/DEFAULT.LOG > "$out/landed.dump"
grep -q '^record .* type=Demo1 id=D[0-9]QM from=dema ' "$out/landed.dump" || fail "landed: the flight did not fly the trainer: $(grep record "$out/landed.dump")"
# Demo3 (chosen at the start) hangs lit, Demo2 beside it plain; the pages differ.
[ "$(pixel rack 36 361 130)" != "$(pixel rack 36 211 130)" ] || fail "rack: the chosen key is not lit"
[ "$(area rack 36 80x110+60+96)" != "$(area rack 46 80x110+60+96)" ] || fail "rack: the pages look the same"
fi

if want_part viewer; then
# 10. The model viewer from the airport screen: the first aircraft with its
# caption; a right click on the models button shows the next; a left drag
# turns the model, an Alt drag of 100 pixels up moves it e^2 times as far; a
# left click lists the 27 models in the pop-up (10 rows and two arrows), the
# down arrow scrolls by 9 and a row shows its model on return; a click
# outside the list closes it without a choice. Back, then a flight flies the
# aircraft chosen before ("plane"), not the last one shown.
touch arl2.cfg && sed -i '/^CurrentLog /d;/^plane /d' arl2.cfg && echo 'plane Demo3' >> arl2.cfg
viewer=(560 207); models=(200 446); vback=(440 446)
drag() { printf '%d mouse move %d %d\\n%d mouse down left %d %d\\n%d mouse move %d %d\\n%d mouse move %d %d\\n%d mouse up left %d %d\\n' \
  "$1" "$2" "$3" "$(($1 + 1))" "$2" "$3" "$(($1 + 2))" "$(( ($2 + $4) / 2 ))" "$(( ($3 + $5) / 2 ))" "$(($1 + 4))" "$4" "$5" "$(($1 + 5))" "$4" "$5"; }
rclick() { printf '%d mouse move %d %d\\n%d mouse down right %d %d\\n%d mouse up right %d %d\\n' "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3"; }
script="$(click 10 "${fly[@]}")$(click 20 "${back[@]}")$(click 30 "${viewer[@]}")$(rclick 40 "${models[@]}")"
script+="$(drag 50 320 210 380 230)$(printf '60 key down 38\\n')$(drag 62 320 300 320 200)$(printf '70 key up 38\\n')"
script+="$(click 80 "${models[@]}")$(click 90 320 304)$(click 100 320 131)$(click 110 "${models[@]}")$(click 120 50 450)"
script+="$(click 130 "${vback[@]}")$(click 140 300 240)$(key 180 01)"
run viewer "$script" 195 "${base[@]}"
[ "$(screens viewer)" = "MainMenu PilotInfo UIAirport ModView Popup Popup UIAirport FlightInfo " ] \
  || fail "viewer: screens $(screens viewer)"
shows="$(awk '$2 == "modview" && $3 == "show" { printf "%s:%s ", $4, $5 }' "$out/viewer.trace")"
[ "$shows" = "0:Beaver 1:Demo1 12:Distance 12:Distance " ] || fail "viewer: shown $shows"
turn="$(awk '$2 == "modview" && $3 == "turn"' "$out/viewer.trace")"
[ -n "$turn" ] && ! grep -q 'nose -0.56 -0.81 -0.18$' <<<"$turn" || fail "viewer: the drag did not turn: $turn"
grep -q 'modview zoom distance 76.48 size 4.50' "$out/viewer.trace" || fail "viewer: $(grep 'modview zoom' "$out/viewer.trace")"
[ "$(awk '$2 == "popup" { printf "%s %s;", $3, $NF }' "$out/viewer.trace")" = "rows 1;rows 10;chosen 12;rows 12;closed closed;" ] \
  || fail "viewer: pop-up $(grep popup "$out/viewer.trace")"
dump logs/DEFAULT.LOG > "$out/viewer.dump"
grep -q '^record .* type=Demo3 ' "$out/viewer.dump" || fail "viewer: the flight did not fly Demo3: $(grep record "$out/viewer.dump")"
# The model on the sky of the view: turned between frames 45 and 58, far
# smaller after the zoom; the list's rows scrolled; the new caption.
sky() { convert "$(frame viewer "$1")" -crop 400x300+120+60 -fuzz 3% -fill white -opaque '#94B6DE' -fill black +opaque white \
  -format '%[fx:1-mean]' info:; }
[ "$(area viewer 45 400x300+120+60)" != "$(area viewer 58 400x300+120+60)" ] || fail "viewer: the picture did not turn"
awk -v a="$(sky 58)" -v b="$(sky 70)" 'BEGIN { exit !(a > 0.05 && b < a / 10) }' || fail "viewer: model $(sky 58) then $(sky 70) of the view"
[ "$(area viewer 88 240x220+200+76)" != "$(area viewer 95 240x220+200+76)" ] || fail "viewer: the list did not scroll"
[ "$(area viewer 75 400x44+120+368)" != "$(area viewer 106 400x44+120+368)" ] || fail "viewer: the caption did not change"
# The list shows over the aircraft's caption as it was: Demo1's, not the one before.
[ "$(area viewer 85 400x44+120+368)" = "$(area viewer 75 400x44+120+368)" ] || fail "viewer: the list shows the caption before"
# The aircraft's caption lies in five columns on the viewer's four tab stops
# (76 pixels apart, from 3 pixels in): nothing just before the second column,
# text from its stop on and in the fifth column.
lit() { convert "$(frame viewer "$1")" -crop "$2" +repage -fx 'r > 0.6 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:; }
[ "$(lit 75 8x20+200+392)" = 0 ] && [ "$(lit 75 40x20+209+392)" -gt 0 ] && [ "$(lit 75 63x20+437+392)" -gt 0 ] \
  || fail "viewer: the caption's columns are not on their tab stops"
fi

if want_part files; then
# 11. Files of the user's beside the program's: a "_rl2.cfg" and a
# "<log>.tmp" of the user's survive a run that saves the configuration and a
# flight's log; arl2.cfg and the log keep their mode 600, and nothing else is
# left in their directories.
mkdir -p logs && rm -f logs/*
printf 'name Keeper\n' > "$out/keeper.txt"
"$QM_BIN/logbook" write "$out/keeper.txt" logs/pilot000.log
touch arl2.cfg && sed -i '/^CurrentLog /d' arl2.cfg && echo 'CurrentLog pilot000.log' >> arl2.cfg
echo mine > _rl2.cfg
echo 'mine too' > logs/pilot000.log.tmp
chmod 600 arl2.cfg logs/pilot000.log
ls -A . logs > "$out/before.ls"
run files "$(click 10 "${fly[@]}")$(click 20 "${airfly[@]}")$(key 70 01)$(click 90 "${done[@]}")" 110 "${base[@]}"
dump logs/pilot000.log > "$out/files.dump"
grep -qx 'last 1' "$out/files.dump" || fail "files: the flight was not logged: $(cat "$out/files.dump")"
grep -qx 'CurrentLog pilot000.log' arl2.cfg || fail "files: arl2.cfg was not saved"
[ "$(cat _rl2.cfg)" = mine ] || fail "files: _rl2.cfg is '$(cat _rl2.cfg)'"
[ "$(cat logs/pilot000.log.tmp)" = 'mine too' ] || fail "files: pilot000.log.tmp is '$(cat logs/pilot000.log.tmp)'"
[ "$(stat -c %a arl2.cfg)" = 600 ] || fail "files: arl2.cfg has mode $(stat -c %a arl2.cfg)"
[ "$(stat -c %a logs/pilot000.log)" = 600 ] || fail "files: pilot000.log has mode $(stat -c %a logs/pilot000.log)"
ls -A . logs > "$out/after.ls"
diff "$out/before.ls" "$out/after.ls" > "$out/files.diff" || fail "files: files made or gone: $(cat "$out/files.diff")"

# 12. A save that fails is said, naming the file, and the run exits 1; the
# old arl2.cfg stays whole. First a full disc (a file size limit below the
# new file's size), then a directory the program cannot write with no
# arl2.cfg in it.
{ echo "; $(head -c 200000 /dev/zero | tr '\0' x)"; cat arl2.cfg; } > "$out/big.cfg"
cp "$out/big.cfg" arl2.cfg
set +e
( trap '' XFSZ; ulimit -f 100; env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_FRAME_LIMIT=10 "$QM_BIN/aerolune2" "${base[@]}" ) \
  >"$out/full.out" 2>"$out/full.err"
rc=$?
set -e
! grep -q 'Sanitizer' "$out/full.err" || fail "full: sanitizer report"
[ "$rc" = 1 ] || fail "full: exit $rc"
grep -q 'cannot save the configuration to arl2.cfg: File too large' "$out/full.err" || fail "full: $(cat "$out/full.err")"
cmp -s arl2.cfg "$out/big.cfg" || fail "full: arl2.cfg was changed"
ls -A . logs > "$out/full.ls"
diff "$out/before.ls" "$out/full.ls" > "$out/full.diff" || fail "full: files made or gone: $(cat "$out/full.diff")"

# Root writes anywhere, so there the read-only run is made as another user,
# where that user can reach the program and the data.
rm -f arl2.cfg
as=()
[ "$(id -u)" != 0 ] || as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if "${as[@]}" test -x "$QM_BIN/aerolune2" -a -r rmainmen.res; then
  home="$(mktemp -d)" && chmod 777 "$home"
  chmod 555 .
  set +e
  env HOME="$home" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_FRAME_LIMIT=10 "${as[@]}" "$QM_BIN/aerolune2" "${base[@]}" \
    >"$out/readonly.out" 2>"$out/readonly.err"
  rc=$?
  set -e
  chmod 755 .
  rm -rf "$home"
  ! grep -q 'Sanitizer' "$out/readonly.err" || fail "readonly: sanitizer report"
  [ "$rc" = 1 ] || fail "readonly: exit $rc"
  grep -q 'cannot save the configuration to arl2.cfg: Permission denied' "$out/readonly.err" \
    || fail "readonly: $(cat "$out/readonly.err")"
  [ ! -e arl2.cfg ] || fail "readonly: arl2.cfg was made"
else
  echo "readonly: not run: user 65534 cannot reach $QM_BIN/aerolune2 or the data"
fi
fi
