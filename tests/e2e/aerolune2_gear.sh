#!/usr/bin/env bash
# aerolune2's Demo2, the demo aircraft with a retractable gear and an interior
# model: it takes off, "g" raises the gear (the trace's extension runs from 1
# to 0) and the view from behind shows its orange legs, then the gear-up
# model without them; from its cockpit the panel, the windscreen's frame,
# the yoke and the pedals are seen from the interior model's eye, and the
# held keys turn the yoke and slide the pedals.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
[ -f "$QM_DEMO/plnpile/Demo2.res" ] || { echo "demo aircraft missing in $QM_DEMO"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
run() {  # run <name> <frames> <dumps> <keys>
  local name=$1 frames=$2 dumps=$3
  rm -rf "$out/$name" && cp -r "$QM_DEMO" "$out/$name"
  printf "$4" > "$out/$name.keys"
  (cd "$out/$name" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf 'opt_video_resolution 2\n' > arl2.cfg
   set +e
   PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_DUMP_DIR="$out/$name.frames" \
     PLATFORM_DUMP_FRAMES=$dumps PLATFORM_TRACE="$out/$name.trace" PLATFORM_FRAME_LIMIT=$frames \
     "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly +noarq plane=Demo2 random=5 \
     > "$out/$name.out" 2> "$out/$name.err"
   echo $? > "$out/$name.rc")
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  rm -rf "$out/$name"
}
count() {  # count <image> <r,g,b>: pixels of that colour
  convert "$1" -fill black +opaque "rgb($2)" -fill white -opaque "rgb($2)" -format '%[fx:round(mean*w*h)]' info:
}
extent() {  # extent <image> <r,g,b>: width, height, left and top edges of the box around that colour
  convert "$1" txt:- | grep "($2)" | awk -F'[,:]' 'NR == 1 {x0 = x1 = $1; y0 = y1 = $2}
    {if ($1 < x0) x0 = $1; if ($1 > x1) x1 = $1; if ($2 < y0) y0 = $2; if ($2 > y1) y1 = $2}
    END {if (NR) print x1 - x0 + 1, y1 - y0 + 1, x0, y0; else print 0, 0, 0, 0}'
}
field() { sed -n "s/.* $1=\([-0-9.]*\).*/\1/p"; }
orange=250,100,20

# 1. The take-off of the flying tests (e, full throttle, the stick pulled
# from 55 knots), then F8 (the view from behind) in the climb, "g" at
# frame 1500 and the view again once the gear is up.
keys='30 key down 12\n31 key up 12\n200 key down 30\n201 key up 30\n'  # starter, then the brake off
for i in $(seq 0 39); do keys+="$((260 + i * 2)) key down 4e\n$((261 + i * 2)) key up 4e\n"; done
keys+='1200 key down 50 ext\n1290 key up 50 ext\n1440 key down 42\n1441 key up 42\n1500 key down 22\n1501 key up 22\n'
run gear 1720 1480,1700 "$keys"
t="$out/gear.trace"
# Down at the start; airborne before the key; up (0) within five seconds of
# it, through the values between.
[ "$(grep -m1 ' fm ' "$t" | field gear)" = 1.000 ] || fail "gear: not down at the start"
[ -n "$(awk '$2 == "fm" && $1 >= 1490 && $1 < 1498 && / contact=0 /' "$t")" ] || fail "gear: not airborne at the key"
up=$(awk '$2 == "fm" && / gear=0.000/ {print $1; exit}' "$t")
[ -n "$up" ] && [ "$up" -gt 1498 ] && [ "$up" -lt 1660 ] || fail "gear: up at frame '$up'"
between=$(awk '$2 == "fm" && $1 > 1498' "$t" | field gear | awk '$1 > 0.1 && $1 < 0.9' | wc -l)
[ "$between" -gt 50 ] || fail "gear: no travel ($between frames between)"
[ "$(awk '$2 == "fm" && $1 > 1650' "$t" | field gear | sort -u)" = 0.000 ] || fail "gear: did not stay up"
# From behind: the orange legs below the aircraft, then none, the aircraft
# still there.
for f in 1480 1700; do convert "$out/gear.frames/frame0$f.bmp" "$out/gear_$f.png"; done
[ "$(count "$out/gear_1480.png" $orange)" -gt 30 ] || fail "gear: no legs while down"
[ "$(count "$out/gear_1700.png" $orange)" -eq 0 ] || fail "gear: legs drawn while up"
[ "$(count "$out/gear_1700.png" 16,16,24)" -gt 20 ] || [ "$(count "$out/gear_1700.png" 128,128,136)" -gt 20 ] ||
  fail "gear: no aircraft (no propeller) in the view after the gear went up"

# 2. From the cockpit: in the view the flight starts in (mode 11, frame 15)
# over the 2D panel, and without the panel (F1, mode 10) on the whole
# screen, the interior model seen from its eye, shaded by the sun: the
# instrument panel, the windscreen's frame, the yoke on its shaft and the
# pedals below. The left arrow held from frame 40 turns the yoke (its box
# grows taller) and twenty presses of "." (rudder) slide the right pedal
# forward (it rises towards the horizon).
keys='6 key down 30\n7 key up 30\n20 key down 3b\n21 key up 3b\n40 key down 4b ext\n'
for i in $(seq 0 19); do keys+="$((42 + i * 2)) key down 34\n$((43 + i * 2)) key up 34\n"; done
run cockpit 172 15,38,170 "$keys"
for f in 015 038 170; do convert "$out/cockpit.frames/frame00$f.bmp" "$out/cockpit_$f.png"; done
grep -q ' cam mode 10 ' "$out/cockpit.trace" || fail "cockpit: no view from inside"
crop() {  # crop <frame> <geometry> <name>
  convert "$out/cockpit_$1.png" -crop "$2" +repage "$out/$3_$1.png"
}
for f in 015 038 170; do crop $f 640x180+0+300 below; done
crop 038 640x30+0+128 top
crop 038 140x80+330+400 pedal
crop 170 140x80+330+400 pedal
panel=70,70,74 yoke=130,110,80 pedal=140,110,70
[ "$(count "$out/below_038.png" $panel)" -gt 20000 ] || fail "cockpit: no instrument panel"
[ "$(count "$out/top_038.png" $panel)" -gt 5000 ] || fail "cockpit: no windscreen frame"
crop 015 640x288+0+0 window
[ "$(count "$out/window_015.png" $panel)" -gt 20000 ] || fail "cockpit: no interior model over the 2D panel"
read -r w0 h0 x0 y0 <<< "$(extent "$out/below_038.png" $yoke)"
read -r w1 h1 x1 y1 <<< "$(extent "$out/below_170.png" $yoke)"
[ "$w0" -gt "$h0" ] && [ "$h0" -gt 50 ] || fail "cockpit: the yoke is ${w0}x$h0 centred"
[ "$h1" -gt $((h0 + 30)) ] || fail "cockpit: the yoke did not turn (${w0}x$h0, then ${w1}x$h1)"
read -r w0 h0 x0 y0 <<< "$(extent "$out/pedal_038.png" $pedal)"
read -r w1 h1 x1 y1 <<< "$(extent "$out/pedal_170.png" $pedal)"
[ "$w0" -gt 20 ] || fail "cockpit: no right pedal"
[ "$y1" -lt $((y0 - 8)) ] || fail "cockpit: the right pedal did not slide forward (top at $y0, then $y1)"
echo "gear: ok"
