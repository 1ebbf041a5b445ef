#!/usr/bin/env bash
# The pilot on the radio, headless on the demo data: the request key shows
# the call in the reply menu and Enter sends it to DEMA's ground (clicks and
# words in the capture where the voice line puts them, the ground hears it);
# Space and Escape close the menu; the pilot's refusals; the controllers'
# frequencies by Alt+F; microphone clicks at the unicom field DEMB light its
# runways; "noai" flies without a pilot. Every run ends with no transmission
# left and every agent but the controllers gone.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
[ -f vp01.res ] || fail "vp01.res is missing from the demo data (scripts/setup installs espeak-ng)"
fly() {  # name frames keys airport [extra switches...]
  local name=$1 frames=$2 keys=$3 airport=$4
  shift 4
  printf '%b' "$keys" >"$out/$name.keys"
  set +e
  PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_FRAME_LIMIT="$frames" \
    PLATFORM_SOUND_CAPTURE="$out/$name.wav" PLATFORM_TRACE="$out/$name.trace" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 airport="$airport" random=1 "$@" \
    >"$out/$name.out" 2>"$out/$name.err"
  local rc=$?
  set -e
  [ $rc = 0 ] || fail "$name: exit $rc: $(tail -3 "$out/$name.err")"
  grep -q ' radio shutdown live=0 ' "$out/$name.trace" || fail "$name: transmissions left: $(grep 'radio shutdown' "$out/$name.trace")"
}
lines() { grep -E " $2 " "$out/$1.trace" || true; }
measure() { "$QM_BIN/mksnd" measure "$out/$1.wav" "$2" "$3"; }

# 1. At DEMA the COM radio is on the ground's 121.90 MHz. Space (frame 30)
# shows the call and the row that sends it; Enter (frame 60) sends it: played
# and heard by the ground, spoken from the voice line's frame on, its words
# on the caption band.
# (random=2: the ATIS's first broadcast comes after the call, out of its log.)
fly ground 200 '30 key down 39\n31 key up 39\n60 key down 1c\n61 key up 1c\n' dema vlog=ground.vlog opt_close_caption=1 random=2
tune=$(lines ground 'radio' | grep ' tune ' | head -1)
echo "$tune" | grep -q 'kHz=121900' || fail "ground: not tuned to the ground: $tune"
ground=$(echo "$tune" | sed 's/.*controller=//')
[ "$ground" != 0 ] || fail "ground: no controller on 121.90"
lines ground menu | grep -q 'item "1 - Send the call"' || fail "ground: no sending row: $(lines ground menu)"
lines ground menu | grep -q 'item " *Demo Alpha Demo one two' || fail "ground: the call's text is not shown: $(lines ground menu)"
# The first call on the ground's frequency (the ATIS broadcasts on its own).
play=$(lines ground radio | grep ' play kHz=121900 ' | head -1)
[ -n "$play" ] || fail "ground: nothing played: $(lines ground radio)"
echo "$play" | grep -q "listener=$ground " || fail "ground: not to the ground: $play"
lines ground radio | grep -q " heard kHz=121900 speaker=[0-9]* listener=$ground " || fail "ground: the ground did not hear it"
lines ground radio | grep -q ' unheard ' && fail "ground: $(lines ground radio | grep unheard)"
frame=$(lines ground voice | grep ' kHz=121900 ' | head -1 | cut -d' ' -f1)
[ -n "$frame" ] || fail "ground: no voice line"
ms=$((frame * 33))
# The engine runs at the parking spot: the call stands out above it.
before=$(measure ground $((ms - 600)) $((ms - 100)) | awk '{print $2}')
loud=$(measure ground "$ms" $((ms + 800)) | awk '{print $2}')
echo "ground: rms $before before the call at $ms ms, $loud in it"
[ "$loud" -gt $((before * 3 + 300)) ] || fail "ground: the call is not heard at $ms ms (rms $loud over $before)"
lines ground marquee | grep -q 'Demo one two' || fail "ground: not on the caption band: $(lines ground marquee)"
grep -q '^1008 6001' ground.vlog || fail "ground: the radio log lacks the call sign: $(cat ground.vlog)"
"$QM_BIN/radioplay" ground.vlog >"$out/radioplay.out" 2>&1 || fail "radioplay: $(tail -3 "$out/radioplay.out")"
# The log replayed: an opening click, voice 0's recordings (the call sign
# "Demo one two", "ready to taxi"), a closing click.
items=$(grep '^item ' "$out/radioplay.out" | cut -d' ' -f2 | tr '\n' ' ')
echo "$items" | grep -Eq '^914[012] .* 200[0-9][0-9] 200[0-9][0-9] 914[012] $' || fail "radioplay: items $items"

# Without the voice packs nothing can be said: the call is still heard by the
# ground (as a silent one), and the next request finds the radio free.
mv vp01.res vp01.away
mv vp02.res vp02.away
fly unvoiced 200 '30 key down 39\n31 key up 39\n60 key down 1c\n61 key up 1c\n100 key down 39\n101 key up 39\n' dema
mv vp01.away vp01.res
mv vp02.away vp02.res
lines unvoiced radio | grep -q ' unvoiced kHz=121900 ' || fail "unvoiced: $(lines unvoiced radio)"
lines unvoiced radio | grep -q " heard kHz=121900 speaker=[0-9]* listener=$ground " || fail "unvoiced: not heard"
[ "$(lines unvoiced menu | grep -c ' build ')" = 2 ] || fail "unvoiced: the second request: $(lines unvoiced 'menu|pilotmsg')"

# 2. Space with the menu up closes it, Escape too, and the flight goes on:
# nothing is sent.
fly close 160 '30 key down 39\n31 key up 39\n50 key down 39\n51 key up 39\n80 key down 39\n81 key up 39\n100 key down 1\n101 key up 1\n' dema
[ "$(lines close menu | grep -c ' hide')" = 2 ] || fail "close: $(lines close menu)"
# The pilot's calls only: DEMA's ATIS may broadcast within the run.
pilot=$(lines close radio | grep ' pilot agent=' | sed 's/.*agent=//')
[ -n "$pilot" ] || fail "close: no pilot"
lines close radio | grep -q " end .* speaker=$pilot " && fail "close: a call went out: $(lines close radio | grep ' end ')"

# The reply key 1 chooses the first row as Enter does: the call goes out.
fly digit 200 '30 key down 39\n31 key up 39\n60 key down 2\n61 key up 2\n' dema
lines digit menu | grep -q ' chosen row=0 ' || fail "digit: $(lines digit menu)"
lines digit radio | grep -q " heard kHz=121900 speaker=[0-9]* listener=$ground " || fail "digit: not sent"

# Alt+F steps to DEMA's tower, then its ATIS; the request key on the ATIS
# says message 5 ("The ATIS only broadcasts").
fly steps 160 '30 key down 38\n31 key down 21\n32 key up 21\n33 key up 38\n60 key down 38\n61 key down 21\n62 key up 21\n63 key up 38\n90 key down 39\n91 key up 39\n' dema
khz=$(lines steps radio | grep ' tune ' | sed 's/.*kHz=\([0-9]*\).*/\1/' | tr '\n' ' ')
[ "$khz" = "121900 118700 127250 " ] || fail "steps: tuned $khz"
lines steps pilotmsg | grep -q '^[0-9]* pilotmsg 5 ' || fail "steps: $(lines steps pilotmsg)"
# On runway 27 tuned to the tower (Alt+F once), the tower has a runway for
# the aircraft: bit 3 joins the pilot's state (parked, 0x14, it has none).
SIM_START=1,27 fly lined 80 '30 key down 38\n31 key down 21\n32 key up 21\n33 key up 38\n' dema
states=$(lines lined menu | grep ' state ' | sed 's/.* state //' | tr '\n' ' ')
[ "$states" = "0x14 0x1c " ] || fail "lined: the pilot's states $states"
[ "$(lines steps menu | grep ' state ' | sed 's/.* state //' | tr '\n' ' ')" = "0x14 " ] ||
  fail "steps: parked, the tower gave a runway: $(lines steps menu | grep ' state ')"

# COM 122.00 (typed on the panel's COM display): nobody answers, message 2
# for 5 s; the COM switch off: message 10.
click() { printf '%d mouse move %d %d\n%d mouse down left %d %d\n%d mouse up left %d %d\n%d mouse move 320 100\n' \
  "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3" "$(($1 + 3))"; }
press() { printf '%d key down %s\n%d key up %s\n' "$1" "$2" "$(($1 + 1))" "$2"; }
{
  click 30 430 318; press 36 02; press 38 03; press 40 03; press 44 1c
  press 60 39
  click 260 382 318; press 270 39
} >"$out/com.keys"
fly com 300 "$(cat "$out/com.keys")\n" dema
lines com radio | grep ' tune ' | grep -q 'kHz=122000 controller=0' || fail "com: not on 122.00: $(lines com radio | grep tune)"
msgs=$(lines com pilotmsg | cut -d' ' -f3 | tr '\n' ' ')
[ "$msgs" = "2 10 " ] || fail "com: messages $msgs"
shown=$(lines com pilotmsg | head -1 | cut -d' ' -f1)
hidden=$(lines com menu | grep ' hide' | head -1 | cut -d' ' -f1)
awk -v s="$shown" -v h="$hidden" 'BEGIN { exit !(h - s >= 148 && h - s <= 154) }' || fail "com: message 2 shown at $shown, gone at $hidden"

# Alt+G on the ground: message 9. With "noai" there is no pilot: no menu.
fly contact 80 '30 key down 38\n31 key down 22\n32 key up 22\n33 key up 38\n' dema
lines contact pilotmsg | grep -q ' pilotmsg 9 ' || fail "contact: $(lines contact pilotmsg)"
fly noai 80 '30 key down 39\n31 key up 39\n' dema +noai
[ -z "$(lines noai 'menu|pilotmsg'; lines noai radio | grep ' pilot agent=')" ] || fail "noai: $(lines noai 'radio|menu|pilotmsg')"
lines ground radio | grep -q ' pilot agent=' || fail "ground: no pilot"

# 3. At DEMB (unicom on 122.70), at night, l three times: 3, 5, 7 clicks,
# 300 ms apart, the field's lights at 0.2, 0.5, 1.0, seen in the frames
# (dark before the first call, then more lit pixels at each level; the
# brake let go at frame 6: its reminder would light the night view).
SIM_WORLD_CONDITIONS=5,0,0,0,0,0,0,0,0 PLATFORM_DUMP_DIR="$out/clicks.frames" PLATFORM_DUMP_FRAMES=25,80,170,255 \
  fly clicks 260 '6 key down 30\n7 key up 30\n30 key down 26\n31 key up 26\n90 key down 26\n91 key up 26\n150 key down 26\n151 key up 26\n' demb
lit() { convert "$out/clicks.frames/frame$(printf %05d "$1").bmp" -crop 640x150+0+130 +repage -colorspace gray \
  -threshold 50% -format '%[fx:round(mean*w*h)]' info:; }
seen=$(for f in 25 80 170 255; do lit $f; echo -n ' '; done)
echo "clicks: lit pixels at frames 25, 80, 170, 255: $seen"
echo "$seen" | awk '{ exit !($1 == 0 && $2 > 40 && $3 > $2 + 40 && $4 > $3 + 40) }' || fail "clicks: DEMB's lights as seen: $seen"
convert "$out/clicks.frames/frame00255.bmp" -scale 160x120 "$out/clicks_lit_160x120.png"
counts=$(lines clicks radio | grep ' play kHz=122700 ' | sed 's/.*tokens=1023:\([0-9]*\).*/\1/' | tr '\n' ' ')
[ "$counts" = "3 5 7 " ] || fail "clicks: $counts: $(lines clicks radio)"
levels=$(lines clicks radio | grep ' lights ' | sed 's/.*level=//' | uniq | tr '\n' ' ')
[ "$levels" = "0.2 0.5 1.0 " ] || fail "clicks: lights $levels"
# Three clicks of the first call, each about 100 ms with 300 ms between.
ms=$(( $(lines clicks voice | head -1 | cut -d' ' -f1) * 33 ))
onsets=""
for at in 0 400 800; do
  onsets="$onsets$(measure clicks $((ms + at - 50)) $((ms + at + 300)) | awk '{print ($2 > 400)}')"
done
[ "$onsets" = 111 ] || fail "clicks: heard $onsets at $ms ms"

# 60 s after a click call the count is back to 3 (100 ms frames: the second
# l comes 62 s after the first).
keys='20 key down 26\n21 key up 26\n640 key down 26\n641 key up 26\n'
printf '%b' "$keys" >"$out/later.keys"
PLATFORM_CLOCK_STEP_MS=100 PLATFORM_INPUT_SCRIPT="$out/later.keys" PLATFORM_FRAME_LIMIT=660 PLATFORM_TRACE="$out/later.trace" \
  "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 airport=demb >"$out/later.out" 2>"$out/later.err" ||
  fail "later: exit $?: $(tail -3 "$out/later.err")"
counts=$(lines later radio | grep ' play kHz=122700 ' | sed 's/.*tokens=1023:\([0-9]*\).*/\1/' | tr '\n' ' ')
[ "$counts" = "3 3 " ] || fail "later: $counts"

echo "pilot radio: ground call, menus, refusals, frequencies and clicks as expected"
