#!/usr/bin/env bash
# aerolune2's cockpit: the demo aircraft takes off with the camera in the
# cockpit view. The panel stands around the scene with its gauges at rest,
# the airspeed and tachometer needles point at the trace's values at lift-off,
# the attitude card and the altimeter move in the climb, the 800x600 and
# 512x384 panels put every gauge at the same fraction of the screen, and an electrical
# failure makes the radio displays flicker until the repair key mends it.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
here="$(cd "$(dirname "$0")" && pwd)"
[ -f "$QM_DEMO/plnpile/Demo1.res" ] || { echo "demo aircraft missing in $QM_DEMO"; exit 1; }
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini
fail() { echo "FAIL: $*"; exit 1; }
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
# The take-off of the flight test: starter, throttle, the stick pulled at 55 knots.
{
  echo "30 key down 12"
  echo "31 key up 12"
  echo "200 key down 30"  # b: the parked start's parking brake off
  echo "201 key up 30"
  for i in $(seq 0 39); do
    f=$((260 + i * 2))
    echo "$f key down 4e"
    echo "$((f + 1)) key up 4e"
  done
  echo "1200 key down 50 ext"
  echo "1290 key up 50 ext"
} > "$out/fly.keys"
fly() {  # fly <name> <frames> <dumps> [switches...]; KEYS names the input script
  local name=$1 frames=$2 dumps=$3
  shift 3
  set +e
  PLATFORM_TRACE="$out/$name.trace" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/${KEYS:-fly}.keys" \
    PLATFORM_FRAME_LIMIT=$frames PLATFORM_DUMP_DIR="$out/$name" PLATFORM_DUMP_FRAMES=$dumps \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 random=5 "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? > "$out/$name.rc"
  set -e
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  ! grep -q "Cockpit: " "$out/$name.err" || fail "$name: $(grep -m1 'Cockpit: ' "$out/$name.err")"
}
fly day 1850 5,1200,1210,1220,1230,1240,1250,1260,1270,1280,1290,1300,1310,1320,1840
f2="$out/day/frame00005.bmp"  # the first frame of the flight, after the region map's two pages
# 1. At rest: the panel below the scene's window is the stored one, and the
# scene fills the window above it.
convert "$f2" -crop 640x192+0+288 +repage "$out/panel_rest.png"
diff=$(compare -metric AE "$out/panel_rest.png" "$here/data/aerolune2_cockpit_panel.png" null: 2>&1 || true)
[ "$diff" = 0 ] || fail "the panel at rest differs from the stored one in $diff pixels"
[ "$(pixel "$f2" 320 20)" != "$(pixel "$f2" 5 300)" ] || fail "no scene above the panel"
# 2. Lift-off: the needles of the dumped frame nearest before it point at the
# trace's airspeed and engine speed (within 2 pixels along the needle).
lift=$(grep -m1 ' fm .*contact=1 cand=0' "$out/day.trace" | awk '{ print $1 }')
[ -n "$lift" ] && [ "$lift" -ge 1210 ] && [ "$lift" -le 1320 ] || fail "lift-off at frame '$lift'"
frame=$(( (lift - 1200) / 10 * 10 + 1200 ))
bmp=$(printf "%s/day/frame%05d.bmp" "$out" "$frame")
line=$(awk -v f="$frame" '$1 == f && $2 == "fm"' "$out/day.trace")
kt=$(echo "$line" | sed -n 's/.* kt=\([-0-9.]*\).*/\1/p')
rpm=$(echo "$line" | sed -n 's/.* rpm=\([-0-9.]*\).*/\1/p')
white="srgb(255,255,255)"  # the needles' colour
needle() {  # needle <what> <cx> <cy> <degrees>: white along the angle, the face dark beside it
  local what=$1 cx=$2 cy=$3 deg=$4 r off x y hits
  for r in 11 18 24; do
    for off in 0 -30 30; do
      # Beside the needle only inside the dial's labels.
      [ "$off" = 0 ] || [ "$r" = 11 ] || continue
      read -r x y < <(awk -v cx="$cx" -v cy="$cy" -v r="$r" -v d="$deg" -v o="$off" \
        'BEGIN { a = (d + o) * 3.14159265 / 180; printf "%d %d\n", cx + r * sin(a), cy - r * cos(a) }')
      hits=$(convert "$bmp" -crop 5x5+$((x - 2))+$((y - 2)) +repage -fill black +opaque "$white" -fill white -opaque "$white" \
        -format '%[fx:round(mean*25)]' info:)
      if [ "$off" = 0 ]; then
        [ "$hits" -gt 0 ] || fail "$what: no needle $r px out at $deg degrees (frame $frame)"
      else
        [ "$hits" = 0 ] || fail "$what: needle beside $deg degrees ($off) at $r px (frame $frame)"
      fi
    done
  done
}
needle airspeed 57 336 "$(awk -v k="$kt" 'BEGIN { print k * 360 / 250 }')"
needle tachometer 236 427 "$(awk -v r="$rpm" 'BEGIN { if (r > 3000) r = 3000; if (r < 0) r = 0; print 225 + r * 360 / 3600 }')"
# 3. In the climb the attitude card and the altimeter's hands have moved.
late="$out/day/frame01840.bmp"
convert "$f2" -crop 70x68+112+302 +repage "$out/att0.png"
convert "$late" -crop 70x68+112+302 +repage "$out/att1.png"
moved=$(compare -metric AE "$out/att0.png" "$out/att1.png" null: 2>&1 || true)
[ "$moved" -gt 100 ] 2>/dev/null || fail "attitude: the card did not move ($moved pixels)"
convert "$f2" -crop 80x80+197+296 +repage "$out/alt0.png"
convert "$late" -crop 80x80+197+296 +repage "$out/alt1.png"
moved=$(compare -metric AE "$out/alt0.png" "$out/alt1.png" null: 2>&1 || true)
[ "$moved" -gt 20 ] 2>/dev/null || fail "altimeter: the hands did not move ($moved pixels)"
# 4. At 800x600 every gauge sits at the same fraction of the screen: the
# airspeed needle at rest stands up from (0.09, 0.70), the board starts at 60%.
printf 'opt_video_resolution 3\n' > arl2.cfg
fly big 60 5
big="$out/big/frame00005.bmp"
[ "$(identify -format '%wx%h' "$big")" = 800x600 ] || fail "800x600: frames are $(identify -format '%wx%h' "$big")"
[ "$(pixel "$big" 72 405)" = "$white" ] || fail "800x600: no airspeed needle above (72, 420)"
[ "$(pixel "$f2" 57 324)" = "$white" ] || fail "640x480: no airspeed needle above (57, 336)"
[ "$(pixel "$big" 5 362)" = "$(pixel "$f2" 5 290)" ] || fail "800x600: no panel board below 60% of the screen"
[ "$(pixel "$big" 5 355)" = "$(pixel "$f2" 5 280)" ] || fail "800x600: the board reaches above 60% of the screen"
# And at 512x384: the panel with its gauges below 60% of the screen, the
# scene's window above it.
printf 'opt_video_resolution 0\n' > arl2.cfg
fly small 60 5
small="$out/small/frame00005.bmp"
[ "$(identify -format '%wx%h' "$small")" = 512x384 ] || fail "512x384: frames are $(identify -format '%wx%h' "$small")"
grep -Eq '^[0-9]+ cockpit view 1 window 0 0 512 230 gauges [1-9]' "$out/small.trace" \
  || fail "512x384: $(grep -m1 'cockpit view' "$out/small.trace")"
[ "$(pixel "$small" 5 232)" = "$(pixel "$f2" 5 290)" ] && [ "$(pixel "$small" 5 226)" != "$(pixel "$f2" 5 290)" ] \
  || fail "512x384: no panel board from 60% of the screen down"
rm arl2.cfg
# 5. With an electrical failure every 0.001 hours on average the COM display
# flickers between all eights and nonsense; the repair key (Page Up) gives it
# its default frequency again (122.80, the same picture as at the start).
printf '1850 key down 49 ext\n1851 key up 49 ext\n' > "$out/fail.keys"
KEYS=fail fly fail 1870 5,1700,1710,1720,1730,1740,1750,1760,1770,1780,1790,1800,1810,1820,1830,1840,1853,1856,1859 electric_mtbf=0.001
com() { convert "$1" -crop 84x22+397+308 +repage "$2"; }
com "$out/fail/frame00005.bmp" "$out/com_rest.png"
flicker=0
for f in 1700 1710 1720 1730 1740 1750 1760 1770 1780 1790 1800 1810 1820 1830 1840; do
  com "$out/fail/frame0$f.bmp" "$out/com_$f.png"
  d=$(compare -metric AE "$out/com_rest.png" "$out/com_$f.png" null: 2>&1 || true)
  [ "$d" = 0 ] || flicker=$((flicker + 1))
done
[ "$flicker" -ge 10 ] || fail "electrics: the COM display flickered in $flicker of 15 frames"
mended=0
for f in 1853 1856 1859; do
  com "$out/fail/frame0$f.bmp" "$out/com_$f.png"
  d=$(compare -metric AE "$out/com_rest.png" "$out/com_$f.png" null: 2>&1 || true)
  [ "$d" != 0 ] || mended=1
done
[ "$mended" = 1 ] || fail "electrics: the repair key did not bring back 122.80"
# 6. The panel's controls. A click on the COM display gives it the keyboard:
# "121.5" Enter shows 121.50; "140" is refused; Escape shows the old value
# again; "108.05" in the NAV display is refused and "108.1" taken; a click on
# the COM switch blanks its display; the throttle lever dragged to its stop
# opens the throttle; the carburettor heat knob pulled out turns the heat on;
# the fuel selector turns to the second tank, which the aircraft then feeds
# from; the master switch clicks as it is thrown.
click() {  # click <frame> <x> <y>, then the pointer goes off the panel
  printf '%d mouse move %d %d\n%d mouse down left %d %d\n%d mouse up left %d %d\n%d mouse move 320 100\n' \
    "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3" "$(($1 + 3))"
}
press() { printf '%d key down %s\n%d key up %s\n' "$1" "$2" "$(($1 + 1))" "$2"; }
typed() {  # typed <frame> <text>: one key every second frame
  local f=$1 t=$2 i code
  for ((i = 0; i < ${#t}; i++)); do
    case "${t:i:1}" in
      .) code=34 ;; 0) code=0b ;; *) code=$(printf '%02x' $((${t:i:1} + 1))) ;;
    esac
    press $((f + 2 * i)) "$code"
  done
}
{
  click 40 430 318; typed 46 121.5; press 58 1c
  click 70 430 318; typed 76 140; press 84 1c
  click 100 430 318; typed 106 1; press 114 01
  click 130 430 351; typed 136 108.05; press 150 1c
  click 160 430 351; typed 166 108.1; press 178 1c
  click 190 382 318
  echo "200 mouse move 470 446"; echo "200 mouse down left 470 446"
  echo "202 mouse move 450 446"; echo "204 mouse move 420 446"; echo "206 mouse move 395 446"
  echo "208 mouse up left 395 446"; echo "209 mouse move 320 100"
  echo "220 mouse move 382 353"; echo "220 mouse down left 382 353"
  echo "222 mouse move 382 368"; echo "224 mouse move 382 383"
  echo "226 mouse up left 382 383"; echo "227 mouse move 320 100"
  click 232 194 460
  click 250 374 444
} > "$out/ui.keys"
KEYS=ui PLATFORM_SOUND_CAPTURE="$out/ui.wav" fly ui 270 8,62,90,110,120,156,184,196,212,230,240
frame() { printf '%s/ui/frame%05d.bmp' "$out" "$1"; }
crop() { convert "$(frame "$1")" -crop "$2" +repage rgb:- | md5sum | cut -d' ' -f1; }
comrect=84x22+397+308 navrect=84x22+397+341 knobrect=20x24+372+342
controls() { awk '$2 == "cockpit" && $3 == "control" { printf "%s %s ", $4, $5 }' "$out/ui.trace"; }
want="16.0 entry 16.0 accepted 16.0 entry 16.0 refused 16.0 entry 10.0 entry 10.0 refused 10.0 entry 10.0 accepted 17.0 click 25.0 released 35.0 released 48.0 click 36.0 click "
[ "$(controls)" = "$want" ] || fail "controls: $(controls)"
[ "$(crop 62 $comrect)" != "$(crop 8 $comrect)" ] || fail "COM: 121.5 did not change the display"
[ "$(crop 90 $comrect)" = "$(crop 62 $comrect)" ] || fail "COM: 140 changed the display"
[ "$(crop 110 $comrect)" != "$(crop 62 $comrect)" ] || fail "COM: the typed 1 is not shown"
[ "$(crop 120 $comrect)" = "$(crop 62 $comrect)" ] || fail "COM: Escape did not bring back 121.50"
[ "$(crop 156 $navrect)" = "$(crop 8 $navrect)" ] || fail "NAV: 108.05 changed the display"
[ "$(crop 184 $navrect)" != "$(crop 8 $navrect)" ] || fail "NAV: 108.1 did not change the display"
lit=$(convert "$(frame 196)" -crop 80x18+399+310 +repage -format '%[fx:maxima.r]' info:)
awk -v l="$lit" 'BEGIN { exit !(l < 0.1) }' || fail "COM switched off: the display is not blank ($lit)"
thr() { awk -v f="$1" '$1 == f && $2 == "fm"' "$out/ui.trace" | sed -n 's/.* thr=\([0-9.]*\).*/\1/p'; }
awk -v a="$(thr 198)" -v b="$(thr 212)" 'BEGIN { exit !(a < 0.5 && b > 0.99) }' \
  || fail "throttle lever: thr $(thr 198) before the drag, $(thr 212) after"
[ "$(crop 230 $knobrect)" != "$(crop 8 $knobrect)" ] || fail "carburettor heat: the knob did not come out"
# The carburettor heat key (h) works the same switch: the knob comes out.
printf '20 key down 23\n21 key up 23\n' > "$out/heat.keys"
KEYS=heat fly heat 30 8,28
heatknob() { convert "$out/heat/frame000$1.bmp" -crop $knobrect +repage rgb:- | md5sum | cut -d' ' -f1; }
[ "$(heatknob 08)" = "$(crop 8 $knobrect)" ] && [ "$(heatknob 28)" != "$(heatknob 08)" ] \
  || fail "carburettor heat key: the knob did not come out"
grep -q '^23[0-9] cockpit tank 1$' "$out/ui.trace" || fail "fuel selector: $(grep 'cockpit tank' "$out/ui.trace")"
[ "$(crop 240 22x22+183+449)" != "$(crop 230 22x22+183+449)" ] || fail "fuel selector: the arm did not turn"
# The click of the master switch (the demo's 1 kHz click) after its throw, none before.
tone() { "$QM_BIN/mksnd" tone "$out/ui.wav" 1000 "$1" "$2"; }
before=$(tone 8000 8200) after=$(tone 8250 8450)
awk -v a="$before" -v b="$after" 'BEGIN { exit !(b > 200 && b > 4 * a) }' || fail "master switch: 1 kHz level $before before, $after after the click"
# 7. A storm with a 1000 ft base and precipitation 0.5: water gathers on the
# windscreen. Each drop is a lens of displaced pixels: the storm sky's grey-blue shows in
# drops over the grass, which has none of it in clear air.
SIM_WORLD_CONDITIONS=2,4,1000,5000,10,0,0.5,0,0 fly storm 100 90
blue() { convert "$1" -crop 640x70+0+210 +repage -fx 'b > g + 0.05 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:; }
[ "$(blue "$f2")" = 0 ] || fail "clear air: $(blue "$f2") blue pixels over the grass"
drops=$(blue "$out/storm/frame00090.bmp")
[ "$drops" -gt 20 ] || fail "storm: only $drops pixels of sky in drops over the grass"
# 8. At sunset the panel's pictures pass through the phase's colours once: the
# board stays grey as by day instead of taking the twilight palette's tints.
SIM_WORLD_CONDITIONS=3,0,0,0,0,0,0,0,0 fly sunset 12 8
grey=$(convert "$out/sunset/frame00008.bmp" -format '%[fx:round(255*max(abs(p{5,300}.r-p{5,300}.b),abs(p{5,300}.g-p{5,300}.b)))]' info:)
[ "$grey" -le 16 ] || fail "sunset: the board is tinted ($(pixel "$out/sunset/frame00008.bmp" 5 300))"
# 9. Looking left (keypad 4) the scene fills the screen with the side window's
# pieces on it: the frame's top and the strut, and the door's sill below.
printf '20 key down 4b\n60 key up 4b\n' > "$out/left.keys"
KEYS=left fly left 70 50
grep -q ' cockpit view 4 window 0 0 640 480 gauges 0' "$out/left.trace" || fail "left: $(grep ' cockpit ' "$out/left.trace" | tail -1)"
l="$out/left/frame00050.bmp"
metal=$(pixel "$l" 410 200)
[ "$metal" = "$(pixel "$l" 320 10)" ] || fail "left: the strut ($metal) is not the frame's ($(pixel "$l" 320 10))"
[ "$metal" != "$(pixel "$l" 200 100)" ] || fail "left: no scene beside the strut"
[ "$(pixel "$l" 5 470)" != "$(pixel "$l" 5 300)" ] || fail "left: no sill below the window"
# 10. Keypad Enter three times (outside, outside cockpit view, cockpit) gives
# the second front panel, for navigation. A drag on its course knob turns the
# VOR's course arrow; in the storm no water gathers on the glass behind it
# (only the drops of the frame itself show).
{
  for f in 20 24 28; do printf '%d key down 1c ext\n%d key up 1c ext\n' "$f" "$((f + 1))"; done
  echo "40 mouse move 121 412"; echo "40 mouse down left 121 412"
  echo "42 mouse move 137 412"; echo "44 mouse move 153 412"
  echo "46 mouse up left 153 412"; echo "47 mouse move 320 100"
} > "$out/nav.keys"
KEYS=nav SIM_WORLD_CONDITIONS=2,4,1000,5000,10,0,0.5,0,0 fly nav 60 38,55
grep -q ' cockpit view 2 window 0 0 640 288 gauges 14' "$out/nav.trace" || fail "nav: $(grep ' cockpit ' "$out/nav.trace" | tail -1)"
grep -q ' cockpit control 13.0 released' "$out/nav.trace" || fail "nav: the course knob was not dragged"
vor() { convert "$out/nav/frame000$1.bmp" -crop 80x80+24+325 +repage rgb:- | md5sum | cut -d' ' -f1; }
[ "$(vor 38)" != "$(vor 55)" ] || fail "nav: the course arrow did not turn"
[ "$(blue "$out/nav/frame00055.bmp")" -le 12 ] || fail "nav: $(blue "$out/nav/frame00055.bmp") pixels of water behind the second panel"
# 11. The fuel selector turned to the dry auxiliary tank with the engine
# running (parked, brake set): the engine starves and coughs now and then,
# runs on for about 10 s at falling power (the flight model's 40 sub-steps a
# frame do not make it cough 40 times as often), then stops, with nothing
# more drawn from the tanks. A cough is the engine's stop sound,
# a sweep from 200 Hz down to 40 Hz, over run loops that fall silent for it:
# its top (170 to 190 Hz) sounds at the first cough far louder than before
# the turn, when the run loop's tone stands near 150 Hz (the engine group
# plays at the options' default volumes: master 222, engines 185).
{
  press 30 12
  for i in $(seq 0 19); do press $((260 + i * 2)) 4e; done
  click 400 194 460
} > "$out/cough.keys"
KEYS=cough PLATFORM_SOUND_CAPTURE="$out/cough.wav" fly cough 940 5
ct="$out/cough.trace"
turned=$(awk '$2 == "cockpit" && $3 == "tank" && $4 == 1 { print $1; exit }' "$ct")
[ -n "$turned" ] || fail "cough: the selector did not turn: $(grep 'cockpit tank' "$ct")"
cough=$(awk -v t="$turned" '$1 >= t && $2 == "fmsound" && $3 == 12 { print $1; exit }' "$ct")
[ -n "$cough" ] && [ "$cough" -le $((turned + 300)) ] || fail "cough: the starving engine did not cough: '$cough' after the turn at $turned"
[ -z "$(awk -v t="$turned" '$1 < t && $2 == "fmsound" && $3 == 12' "$ct")" ] || fail "cough: a cough before the turn"
fm() { awk -v f="$1" '$1 == f && $2 == "fm"' "$ct" | sed -n "s/.* $2=\([-0-9.]*\).*/\1/p"; }
# rpm at the turn, 3 s and 8 s after it (still running on the falling
# countdown, how far it has fallen by 8 s depending on the coughs drawn) and 14 s after it (the power gone, the propeller running down).
r0=$(fm "$turned" rpm) r3=$(fm $((turned + 90)) rpm) r8=$(fm $((turned + 240)) rpm) r14=$(fm $((turned + 420)) rpm)
echo "cough: rpm $r0 at the turn, $r3 3 s after, $r8 8 s after, $r14 14 s after"
awk -v a="$r0" -v b="$r3" -v c="$r8" -v d="$r14" 'BEGIN { exit !(a > 1000 && b > a / 2 && c > a * 0.4 && c < a && d < c / 2) }' \
  || fail "cough: rpm $r0 at the turn, $r3, $r8, $r14 3, 8, 14 s after"
coughs=$(awk -v t="$turned" '$1 >= t && $2 == "fmsound" && $3 == 12' "$ct" | wc -l)
[ "$coughs" -ge 2 ] && [ "$coughs" -le 15 ] || fail "cough: $coughs coughs in the 10 s"
[ "$(fm $((turned + 30)) fuel)" = "$(fm 935 fuel)" ] || fail "cough: fuel drawn from the dry tank: $(fm $((turned + 30)) fuel) then $(fm 935 fuel)"
sweep() { for hz in 170 180 190; do "$QM_BIN/mksnd" tone "$out/cough.wav" $hz "$1" "$2"; done | sort -n | tail -1; }
at=$((cough * 33))
t=$((turned * 33))
before=$(sweep $((t - 500)) $((t - 300))) during=$(sweep $((at + 100)) $((at + 300)))
echo "cough: 170 to 190 Hz $before before, $during at the cough"
[ "$during" -gt 200 ] && [ "$during" -gt $((5 * before / 2)) ] || fail "cough: 170 to 190 Hz $before before, $during at the cough"
echo "aerolune2 cockpit: ok"
