#!/usr/bin/env bash
# aerolune2's menu screens headless on the demo data: the splash fading into
# the main menu, the way to a flight through the airport screen and back by
# the flight summary, the options screens and the credits.
# One part per CTest test (menu, options, sndtest, escape, credits), so that they run side by side.
set -euo pipefail
part="${1:-all}"
want_part() { [ "$part" = all ] || [ "$part" = "$1" ]; }
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/rmainmen.res" ] || { echo "demo data missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
run() {  # run <name> <script> <frame limit> <switches...>
  local name=$1 script=$2 limit=$3
  shift 3
  printf '%b' "$script" > "$out/$name.keys"
  set +e
  local dump=()
  [ "${NODUMP:-}" ] || dump=(PLATFORM_DUMP_DIR="$out/$name")
  [ -z "${CAPTURE:-}" ] || dump+=(PLATFORM_SOUND_CAPTURE="$out/$name.wav")
  env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" "${dump[@]}" \
    PLATFORM_FRAME_LIMIT=$limit PLATFORM_TRACE="$out/$name.trace" \
    "$QM_BIN/aerolune2" "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  ! grep -q 'Sanitizer' "$out/$name.err" || fail "$name: sanitizer report"
}
frame() { printf '%s/frame%05d.bmp' "$out/$1" "$2"; }
pixel() { convert "$(frame "$1" "$2")" -format "%[pixel:p{$3,$4}]" info:; }
area() { convert "$(frame "$1" "$2")" -crop "$3" rgb:- | md5sum | cut -d' ' -f1; }
red() { pixel "$@" | sed 's/srgb(\([0-9]*\),.*/\1/'; }
screens() { awk '$2 == "screen" { printf "%s ", $3 }' "$out/$1.trace"; }
# Script lines with "\n" written out (run expands them), so that $(...) keeps them.
click() { printf '%d mouse move %d %d\\n%d mouse down left %d %d\\n%d mouse up left %d %d\\n' "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3"; }
key() { printf '%d key down %s\\n%d key up %s\\n' "$1" "$2" "$(($1 + 1))" "$2"; }
base=(+nomovie +skip_dx5_check)
# What a captured run made heard between two times (ms): "rms <left> <right> hz <hz> onset <ms>".
measure() { "$QM_BIN/mksnd" measure "$out/$1.wav" "$2" "$3"; }
# The rms of one frequency (within 4 %) between two times: tone <name> <hz> <from ms> <to ms>.
tone() { "$QM_BIN/mksnd" tone "$out/$1.wav" "$2" "$3" "$4"; }
ms() { echo $(($1 * 33)); }  # the time of a frame

if want_part menu; then
# 1. The splash: the blank screen fades into the picture over 16 presented
# steps (frames 2-17, the sun's red rising at every step), then the menu.
# Its sound (392 Hz) plays from the start; a click on Options is heard (the
# press click at 1500 Hz, the menu's release click at 2500 Hz), and leaving
# the menu fades the splash sound out within a second. Escape comes back,
# Escape ends.
CAPTURE=1 run splash "$(click 40 310 297)$(key 70 01)$(key 90 01)" 130 "${base[@]}"
[ "$(cat "$out/splash.rc")" = 0 ] || fail "splash: exit $(cat "$out/splash.rc")"
splash=$(tone splash 392 $(ms 5) $(ms 15))
press=$(tone splash 1500 $(($(ms 40) - 20)) $(($(ms 40) + 80)))
release=$(tone splash 2500 $(ms 42) $(($(ms 42) + 100)))
before=$(($(tone splash 1500 $(ms 30) $(ms 38)) + $(tone splash 2500 $(ms 30) $(ms 38))))
echo "splash sound $splash; click: press $press, release $release (before it: $before)"
[ "$splash" -gt 1000 ] || fail "splash: no splash sound during the fade: $splash"
[ "$press" -gt 500 ] && [ "$release" -gt 500 ] && [ "$before" -lt 200 ] \
  || fail "splash: the click was not heard: press $press, release $release, before it $before"
read -r _ held _ < <(measure splash $(ms 32) $(ms 38))
read -r _ fading _ < <(measure splash $(($(ms 42) + 300)) $(($(ms 42) + 400)))
read -r _ faded _ < <(measure splash $(($(ms 42) + 1000)) $(($(ms 42) + 1400)))
echo "splash sound while the menu shows: rms $held; 0.3 s after leaving it $fading; after 1 s $faded"
[ "$held" -gt 1000 ] && [ "$fading" -gt 0 ] && [ "$fading" -lt $((held / 3)) ] && [ "$faded" = 0 ] \
  || fail "splash: the sound did not fade out on leaving the menu: $held, $fading, $faded"
[ "$(pixel splash 1 470 250)" = 'srgb(0,0,0)' ] || fail "splash: the screen was not blank before"
last=-1
for f in $(seq 2 17); do
  r=$(red splash $f 470 250)
  [ "$r" -gt "$last" ] || fail "splash: step $f red $r after $last"
  last=$r
done
[ "$last" -ge 240 ] || fail "splash: the picture was not reached: red $last"
[ "$(screens splash)" = "MainMenu UIOptions MainMenu " ] || fail "splash: screens $(screens splash)"
[ "$(area splash 17 64x64+20+20)" != "$(area splash 30 64x64+20+20)" ] || fail "splash: the menu did not follow"
# With no_splash the menu is the first picture.
run nosplash "$(key 10 01)" 100 "${base[@]}" +no_splash
[ "$(area nosplash 1 640x480+0+0)" = "$(area splash 30 640x480+0+0)" ] || fail "no_splash: the menu did not come at once"

# 2. Fly: the pilot screen (left by its Back tab), the airport screen of the current
# airport's kind (dema, kind 4: the big field's art, background 800) with
# its sign; its Fly flies; Escape in flight gives the summary; Done, the
# airport screen; Return, the menu; Exit ends the program with 0.
script="$(click 10 305 240)$(click 20 490 18)$(click 30 310 240)$(key 80 01)$(click 100 310 445)$(click 130 50 425)$(click 160 305 357)"
CAPTURE=1 run fly "$script" 400 "${base[@]}" +no_splash
[ "$(cat "$out/fly.rc")" = 0 ] || fail "fly: exit $(cat "$out/fly.rc")"
[ "$(screens fly)" = "MainMenu PilotInfo UIAirport FlightInfo UIAirport MainMenu " ] || fail "fly: screens $(screens fly)"
grep -q 'screen UIAirport bgair 800' "$out/fly.trace" || fail "fly: art $(grep UIAirport "$out/fly.trace")"
# The summary's Done lets go with its own release sound (kind 4, the general
# table's interface tone, 1000 Hz); the airport screen's return with the
# menus' (kind 3, 2500 Hz).
done="$(tone fly 1000 $(ms 100) $(($(ms 100) + 150))) $(tone fly 2500 $(ms 100) $(($(ms 100) + 150)))"
back="$(tone fly 1000 $(ms 130) $(($(ms 130) + 150))) $(tone fly 2500 $(ms 130) $(($(ms 130) + 150)))"
echo "release sounds (1000 Hz, 2500 Hz): Done $done, return $back"
read -r d4 d3 <<< "$done"; read -r b4 b3 <<< "$back"
[ "$d4" -gt 300 ] && [ "$d3" -lt 50 ] && [ "$b3" -gt 300 ] && [ "$b4" -lt 50 ] || fail "fly: release sounds $done, $back"
[ "$(grep -c 'World enter' "$out/fly.err")" = 1 ] || fail "fly: no flight"
n=$(ls "$out/fly" | wc -l)
[ "$n" -lt 300 ] || fail "fly: Exit did not end the run ($n frames)"
# The sign (white with a blue frame) at its place; the summary's title bar.
[ "$(pixel fly 26 570 84)" = 'srgb(255,251,247)' ] || fail "fly: no sign: $(pixel fly 26 570 84)"
[ "$(pixel fly 26 470 84)" = 'srgb(16,40,90)' ] || fail "fly: no lettering on the sign: $(pixel fly 26 470 84)"
# The other airports: demb (kind 1) the small field's art, demc (the
# seaplane base, kind 3) the small field's other background.
run small "$(click 10 305 240)$(click 20 490 18)$(key 30 01)$(key 50 01)" 100 "${base[@]}" +no_splash airport=demb
grep -q 'screen UIAirport smair 800' "$out/small.trace" || fail "small: art $(grep UIAirport "$out/small.trace")"
[ "$(area small 26 200x40+220+0)" != "$(area fly 26 200x40+220+0)" ] || fail "small: same art as the big field"
run sea "$(click 10 305 240)$(click 20 490 18)$(key 30 01)$(key 50 01)" 100 "${base[@]}" +no_splash airport=demc
grep -q 'screen UIAirport smair 801' "$out/sea.trace" || fail "sea: art $(grep UIAirport "$out/sea.trace")"
fi

if want_part options; then
options=(310 297); game=(120 450); sound=(180 450); ok=(340 450); cancel=(395 450)
altx() { printf '%d key down 38\\n%d key down 2d\\n%d key up 2d\\n%d key up 38\\n' "$1" "$1" "$(($1 + 1))" "$(($1 + 1))"; }
label=200x22+22+66  # the Invulnerable button on the game page
# 3. Options -> Game; the Invulnerable toggle flips its label; a dragged
# slider (air traffic) snaps to its steps; OK; Alt+X writes the file.
script="$(click 10 "${options[@]}")$(click 25 "${game[@]}")$(click 40 40 80)44 mouse move 600 300\\n"
script+="50 mouse move 425 245\\n51 mouse down left 425 245\\n53 mouse move 470 245\\n55 mouse up left 470 245\\n"
script+="$(click 65 "${ok[@]}")$(altx 80)"
run opt "$script" 200 "${base[@]}" +no_splash
[ "$(cat "$out/opt.rc")" = 0 ] || fail "opt: exit $(cat "$out/opt.rc")"
[ "$(screens opt)" = "MainMenu UIOptions UIOptionsGame MainMenu " ] || fail "opt: screens $(screens opt)"
[ "$(area opt 35 $label)" != "$(area opt 47 $label)" ] || fail "opt: the toggle's label did not change"
grep -qx 'opt_invulnerable 1' arl2.cfg || fail "opt: toggle not saved: $(grep opt_ arl2.cfg)"
# The knob, dropped by its value's step, left its place for the new one.
[ "$(pixel opt 47 458 240)" != 'srgb(49,48,49)' ] && [ "$(pixel opt 60 458 240)" = 'srgb(49,48,49)' ] \
  || fail "opt: the knob did not move: $(pixel opt 47 458 240) $(pixel opt 60 458 240)"
density=$(awk '$1 == "opt_aircraft_density" { print $2 }' arl2.cfg)
[ -n "$density" ] && [ "$density" != 70 ] && [ $((density % 37)) = 0 ] || fail "opt: slider value '$density'"
# The next run shows the saved value; Cancel after changes restores the
# labels and the file's values.
script="$(click 10 "${options[@]}")$(click 25 "${game[@]}")$(click 40 40 80)$(click 50 40 110)"
script+="$(click 60 "${cancel[@]}")$(click 70 "${options[@]}")$(click 85 "${game[@]}")$(altx 100)"
run cancel "$script" 200 "${base[@]}" +no_splash
[ "$(cat "$out/cancel.rc")" = 0 ] || fail "cancel: exit $(cat "$out/cancel.rc")"
[ "$(area cancel 35 $label)" = "$(area opt 47 $label)" ] || fail "cancel: the saved value was not shown"
[ "$(area cancel 95 $label)" = "$(area cancel 35 $label)" ] || fail "cancel: the label was not restored"
[ "$(area cancel 95 200x22+22+96)" = "$(area cancel 35 200x22+22+96)" ] || fail "cancel: the second label was not restored"
grep -qx 'opt_invulnerable 1' arl2.cfg || fail "cancel: file not restored: $(grep opt_ arl2.cfg)"
grep -qx "opt_aircraft_density $density" arl2.cfg || fail "cancel: slider value lost: $(grep opt_ arl2.cfg)"
! grep -q 'opt_propeller 0' arl2.cfg || fail "cancel: propeller change kept"
# The pilot voice on the sound page steps through the voice packs' player
# voices by name (the demo packs' "Alex", "Sam", "Kim" and "Lee"); the choice
# is saved, shown again in the next run, and wraps: three steps on from "Sam"
# are "Alex" again.
voice=(100 173); voicelabel=70x14+112+166  # the name
# The label's white pixels: the button is as wide as its first label, so the
# same name may sit a pixel further along.
ink() { convert "$(frame "$1" "$2")" -crop "$3" -fill black +opaque white -colorspace gray -format '%[fx:round(mean*w*h)]' info:; }
script="$(click 10 "${options[@]}")$(click 25 "${sound[@]}")$(click 40 "${voice[@]}")45 mouse move 600 300\\n$(click 55 "${ok[@]}")$(altx 70)"
run voice "$script" 120 "${base[@]}" +no_splash
[ "$(cat "$out/voice.rc")" = 0 ] || fail "voice: exit $(cat "$out/voice.rc")"
[ "$(ink voice 35 $voicelabel)" != "$(ink voice 50 $voicelabel)" ] || fail "voice: the pilot voice label did not change"
grep -qx 'opt_pilot_voice 1' arl2.cfg || fail "voice: choice not saved: $(grep opt_pilot arl2.cfg)"
script="$(click 10 "${options[@]}")$(click 25 "${sound[@]}")$(click 36 "${voice[@]}")$(click 39 "${voice[@]}")$(click 42 "${voice[@]}")45 mouse move 600 300\\n$(click 55 "${cancel[@]}")$(altx 70)"
run voice2 "$script" 120 "${base[@]}" +no_splash
[ "$(ink voice2 35 $voicelabel)" = "$(ink voice 50 $voicelabel)" ] || fail "voice: the saved choice was not shown"
[ "$(ink voice2 50 $voicelabel)" = "$(ink voice 35 $voicelabel)" ] || fail "voice: the list did not wrap"
# Values out of their row's range in arl2.cfg take its nearest end, and the
# debug log says so: perspective -3 shows as 0 (normal), 100000 as 2, the
# flying screen 99 as 3 (800 x 600), just as those values themselves do.
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
graphics=(40 450); resolution=200x22+342+75; perspective=200x22+342+105
for values in "low -3 99" "high 100000 3" "first 0 3" "last 2 3"; do
  read -r name p r <<<"$values"
  printf 'opt_perspective %s\nopt_video_resolution %s\n' "$p" "$r" > arl2.cfg
  run "range-$name" "$(click 10 "${options[@]}")$(click 25 "${graphics[@]}")" 45 "${base[@]}" +no_splash
  [ "$(screens "range-$name")" = "MainMenu UIOptions UIOptionsGraphics " ] || fail "range $name: screens $(screens "range-$name")"
done
[ "$(area range-low 40 $perspective)" = "$(area range-first 40 $perspective)" ] || fail "range: perspective -3 is not shown as 0"
[ "$(area range-high 40 $perspective)" = "$(area range-last 40 $perspective)" ] || fail "range: perspective 100000 is not shown as 2"
[ "$(area range-low 40 $resolution)" = "$(area range-first 40 $resolution)" ] || fail "range: the flying screen 99 is not shown as 3"
grep -q 'option opt_perspective -3 is outside 0..2: 0 is used' "$out/range-low.err" \
  && grep -q 'option opt_video_resolution 99 is outside 0..3: 3 is used' "$out/range-low.err" \
  && grep -q 'option opt_perspective 100000 is outside 0..2: 2 is used' "$out/range-high.err" \
  || fail "range: not said: $(grep -h 'option opt_' "$out"/range-*.err)"
! grep -q 'option opt_' "$out/range-first.err" "$out/range-last.err" || fail "range: values in range were reported"

fi

if want_part sndtest; then
options=(310 297); sound=(180 450); ok=(340 450)
altx() { printf '%d key down 38\\n%d key down 2d\\n%d key up 2d\\n%d key up 38\\n' "$1" "$1" "$(($1 + 1))" "$(($1 + 1))"; }
# The sound page's tests, heard. Stereo reverse (on in the file) switched off
# plays the speaker test: the left phrase on the left only, then the right
# one on the right only, then the centre on both. The radio volume pressed
# high, then low, plays a radio phrase loud, then soft; the effects volume
# plays one of its test tones (500, 600 or 700 Hz).
reverse=(60 85); radio=(362 300); effects=(362 185)
echo 'opt_stereo_reverse 1' >> arl2.cfg
script="$(click 10 "${options[@]}")$(click 25 "${sound[@]}")$(click 40 "${reverse[@]}")"
script+="$(click 150 $((radio[0] + 200)) ${radio[1]})$(click 200 $((radio[0] + 40)) ${radio[1]})"
script+="$(click 250 $((effects[0] + 150)) ${effects[1]})$(click 290 "${ok[@]}")$(altx 300)"
CAPTURE=1 run sndtest "$script" 330 "${base[@]}" +no_splash
[ "$(cat "$out/sndtest.rc")" = 0 ] || fail "sndtest: exit $(cat "$out/sndtest.rc")"
grep -qx 'opt_stereo_reverse 0' arl2.cfg || fail "sndtest: reverse not switched: $(grep opt_ arl2.cfg)"
# 80 ms windows from the toggle's release to the radio slider: L, R, B or
# quiet; from the first left-only window on, the sides come in that order.
sides=""
for ((t = $(ms 42); t < $(ms 150); t += 80)); do
  sides+=$(measure sndtest $t $((t + 80)) | awk '{ l = $2 > 60; r = $3 > 60; print l && r ? "B" : l ? "L" : r ? "R" : "" }')
done
echo "speaker test: $sides"
order=$(echo "$sides" | sed 's/^[^L]*//' | tr -s 'LRB')
[ "$order" = LRB ] || fail "sndtest: the speaker test was heard as '$sides'"
read -r _ loud _ < <(measure sndtest $(($(ms 152) + 60)) $(ms 200))
read -r _ soft _ < <(measure sndtest $(($(ms 202) + 60)) $(ms 250))
echo "radio test: rms $loud high, $soft low"
awk -v a="$loud" -v b="$soft" 'BEGIN { exit !(a > 1000 && b > 0 && a > 20 * b) }' || fail "sndtest: radio test rms $loud then $soft"
at=$(measure sndtest $(ms 250) $(ms 260) | awk '{print $7}')
[ "$at" -ge 0 ] || fail "sndtest: no effects test"
read -r _ left _ _ hz _ < <(measure sndtest $((at + 10)) $((at + 190)))
echo "effects test: rms $left, $hz Hz"
awk -v l="$left" -v h="$hz" 'BEGIN { exit !(l > 200 && h > 480 && h < 720) }' || fail "sndtest: effects test rms $left at $hz Hz"
fi

if want_part escape; then
options=(310 297); game=(120 450); sound=(180 450)
# 4. Escape from an options page returns to the menu; 40 round trips leave
# the program working (the options file is closed every time).
script=""
for i in $(seq 0 39); do
  f=$((10 + i * 14))
  script+="$(click $f "${options[@]}")$(click $((f + 4)) "${game[@]}")$(key $((f + 9)) 01)"
done
script+="$(key 600 01)"
NODUMP=1 run escape "$script" 700 "${base[@]}" +no_splash
[ "$(cat "$out/escape.rc")" = 0 ] || fail "escape: exit $(cat "$out/escape.rc"): $(grep -v stand-in "$out/escape.err" | tail -3)"
[ "$(grep -c 'screen MainMenu' "$out/escape.trace")" = 41 ] || fail "escape: $(grep -c 'screen MainMenu' "$out/escape.trace") menus"
[ "$(grep -c 'screen UIOptionsGame' "$out/escape.trace")" = 40 ] || fail "escape: $(grep -c 'screen UIOptionsGame' "$out/escape.trace") game pages"
# 5. The sound page with a sample source, the no-sound page without.
NODUMP=1 run sound "$(click 10 "${options[@]}")$(click 25 "${sound[@]}")$(key 40 01)$(key 50 01)" 100 "${base[@]}" +no_splash
grep -q 'screen UIOptionsSound' "$out/sound.trace" || fail "sound: $(screens sound)"
NODUMP=1 run nosound "$(click 10 "${options[@]}")$(click 25 "${sound[@]}")$(key 40 01)$(key 50 01)" 100 "${base[@]}" +no_splash +nosound
grep -q 'screen UIOptionsNoSound' "$out/nosound.trace" || fail "nosound: $(screens nosound)"
fi

if want_part credits; then
credits=(310 327)
white() {  # the frame's pure white pixels (the title lines' cores) as a mask
  convert "$(frame "$1" "$2")" -fill black +opaque white -crop "$3" rgb:- | md5sum | cut -d' ' -f1
}
# 6. Credits: the lines scroll up one pixel a frame (the text of frame 30 lies
# 10 rows above that of frame 20); Space freezes and resumes; a right-button
# drag draws on the picture; a left click returns to the menu, which Escape
# ends with 0.
script="$(click 10 "${credits[@]}")$(key 40 39)$(key 60 39)"
script+="70 mouse move 100 100\\n71 mouse down right 100 100\\n73 mouse move 300 200\\n75 mouse move 400 100\\n76 mouse up right 400 100\\n"
script+="$(click 90 200 200)$(key 110 01)"
CAPTURE=1 run credits "$script" 200 "${base[@]}" +no_splash
[ "$(cat "$out/credits.rc")" = 0 ] || fail "credits: exit $(cat "$out/credits.rc")"
[ "$(screens credits)" = "MainMenu Credits MainMenu " ] || fail "credits: screens $(screens credits)"
[ "$(white credits 20 640x400+0+50)" = "$(white credits 30 640x400+0+40)" ] || fail "credits: not 10 rows up in 10 frames"
[ "$(white credits 20 640x400+0+50)" != "$(white credits 30 640x400+0+50)" ] || fail "credits: the text stood still"
[ "$(area credits 45 640x480+0+0)" = "$(area credits 55 640x480+0+0)" ] || fail "credits: Space did not freeze it"
[ "$(white credits 55 640x400+0+50)" = "$(white credits 66 640x400+0+45)" ] || fail "credits: it did not resume where it stopped"
[ "$(pixel credits 85 250 175)" = 'srgb(0,0,0)' ] || fail "credits: no line drawn: $(pixel credits 85 250 175)"
[ "$(pixel credits 65 250 175)" != 'srgb(0,0,0)' ] || fail "credits: black before the drag"
# The music: its first note (523 Hz) as the screen comes, not before (the
# Credits button's clicks come first, at 1500 and 2500 Hz), heard on until
# the click that leaves, silence after it.
before=$(tone credits 523 0 $(ms 12))
note=$(tone credits 523 $(ms 13) $(($(ms 13) + 200)))
echo "credits music: 523 Hz rms $before before the screen, $note as it comes"
[ "$before" -lt 100 ] && [ "$note" -gt 1000 ] || fail "credits: the music's first note: $before before the screen, $note after"
[ "$(measure credits $(ms 80) $(ms 90) | awk '{print $2}')" -gt 1000 ] || fail "credits: the music stopped early"
[ "$(measure credits $(($(ms 92) + 100)) $(ms 110) | awk '{print $2 + $3}')" = 0 ] || fail "credits: the music went on after the screen"
# 7. Without credits.txt the picture shows alone and a click still leaves.
mv regions/sanfran/credits.txt "$out/credits.txt"
run notext "$(click 10 "${credits[@]}")$(click 40 200 200)$(key 60 01)" 100 "${base[@]}" +no_splash
mv "$out/credits.txt" regions/sanfran/credits.txt
[ "$(cat "$out/notext.rc")" = 0 ] || fail "notext: exit $(cat "$out/notext.rc")"
[ "$(screens notext)" = "MainMenu Credits MainMenu " ] || fail "notext: screens $(screens notext)"
grep -q 'Credits: credits.txt' "$out/notext.err" || fail "notext: the missing file was not named"
[ "$(area notext 20 640x480+0+0)" = "$(area notext 30 640x480+0+0)" ] || fail "notext: the picture is not still"
[ "$(pixel notext 20 320 240)" != "$(pixel credits 5 320 240)" ] || fail "notext: no picture"
fi

if want_part escape; then
# 8. Bad layouts: a slider with a track of 0 and a 2-byte button place; the
# game page shows without those two widgets, one log line each.
src="$(cd "$(dirname "$0")/../../data/demo/panels" && pwd)"
mkdir -p "$out/bad"
"$QM_BIN/respack" extract roptions.res 350:0 "$out/bad/options.bin" >/dev/null
"$QM_BIN/respack" extract roptions.res 353:3 "$out/bad/section.bin" >/dev/null
awk '/^compound/ { c = $2; i = -1 } /^  (record|text|part)/ { i++ }
     c == 355 && i == 3 { print "  record i16:30"; next }
     c == 356 && i == 19 { print "  record i16:362 i16:245 i16:0 u8:0 u8:0 i16:222 i16:37"; next }
     { print }' "$src/roptions.txt" > "$out/bad/roptions.txt"
cp roptions.res "$out/roptions.res"
"$QM_BIN/respack" build "$out/bad/roptions.txt" roptions.res >/dev/null
NODUMP=1 run bad "$(click 10 "${options[@]}")$(click 25 "${game[@]}")$(key 40 01)$(key 50 01)" 100 "${base[@]}" +no_splash
cp "$out/roptions.res" roptions.res
[ "$(cat "$out/bad.rc")" = 0 ] || fail "bad: exit $(cat "$out/bad.rc")"
grep -q 'screen UIOptionsGame' "$out/bad.trace" || fail "bad: no game page: $(screens bad)"
[ "$(grep -c 'Button: item 355.3 is too short' "$out/bad.err")" = 1 ] || fail "bad: $(grep -c 'Button: item 355.3' "$out/bad.err") lines for the short place"
[ "$(grep -c 'Slider: item 356.19 has a track' "$out/bad.err")" = 1 ] || fail "bad: $(grep -c 'Slider: item 356.19' "$out/bad.err") lines for the slider"
fi
