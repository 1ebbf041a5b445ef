#!/usr/bin/env bash
# zfk's radio in the demo's test flight with two X-32 wingmen: the radio
# command menu held open with Ctrl, the takeoff request to the tower spoken
# between its beeps (and heard in the capture), the tower's clearance, the
# wingmen's formation and status calls in the air, the landing aids' runway and picture,
# and the refusals of a phrase file without a keyword the radio needs, of a
# wingman plane type outside the table, of a cut sample and of no sound device.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
fail() { echo "$*"; exit 1; }

cat >"$out/keys.txt" <<'SCRIPT'
9 key down 1c
10 key up 1c
30 key down 0b
31 key up 0b
100 key down 1d
104 key down 06
105 key up 06
110 key down 04
111 key up 04
116 key up 1d
130 key down 1d
132 key down 07
133 key up 07
136 key down 02
137 key up 02
140 key up 1d
730 key down 50 ext
1100 key up 50 ext
960 key down 22
961 key up 22
1200 key down 1d
1205 key down 03
1206 key up 03
1210 key down 02
1211 key up 02
1215 key down 02
1216 key up 02
1220 key up 1d
1400 key down 1d
1402 key down 03
1403 key up 03
1406 key down 08
1407 key up 08
1410 key down 04
1411 key up 04
1414 key up 1d
1600 key down 1d
1602 key down 06
1603 key up 06
1606 key down 02
1607 key up 02
1610 key up 1d
1640 key down 1f
1641 key up 1f
1700 key down 1d
1702 key down 07
1703 key up 07
1706 key down 03
1707 key up 03
1710 key up 1d
1750 key down 3f
1751 key up 3f
1760 key down 52 ext
1761 key up 52 ext
SCRIPT
sort -n -o "$out/keys.txt" "$out/keys.txt"

dir="$out/fly"
mkdir -p "$dir" && cp -r "$QM_DEMO"/. "$dir/"
(cd "$dir" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$dir/registry.txt" \
  PLATFORM_INPUT_SCRIPT="$out/keys.txt" PLATFORM_TRACE="$dir/trace.txt" PLATFORM_FRAME_LIMIT=1800 \
  PLATFORM_SOUND_CAPTURE="$dir/sound.wav" PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES=102,108,1650,1700 \
  "$QM_BIN/zfk" window >"$dir/stdout.txt" 2>"$dir/stderr.txt") ||
  fail "the flight exited with $?: $(tail -3 "$dir/stderr.txt")"
t="$dir/trace.txt"
set +o pipefail
radio() { awk -v k="$1" '$2 == "radio" && $3 == k' "$t"; }
# Pixels of a dumped frame near an RGB colour inside a box: "count x0 y0 x1 y1".

# Two X-32 wingmen from the demo pilot's record.
[ "$(awk '$2 == "wingman" && $3 == "created" && $5 == "X32"' "$t" | wc -l)" = 2 ] || fail "not two X32 wingmen"

# 1. The takeoff request on channel 2, word by word between the beeps, then
# the tower's clearance; the Ctrl digits leave the throttle lever at 1.0.
call='"P_GROUND||,| |P_THIS_IS| |P_ID||.| |P_REQUEST| |P_TAKEOFF| |P_PERMISSION||.| |"'
radio queued | grep -q "^[0-9]* radio queued 2 $call key 100 delay 0$" || fail "no takeoff request: $(radio queued | head -3)"
start=$(radio started | awk -v c="$call" 'index($0, c) {print $1; exit}')
[ -n "$start" ] || fail "the request never started"
words=$(awk -v s="$start" '$2 == "radio" && $3 == "phrase" && $4 == 2 && $1 >= s {print $5} $2 == "radio" && $3 == "ended" && $4 == 2 && $1 >= s {exit}' "$t" | tr '\n' ' ')
[ "$words" = "CN_BEEPS P_GROUND , P_THIS_IS P_ID . P_REQUEST P_TAKEOFF P_PERMISSION . CN_BEEPE " ] ||
  fail "spoken: $words"
# Each word lasts its sample: from its start to the next one's, 1/30 s a tick.
awk -v s="$start" -v dir="$dir/SAMPLES/PHRASES.TXT" 'BEGIN { while ((getline l < dir) > 0) { split(l, f, " "); len[f[1]] = f[2] } }
  $2 == "radio" && $3 == "phrase" && $4 == 2 && $1 >= s { if (w != "") { want = len[w] / 2 / 11025 * 30
      if ($1 - at < want - 1 || $1 - at > want + 2) { print w, $1 - at, want; bad = 1 } } w = $5; at = $1 }
  $2 == "radio" && $3 == "ended" && $4 == 2 && $1 >= s { exit } END { exit bad }' "$t" || fail "a word did not last its sample"
radio queued | awk '$4 == 2' | grep -q '"T_ALPHA| |T_YACF| |T_TAKEOFF| |T_FROM| |T_RUNWAY| |' || fail "no clearance from the tower"
awk '$2 == "craft" && $1 >= 40 && $1 < 700 { for (i = 3; i < NF; ++i) if ($i == "lever" && $(i + 1) != "1.000") bad = 1 } END { exit bad }' "$t" ||
  fail "the radio menu moved the throttle"
# The beeps are heard: 1000 Hz as the call starts, 1500 Hz as it ends.
ms() { echo $(( ($1 - 1) * 1000 / 30 )); }
b0=$(ms "$start"); e0=$(awk -v s="$start" '$2 == "radio" && $3 == "phrase" && $4 == 2 && $5 == "CN_BEEPE" && $1 >= s {print $1; exit}' "$t")
e0=$(ms "$e0")
lvl() { "$QM_BIN/zfksound" tone "$dir/sound.wav" "$1" "$2" "$3" | awk '{print $2}'; }
s1=$(awk -v a="$b0" 'BEGIN { printf "%.3f %.3f", a / 1000 + 0.01, a / 1000 + 0.11 }')
s2=$(awk -v a="$e0" 'BEGIN { printf "%.3f %.3f", a / 1000 + 0.01, a / 1000 + 0.11 }')
l1000=$(lvl 1000 $s1); l1500=$(lvl 1500 $s2); x1500=$(lvl 1500 $s1)
echo "start beep 1000 Hz level $l1000 (1500 Hz $x1500), end beep 1500 Hz level $l1500"
awk -v a="$l1000" -v b="$l1500" -v c="$x1500" 'BEGIN { exit !(a > 1000 && b > 1000 && a > 4 * c) }' || fail "the beeps are not heard"

# 2. In the air: Two, formation four ship on channel 1, Two's acknowledgement
# (key 101) after it, and Two's formation 0 once it has come; Three's stays 2.
call='"P_TWO||,| |P_THIS_IS| |P_ID||.| |P_FORMATION| |P_FOUR_SHIP||.| |"'
q=$(radio queued | awk -v c="$call" 'index($0, c) {print $1; exit}')
[ -n "$q" ] || fail "no call to Two"
ack=$(radio queued | awk -v q="$q" '$1 >= q && $4 == 1 && /"W1_ID\| \|W1_COPY\|/ && / key 101 / {print $1; exit}')
[ -n "$ack" ] && [ $((ack - q)) -ge 26 ] && [ $((ack - q)) -le 72 ] || fail "Two's acknowledgement at ${ack:-never} after $q"
done0=$(awk -v q="$ack" '$2 == "wingman" && $3 == 0 && $1 > q && $7 == 0 {print $1; exit}' "$t")
[ -n "$done0" ] && [ $((done0 - ack)) -ge 21 ] && [ $((done0 - ack)) -le 68 ] || fail "Two's formation 0 at ${done0:-never}"
awk -v d="$done0" '$2 == "wingman" && $3 == 1 && $1 == d && $7 != 2 { bad = 1 } END { exit bad }' "$t" || fail "Three's formation changed"
# Two, status, action: the answer without an acknowledgement (within 7 s).
q=$(radio queued | awk '/"P_TWO\|\|,\| \|P_THIS_IS\| \|P_ID\|\|.\| \|P_STATUS\| \|P_S_ACTION\|\|.\| \|"/ {print $1; exit}')
[ -n "$q" ] || fail "no status call"
radio queued | awk -v q="$q" '$1 > q && $1 < q + 150' | grep -q '"W1_ID| |W1_ACTION| |W1_FORM|"' || fail "no action report"
radio queued | awk -v q="$q" '$1 > q && $1 < q + 150' | grep -q 'W1_COPY' && fail "the second command was acknowledged"

# 3. Three's station (the steer point before the low-level shaping): the
# player's position plus (80000, 0, 0) in his frame.
awk '$2 == "craft" && $3 == 20 { x[$1] = $5; y[$1] = $6; z[$1] = $7; for (i = 3; i < NF; ++i) if ($i == "forward") { fx[$1] = $(i + 1); fy[$1] = $(i + 2) } }
  $2 == "wingman" && $3 == 1 && $1 > 1300 && $1 < 1350 && $18 == "formation" {
    split($22, s, ","); n = sqrt(fx[$1] ^ 2 + fy[$1] ^ 2)
    ex = x[$1] + 80000 * fy[$1] / n; ey = y[$1] - 80000 * fx[$1] / n
    if ((s[1] - ex) ^ 2 + (s[2] - ey) ^ 2 > 3000 ^ 2 || (s[3] - z[$1]) ^ 2 > 3000 ^ 2) { print $0, ex, ey, z[$1]; bad = 1 }; ++k }
  END { exit bad || k < 40 }' "$t" || fail "Three's steer point is off its card station"
# Two's, once ordered to four ship: (-15000, 0, -15000), left of and behind him
# (the last along his horizontal forward direction, not normalised).
awk -v d="$done0" '$2 == "craft" && $3 == 20 { x[$1] = $5; y[$1] = $6; z[$1] = $7; for (i = 3; i < NF; ++i) if ($i == "forward") { fx[$1] = $(i + 1); fy[$1] = $(i + 2) } }
  $2 == "wingman" && $3 == 0 && $1 > d && $1 < d + 40 && $18 == "formation" {
    split($22, s, ","); n = sqrt(fx[$1] ^ 2 + fy[$1] ^ 2)
    ex = x[$1] - 15000 * fy[$1] / n - 15000 * fx[$1]; ey = y[$1] + 15000 * fx[$1] / n - 15000 * fy[$1]
    if ((s[1] - ex) ^ 2 + (s[2] - ey) ^ 2 > 3000 ^ 2 || (s[3] - z[$1]) ^ 2 > 3000 ^ 2) { print $0, ex, ey, z[$1]; bad = 1 }; ++k }
  END { exit bad || k < 30 }' "$t" || fail "Two's steer point is off its four-ship station"

# 5. Landing permission in the air, then S: the nearest runway of the active direction.
radio queued | grep -q '"P_GROUND||,| |P_THIS_IS| |P_ID||.| |P_REQUEST| |P_LANDING| |P_PERMISSION||.| |"' || fail "no landing request"
awk '$2 == "landing" && $3 == "select"' "$t" | grep -q "select TASKTYPE_RUNWAY1 240000 direction" || fail "landing: $(awk '$2 == "landing"' "$t" | head -2)"
# From the tick of the selection the HUD draws the landing picture (outline,
# chevrons, bars and the 19 boxes of the glide tunnel, in colour 15): a frame
# segment of most of its lines ahead of the jet on every frame; none before.
sel=$(awk '$2 == "landing" && $3 == "select" {print $1; exit}' "$t")
awk -v s="$sel" '$2 == "hud" && $3 == "frame" && $1 >= s && $1 < s + 60 { n = 0; if (match($0, /segments .*frame=[0-9]+/)) { x = substr($0, RSTART, RLENGTH); sub(/.*frame=/, "", x); n = x + 0 } if (n >= 60) ++k; ++f }
  END { exit !(f > 0 && k == f) }' "$t" || fail "no landing picture after the selection at $sel"
awk -v s="$sel" '$2 == "hud" && $3 == "frame" && $1 < s && /frame=/' "$t" | grep -q . && fail "a landing picture before the selection"
# Past the runway's far end only the tunnel lies ahead: its 19 boxes, four
# lines each, all drawn, in colour 15 (0, 140, 0) ahead of the jet; no such
# colour on the screen before the selection.
grep -q "^1650 hud frame .* segments frame=76," "$t" || fail "not the 19 boxes at 1650: $(grep '^1650 hud frame' "$t")"
read -r n x0 y0 x1 y1 <<<"$(zfk_colour_box "$dir/frames/frame01650.bmp" 0 140 0 0 0 319 199)"
[ "$n" -gt 100 ] && [ "$x0" -gt 120 ] && [ "$x1" -lt 200 ] || fail "the boxes in colour 15: $n pixels, x $x0 to $x1"
read -r n _ <<<"$(zfk_colour_box "$dir/frames/frame00108.bmp" 0 140 0 0 0 319 199)"
[ "$n" = 0 ] || fail "colour 15 on the screen before the selection: $n pixels"
# 4. AWACS, request IFDL on the runway: linked 30 to 59 ticks later, the
# confirmation queued 30 ticks on; within 512 ticks the enemy X32 on patrol
# (10 to 50 km away) is called as a contact, and not again; the disconnect
# in the air is answered.
req=$(awk '$2 == "ifdl" && $3 == "request" {print $1; exit}' "$t")
linked=$(awk '$2 == "ifdl" && $3 == "answer" && $4 == "linked" {print $1; exit}' "$t")
[ -n "$req" ] && [ -n "$linked" ] && [ $((linked - req)) -ge 30 ] && [ $((linked - req)) -le 59 ] ||
  fail "datalink: request ${req:-none}, linked ${linked:-never}"
radio queued | grep -q "^$linked radio queued 2 \"A_ID| |A_IFDL| |A_ESTABLISHED\" key 100 delay 30$" || fail "no confirmation"
patrol=$(awk '$2 == "task+" && $3 == "PATROL" {print $4; exit}' "$t")
rep=$(awk -v p="$patrol" '$2 == "ifdl" && $3 == "report" && $4 == p {print $1}' "$t")
[ "$(echo "$rep" | wc -w)" = 1 ] && [ "$rep" -le $((linked + 512)) ] || fail "the patrol reported at: $rep"
radio queued | awk -v r="$rep" '$1 > r && $1 <= r + 16' | grep -q '"A_ID| |A_CONTACT| |A_[0-9]||A_[0-9]||,| |A_[0-9]||A_[0-9]||,| |A_ANGELS| |A_[0-9]||A_[0-9]|"' ||
  fail "no contact call: $(radio queued | awk -v r="$rep" '$1 > r' | head -2)"
# Its range: nautical miles, or kilometres in metric sessions; 10 to 50 km.
range=$(radio queued | awk -v r="$rep" '$1 > r && $1 <= r + 16' | sed -n 's/.*A_CONTACT| |A_[0-9]||A_[0-9]||,| |A_\([0-9]\)||A_\([0-9]\)|.*/\1\2/p' | sed -n 1p)
[ -n "$range" ] && [ "$((10#$range))" -ge 5 ] && [ "$((10#$range))" -le 50 ] || fail "contact range ${range:-?}"
radio queued | grep -q '"A_ID| |A_IFDL| |A_DISCONNECTED"' || fail "the disconnect was not answered"
# F5: the external view on the first wingman, Insert: the next.
two=$(awk '$2 == "wingman" && $3 == "created" && $4 == 0 {print $9}' "$t")
three=$(awk '$2 == "wingman" && $3 == "created" && $4 == 1 {print $9}' "$t")
awk -v a="$two" '$2 == "camera" && $1 > 1750 && $1 < 1760 && $4 == 3 && $6 == 3 && $8 == a {f = 1} END {exit !f}' "$t" ||
  fail "F5 does not follow Two ($two): $(awk '$2 == "camera" && $1 == 1755' "$t")"
awk -v a="$three" '$2 == "camera" && $1 > 1762 && $8 == a {f = 1} END {exit !f}' "$t" || fail "Insert does not go to Three ($three)"
# The flight's copy of the data goes (the disk is shared); its pictures stay.
mv "$dir/frames" "$out/frames" && rm -rf "$dir/SAMPLES" "$dir/MENU" "$dir"/S? "$dir"/PB? "$dir/sound.wav"

# 1b. At 640 x 480 the menu takes the 12 x 12 font, at (0.05, 0.55) of the
# screen. 2b. With the reduced display off, F3 during the takeoff request
# silences it from that tick: the words keep their pace, the end beep is not
# heard while the start beep was.
big="$out/big"
mkdir -p "$big" && cp -r "$QM_DEMO"/. "$big/"
cp "$big/SESSION.FLP" "$big/s.txt" && "$QM_BIN/flip" flip "$big/s.txt" >/dev/null
sed -i 's/^\(nCurrentScreenMode *=\).*;/\1 4;/; s/^\(isShowMinimalStatus *=\).*;/\1 FALSE;/' "$big/s.txt"
grep -q '^nCurrentScreenMode *= 4;' "$big/s.txt" && grep -q '^isShowMinimalStatus *= FALSE;' "$big/s.txt" || fail "session not rewritten"
cp "$big/s.txt" "$big/SESSION.FLP" && "$QM_BIN/flip" flip "$big/SESSION.FLP" >/dev/null
printf '%s\n' '9 key down 1c' '10 key up 1c' '100 key down 1d' '104 key down 06' '105 key up 06' '110 key down 04' \
  '111 key up 04' '116 key up 1d' '150 key down 3d' '151 key up 3d' >"$out/big.txt"
(cd "$big" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$big/registry.txt" \
  PLATFORM_INPUT_SCRIPT="$out/big.txt" PLATFORM_TRACE="$big/trace.txt" PLATFORM_FRAME_LIMIT=400 \
  PLATFORM_SOUND_CAPTURE="$big/sound.wav" PLATFORM_DUMP_DIR="$big/frames" PLATFORM_DUMP_FRAMES=102 \
  "$QM_BIN/zfk" window >"$big/stdout.txt" 2>"$big/stderr.txt") || fail "the 640 x 480 flight exited with $?: $(tail -3 "$big/stderr.txt")"
grep -q "^101 comms menu font 12x12 at 32,264 lines 6$" "$big/trace.txt" ||
  fail "the menu at 640 x 480: $(awk '$2 == "comms" && $3 == "menu"' "$big/trace.txt" | head -2 | tr '\n' '|')"
[ "$(od -An -tu4 -j18 -N4 "$big/frames/frame00102.bmp" | tr -d ' ')" = 640 ] || fail "frame 102 is not 640 wide"
# On the picture: the lines start at x 32 below that point, white, and one of
# them, "4. Four, ..." (no third wingman), is grey (colour 23: 160, 160, 192).
read -r n x0 y0 x1 y1 <<<"$(zfk_colour_box "$big/frames/frame00102.bmp" 255 255 255 0 264 639 479)"
[ "$n" -gt 1000 ] && [ "$x0" = 32 ] || fail "no white menu lines from x 32: $n pixels from $x0,$y0"
read -r n gx0 gy0 gx1 gy1 <<<"$(zfk_colour_box "$big/frames/frame00102.bmp" 160 160 192 0 264 639 479)"
[ "$n" -gt 100 ] && [ "$gx0" = 32 ] && [ $((gy1 - gy0)) -le 12 ] && [ "$gy0" -ge $((y0 + 36)) ] && [ "$gy0" -le $((y0 + 48)) ] ||
  fail "no grey fourth line: $n pixels in $gx0,$gy0 to $gx1,$gy1 (white from $y0)"
bstart=$(awk '$2 == "radio" && $3 == "started" && $4 == 2 {print $1; exit}' "$big/trace.txt")
bend=$(awk -v s="$bstart" '$2 == "radio" && $3 == "phrase" && $4 == 2 && $5 == "CN_BEEPE" && $1 >= s {print $1; exit}' "$big/trace.txt")
[ -n "$bstart" ] && [ -n "$bend" ] && [ "$bstart" -lt 150 ] && [ "$bend" -gt 150 ] || fail "the request did not span F3: ${bstart:-?} to ${bend:-?}"
# While it is spoken in the forward view the call stands as the display's
# first message line: centred at (0.5, 0.01), white outlined.
awk -v s="$bstart" '$1 > s && $1 < 150 && $2 == "hud" && $3 == "text" && /"Tower, this is .*request.*" at 0.5,0.01 colour 131 align 2$/ { n++ }
  END { exit !(n > 10) }' "$big/trace.txt" ||
  fail "the call is not the display's message line: $(awk -v s="$bstart" '$1 == s + 5 && $2 == "hud" && $3 == "text"' "$big/trace.txt" | head -3 | tr '\n' '|')"
want=$(awk -v s="$start" '$2 == "radio" && $3 == "phrase" && $4 == 2 && $5 == "CN_BEEPE" && $1 >= s {print $1 - s; exit}' "$t")
[ "$((bend - bstart))" = "$want" ] || fail "the silenced request took $((bend - bstart)) ticks, $want heard"
s1=$(awk -v a="$(ms "$bstart")" 'BEGIN { printf "%.3f %.3f", a / 1000 + 0.01, a / 1000 + 0.11 }')
s2=$(awk -v a="$(ms "$bend")" 'BEGIN { printf "%.3f %.3f", a / 1000 + 0.01, a / 1000 + 0.11 }')
q1000=$("$QM_BIN/zfksound" tone "$big/sound.wav" 1000 $s1 | awk '{print $2}')
q1500=$("$QM_BIN/zfksound" tone "$big/sound.wav" 1500 $s2 | awk '{print $2}')
echo "after F3: start beep level $q1000, end beep level $q1500"
awk -v a="$q1000" -v b="$q1500" 'BEGIN { exit !(a > 1000 && b < 50) }' || fail "F3 did not silence the request: $q1000 $q1500"
rm -rf "$big"

# 5b. The whole picture: S on the runway's near end at 640 x 480, where the
# runway lies ahead: both edges, three chevrons and three bars (11 lines) and
# the 19 boxes (76) are drawn, in colour 15: the runway outline low on the
# horizon, the tunnel rising above it beyond the far end.
gnd="$out/ground"
mkdir -p "$gnd" && cp -r "$QM_DEMO"/. "$gnd/"
cp "$gnd/SESSION.FLP" "$gnd/s.txt" && "$QM_BIN/flip" flip "$gnd/s.txt" >/dev/null
sed -i 's/^\(nCurrentScreenMode *=\).*;/\1 4;/' "$gnd/s.txt"
cp "$gnd/s.txt" "$gnd/SESSION.FLP" && "$QM_BIN/flip" flip "$gnd/SESSION.FLP" >/dev/null
printf '%s\n' '9 key down 1c' '10 key up 1c' '60 key down 1f' '61 key up 1f' >"$out/ground.txt"
(cd "$gnd" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$gnd/registry.txt" \
  PLATFORM_INPUT_SCRIPT="$out/ground.txt" PLATFORM_TRACE="$gnd/trace.txt" PLATFORM_FRAME_LIMIT=120 \
  PLATFORM_DUMP_DIR="$gnd/frames" PLATFORM_DUMP_FRAMES=50,100 \
  "$QM_BIN/zfk" window >"$gnd/stdout.txt" 2>"$gnd/stderr.txt") || fail "the ground run exited with $?: $(tail -3 "$gnd/stderr.txt")"
grep -q "^61 landing select TASKTYPE_RUNWAY1 240000 " "$gnd/trace.txt" || fail "ground: $(awk '$2 == "landing"' "$gnd/trace.txt" | head -1)"
grep -q "^100 hud frame .* segments frame=87," "$gnd/trace.txt" || fail "ground: not the whole picture: $(grep '^100 hud frame' "$gnd/trace.txt")"
read -r n x0 y0 x1 y1 <<<"$(zfk_colour_box "$gnd/frames/frame00100.bmp" 0 140 0 0 236 639 479)"
[ "$n" -gt 100 ] && [ $((x1 - x0)) -gt 60 ] || fail "ground: no runway outline in colour 15 ($n pixels, x $x0 to $x1)"
read -r n x0 y0 x1 y1 <<<"$(zfk_colour_box "$gnd/frames/frame00100.bmp" 0 140 0 0 0 639 235)"
[ "$n" -gt 100 ] && [ "$y1" -lt 235 ] && [ $((y1 - y0)) -gt 20 ] || fail "ground: no tunnel in colour 15 ($n pixels, y $y0 to $y1)"
read -r n _ <<<"$(zfk_colour_box "$gnd/frames/frame00050.bmp" 0 140 0 0 0 639 479)"
[ "$n" = 0 ] || fail "ground: colour 15 before S: $n pixels"
mv "$gnd/frames" "$out/ground-frames" && rm -rf "$gnd"

# 7. A phrase file without W2_BANDIT: one message naming the file and the
# keyword at the start of the flight, exit 1, SESSION.FLP kept.
# The bad cases share one copy of the data, each putting back what it changed.
bad="$out/bad"
mkdir -p "$bad" && cp -r "$QM_DEMO"/. "$bad/"
grep -v '"W2_BANDIT"' "$QM_SOURCE/data/demo/zfk/phrase.txt" >"$bad/phrase.txt"
"$QM_BIN/zfkdemo" phrases "$bad/phrase.txt" "$bad/MISC/PHRASE.FLP" >/dev/null
cp "$bad/SESSION.FLP" "$bad/session.before"
rc=0
(cd "$bad" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$bad/registry.txt" \
  PLATFORM_INPUT_SCRIPT=<(printf '9 key down 1c\n10 key up 1c\n') PLATFORM_FRAME_LIMIT=200 \
  "$QM_BIN/zfk" window >"$bad/stdout.txt" 2>"$bad/stderr.txt") || rc=$?
[ "$rc" = 1 ] || fail "a missing keyword: exit $rc"
grep -q 'PHRASE.FLP.*W2_BANDIT' "$bad/stderr.txt" || fail "no message naming the keyword: $(tail -2 "$bad/stderr.txt")"
cmp -s "$bad/SESSION.FLP" "$bad/session.before" || fail "SESSION.FLP changed"
cp "$QM_DEMO/MISC/PHRASE.FLP" "$bad/MISC/PHRASE.FLP"

# A wingman plane type 17 in pilot 0's record: refused naming SESSION.FLP,
# exit 1, the file kept. The session's reader refuses the value, so it goes
# into the file by hand: unscrambled with flip, the line changed, scrambled back.
(cd "$bad" && "$QM_BIN/flip" FL SESSION.FLP >/dev/null)
awk '/Wingmen data/ && !done { sub(/^0, 0, -1,/, "0, 17, -1,"); done = 1 } { print }' "$bad/SESSION.FLP" >"$bad/s.txt"
grep -q '^0, 17, -1,' "$bad/s.txt" || fail "pilot 0's wingmen line not found"
mv "$bad/s.txt" "$bad/SESSION.FLP"
(cd "$bad" && "$QM_BIN/flip" FL SESSION.FLP >/dev/null)
cp "$bad/SESSION.FLP" "$bad/session.before"
rc=0
(cd "$bad" && env PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$bad/registry.txt" PLATFORM_FRAME_LIMIT=100 \
  "$QM_BIN/zfk" window >"$bad/stdout.txt" 2>"$bad/stderr.txt") || rc=$?
[ "$rc" = 1 ] || fail "wingman type 17: exit $rc"
grep -q 'illegal wingman plane type 17.*SESSION.FLP' "$bad/stderr.txt" || fail "no message for type 17: $(tail -2 "$bad/stderr.txt")"
cmp -s "$bad/SESSION.FLP" "$bad/session.before" || fail "SESSION.FLP changed after type 17"

# A cut sample: that phrase stays silent with one line; no sound device: the
# one "No Sounddriver available" and the menu and messages still work.
for case in cut nodevice; do
  cp "$QM_DEMO/SESSION.FLP" "$bad/SESSION.FLP"
  cp "$QM_DEMO/SAMPLES/P_GROUND.WAV" "$bad/SAMPLES/P_GROUND.WAV"
  extra=()
  if [ $case = cut ]; then head -c 30 "$QM_DEMO/SAMPLES/P_GROUND.WAV" >"$bad/SAMPLES/P_GROUND.WAV"; else extra=(PLATFORM_SOUND_DEVICE=none); fi
  (cd "$bad" && env "${extra[@]}" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$bad/registry.txt" \
    PLATFORM_INPUT_SCRIPT=<(sed -n '1,10p' "$out/keys.txt") PLATFORM_TRACE="$out/$case.trace" PLATFORM_FRAME_LIMIT=300 \
    "$QM_BIN/zfk" window >"$bad/stdout.txt" 2>"$out/$case.stderr") || fail "$case: exit $?: $(tail -2 "$out/$case.stderr")"
  awk '$2 == "radio" && $3 == "ended" && $4 == 2' "$out/$case.trace" | grep -q . || fail "$case: the call was not spoken to its end"
done
rm -rf "$bad"
[ "$(grep -c 'P_GROUND.WAV' "$out/cut.stderr")" = 1 ] || fail "cut: not one line for the cut sample"
grep -q "phrase 2 P_GROUND silent" "$out/cut.trace" || fail "cut: P_GROUND not silent"
[ "$(grep -c 'No Sounddriver available' "$out/nodevice.stderr")" = 1 ] || fail "no device: not one message"
grep -q "CANT CREATE SOUNDBUFFER" "$out/nodevice.stderr" && fail "no device: a sound buffer was asked for"
awk '$2 == "comms" && $3 == "call"' "$out/nodevice.trace" | grep -q . || fail "no device: no call from the menu"
echo "radio: all checks passed"
