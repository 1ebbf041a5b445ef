#!/usr/bin/env bash
# zfk's briefing on the demo campaign's first scenario: the map opens at double
# size round the home airfield with the clusters' icons, SAM circles and
# labels, TAKEOFF focused. In EDIT mode clicks append, re-band, snap onto a
# cluster, insert into a leg and delete waypoints, click-releases step the
# altitude band; SUGGEST plans home, target,
# home, bending or straight. On the MAP page clicks zoom and re-centre, the
# filter boxes hide the primary target, erase the SAM circles and draw the
# grid; Tab switches pages. TAKEOFF with R held writes the playback route and
# the restart point and flies the route it traced. Then the bad inputs: a
# double-size map a row short and a day order outside the three days end the
# program naming the file, the session left as it was.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
unset ZFK_DISC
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
# CAMPAIGN, panel 0, the presentation hurried and left: the briefing at frame 41.
to_briefing() {
  printf '%s\n' '3 key down 39' '4 key up 39' '6 mouse move 0 0' '8 mouse move 320 190' \
    '10 mouse down left 320 190' '12 mouse up left 320 190' '16 mouse move 170 150' \
    '18 mouse down left 170 150' '20 mouse up left 170 150' '30 key down 1c' '31 key up 1c' \
    '40 key down 1c' '41 key up 1c'
}

{
  to_briefing
  click 60 100 100          # open ground: waypoint 1, band 0
  click 70 100 100          # click-release on it: band 1
  click 80 354 242          # the field SAM's icon: a circle on the cluster
  click 90 210 170          # the leg home - waypoint 1: inserted
  click 100 100 100 right   # the old waypoint 1 (now 2): deleted
  click 110 530 68          # SUGGEST, following the valleys
  click 120 510 91          # terrain following off: straight at band 4
  echo "130 key down 0f"; echo "131 key up 0f"   # Tab: the map page
  click 140 200 200         # zoom out round the point
  click 150 300 300 right   # re-centre
  click 160 510 68          # PRIMARY off
  click 170 510 208         # SAM MEZ off
  click 180 510 248         # GRID on
  echo "190 key down 0f"; echo "191 key up 0f"   # Tab: the route tools again
  echo "196 mouse move 560 372"
  echo "198 key down 13"    # R held at TAKEOFF
  echo "200 mouse down left 560 372"
  echo "202 mouse up left 560 372"
  echo "210 key up 13"
} | sort -n >"$out/plan.txt"

dir=$(fresh plan)
[ "$(run "$dir" "$out/plan.txt" 520 45,96,126,186,201,300)" = 0 ] || fail "the briefing run failed: $(cat "$dir/stderr.txt")"
t="$dir/trace.txt"
# 1. The briefing: MAPX2 round the home airfield (cluster 0 at map 508, 638
# in the middle of the view), TAKEOFF focused, every cluster in use traced.
has "$dir" menu "^41 menu screen briefing stack main,campaign,briefing"
has "$dir" map "^41 map MAPX2 zoom 1 scroll 188 398$"
has "$dir" cluster "^41 cluster 0 kind 6 side 2 icon 3 tick 0 map 508 638 shown 1 sam 0$"
has "$dir" cluster "^41 cluster 1 kind 0 side 4 icon 8 tick 0 map 769 618 shown 1 sam 0$"
has "$dir" cluster "^41 cluster 3 kind 11 side 4 icon 6 tick 0 map 542 640 shown 1 sam 1$"
# The armour enters the war at 08:00: hidden at midnight.
has "$dir" cluster "^41 cluster 5 kind 2 side 4 icon 6 tick 864000 map [0-9]* [0-9]* shown 0 sam 0$"
has "$dir" menu "^41 menu help Start game$"
# 2. Waypoints: band 0 (size 4, terrain following), then band 1, then the circle on
# the SAM battery, the insertion into the first leg, the deletion.
has "$dir" planner "^6[0-9] planner 1 shape 1 size 4 map 288 498 altitude -100 "
has "$dir" planner "^7[0-9] planner 1 shape 1 size 5 map 288 498 altitude -243915 "
has "$dir" planner "^8[0-9] planner 2 shape 0 size 12 map 542 640 altitude 0 "
# The mouse over a cluster shows its description.
has "$dir" menu "^[78][0-9] menu help SAM battery and radar east of the airfield$"
has "$dir" planner "^9[0-9] planner 1 shape 1 size 5 map 398 568 altitude -243915 "
has "$dir" planner "^10[0-9] planner delete 2 count 3$"
has "$dir" menu "^9[0-9] menu help Waypoint 1.$"
# SUGGEST: home, the depot (the only Primary), home, with a waypoint more per
# leg over 2,000,000 units (6,200,000 each way: three), following the ground
# (band 0, size 4); then straight at the highest band (size 8).
has "$dir" planner "^11[0-9] planner 4 shape 0 size 12 map 769 618 altitude 0 "
has "$dir" planner "^11[0-9] planner 3 shape 1 size 4 .* altitude -100 "
has "$dir" planner "^11[0-9] planner suggest target 1 count 9$"
has "$dir" planner "^12[0-9] planner suggest target 1 count 9$"
[ "$(awk '$2 == "planner" && $1 >= 120 && $1 < 130 && $7 == 8 && $12 == -975360' "$t" | wc -l)" = 6 ] ||
  fail "the straight route's free points are not at band 4: $(awk '$2 == "planner" && $1 >= 120 && $1 < 130' "$t" | tr '\n' '|')"
# 3. The map page: zoom out keeps the view's x at 0, re-centring never scrolls sideways.
has "$dir" planner "^1[23][0-9] planner page 2$"
has "$dir" map "^14[0-9] map MAP zoom 2 scroll 0 "
has "$dir" map "^15[0-9] map MAP zoom 2 scroll 0 "
has "$dir" planner "^16[0-9] planner filter 0 0$"
has "$dir" planner "^17[0-9] planner filter 7 0$"
has "$dir" planner "^18[0-9] planner filter 9 1$"
has "$dir" planner "^1[89][0-9] planner page 1$"
# 4. TAKEOFF with R held: the route, its playback file of 4 + 20 n bytes
# (BASE first, no point less than 100 above the ground), the restart point.
has "$dir" menu "^20[0-9] menu item 5 TAKEOFF$"
n=$(awk '$2 == "route" { print $3; exit }' "$t")
route=$(awk '$2 == "route" { for (i = 4; i <= NF; i++) printf "%s ", $i; exit }' "$t")
[ -n "$n" ] || fail "no route line"
[ "$(stat -c %s "$dir/S0/PLAYBACK.WP")" = $((4 + 20 * n)) ] || fail "PLAYBACK.WP is not 4 + 20 x $n bytes"
[ "$(od -An -t d4 -N 4 "$dir/S0/PLAYBACK.WP" | tr -d ' ')" = "$n" ] || fail "PLAYBACK.WP's count"
[ "$(od -An -t d4 -j 4 -v "$dir/S0/PLAYBACK.WP" | tr -s ' ' '\n' | grep -v '^$' | tr '\n' ' ')" = "$route" ] ||
  fail "PLAYBACK.WP differs from the route line $route"
# BASE first; every z at least 100 above the flat demo ground (-4096).
[ "$(echo "$route" | awk '{ print $1 }')" = 2 ] || fail "the first waypoint is not BASE"
[ "$(echo "$route" | awk '{ for (i = 5; i <= NF; i += 5) if ($i > -4196) bad = 1; print bad + 0 }')" = 0 ] ||
  fail "a waypoint lies less than 100 above the ground: $route"
"$QM_BIN/zfkdemo" wp "$dir/S0/PLAYBACK.WP" - >"$dir/playback.txt"
[ "$(head -1 "$dir/playback.txt")" = "count $n" ] || fail "zfkdemo wp: $(head -2 "$dir/playback.txt")"
grep -q "^0 action 2 distance 0 at " "$dir/playback.txt" || fail "zfkdemo wp: $(sed -n 2p "$dir/playback.txt")"
head -c 10 "$dir/S0/PLAYBACK.WP" >"$dir/short.wp"
"$QM_BIN/zfkdemo" wp "$dir/short.wp" - 2>"$dir/wp.err" && fail "zfkdemo wp read a damaged file"
grep -q "short.wp: 10 bytes" "$dir/wp.err" || fail "zfkdemo wp: $(cat "$dir/wp.err")"
[ -f "$dir/S0/RESTART.SOL" ] || fail "no S0/RESTART.SOL"
grep -q " play start mode 1 scenario 0$" "$t" || fail "TAKEOFF did not fly scenario 0"
# TAKEOFF empties the log; the flight samples the player's path into it at
# once, then whenever 150 ticks have passed (the tick after) or the jet is
# 200,000 units from the last sample.
has "$dir" log "^20[0-9] log clear 0$"
awk '$2 == "log" && $3 == 0 { if (n++ && ($1 - p > 151 || ($1 - p < 151 && ($5 - x) ^ 2 + ($6 - y) ^ 2 < 200000 ^ 2))) bad = 1; p = $1; x = $5; y = $6 }
  END { exit bad || n < 3 }' "$t" || fail "the flight-path samples: $(awk '$2 == "log"' "$t" | tr '\n' '|')"
# The flight flies the route the take-off traced: at tick 300 the block's
# range is the distance to the route line's waypoint 1, in nautical miles.
want=$(awk '$2 == "route" { wx = $11; wy = $12 } $2 == "task+" && $3 == "PLAYER" { me = $4 } $1 == 300 && $2 == "craft" && $3 == me { d = sqrt(($5 - wx) ^ 2 + ($6 - wy) ^ 2); printf "R:%.1f", d / 185200 }' "$t")
grep -q "^300 hud text \"$want\" at 0.875,0.553125 " "$t" ||
  fail "the flight's waypoint 1 is not the route's ($want): $(grep '^300 hud text "R:' "$t")"
for f in 00045 00096 00126 00186 00201; do [ -f "$dir/frames/frame$f.bmp" ] || fail "frame $f not dumped"; done
# The planned route on the head-up display: on every drawn frame the waypoint
# cue on the heading tape (its caret, or an arrow at the tape's edge) and the
# block at x 0.875 (waypoint 1 and its action, the distance, the time to go).
frames=$(awk '$2 == "hud" && $3 == "frame"' "$t" | wc -l)
[ "$frames" -gt 100 ] || fail "the flight drew $frames displays"
[ "$(awk '$2 == "hud" && $3 == "frame" && /caret=|arrow=/' "$t" | wc -l)" = "$frames" ] ||
  fail "the waypoint cue is missing: $(awk '$2 == "hud" && $3 == "frame" && !/caret=|arrow=/' "$t" | head -1)"
for block in '"1: FOLLOW" at 0.875,0.528125' '"R:[0-9.]*" at 0.875,0.553125' '"T:[0-9][0-9]:[0-5][0-9]:[0-5][0-9]" at 0.875,0.578125'; do
  grep -q " hud text $block colour 14 align 0$" "$t" || fail "no waypoint block line $block"
done
[ "$(grep -c ' hud text "1: FOLLOW" at 0.875,0.528125 ' "$t")" = "$frames" ] || fail "the waypoint block is not on every frame"
# The pictures: the SAM circles in the enemy's colour (255, 69, 35 on the
# 16-bit screen: 255, 69, 33) and the white labels at the start; with SAM MEZ
# off not one circle pixel is left, and the grid's black lines are drawn.
count() { convert "$1" -depth 8 txt:- | grep -c "$2" || true; }
[ "$(count "$dir/frames/frame00045.bmp" '(255,69,33)')" -ge 500 ] || fail "no SAM circles at the start"
[ "$(count "$dir/frames/frame00045.bmp" '(255,255,255)')" -ge 200 ] || fail "no labels at the start"
[ "$(count "$dir/frames/frame00186.bmp" '(255,69,33)')" = 0 ] || fail "SAM MEZ off left circle pixels"
[ "$(count "$dir/frames/frame00186.bmp" '(0,0,0)')" -ge 10000 ] || fail "no grid"
# The route in the fuel's green (53, 255, 53: 49, 255, 49).
[ "$(count "$dir/frames/frame00096.bmp" '(49,255,49)')" -ge 300 ] || fail "no route drawn"

# 2b. Click-releases on a waypoint step the band 0, 1, 2, 3, 4, 0 (sizes 4 to
# 8); with Alt held the band alternates between 0 and 4.
{
  to_briefing
  click 60 100 100
  for f in 66 72 78 84 90; do click $f 100 100; done
  echo "95 key down 38"
  click 100 100 100
  click 106 100 100
  echo "112 key up 38"
} | sort -n >"$out/bands.txt"
dir=$(fresh bands)
[ "$(run "$dir" "$out/bands.txt" 120 0)" = 0 ] || fail "the band run failed: $(cat "$dir/stderr.txt")"
[ "$(lines "$dir" planner | awk '$3 == 1 { printf "%s ", $7 }')" = "4 5 6 7 8 4 8 4 " ] ||
  fail "the bands: $(lines "$dir" planner | tr '\n' '|')"

# 3b. Left clicks toggle the small and the double-size map, each centred on
# the point clicked (in double-size pixels) as far as the limits allow: from
# the start's (188, 398) at (200, 200) the small map's y centre 398 + 200 is
# 598 (scroll 0 118); back in at (200, 200) the centre is (400, 518) (scroll
# 80 278); out again 278 + 200 = 478 is held at 480 (scroll 0 0).
{ to_briefing; echo "60 key down 0f"; echo "61 key up 0f"; click 70 200 200; click 80 200 200; click 90 200 200; } |
  sort -n >"$out/zoom.txt"
dir=$(fresh zoom)
[ "$(run "$dir" "$out/zoom.txt" 100 86)" = 0 ] || fail "the zoom run failed: $(cat "$dir/stderr.txt")"
[ "$(lines "$dir" map | awk '$1 > 41 { printf "%s %s %s %s|", $3, $5, $7, $8 }')" = "MAP 2 0 118|MAPX2 1 80 278|MAP 2 0 0|" ] ||
  fail "the toggles: $(lines "$dir" map | tr '\n' '|')"

# 4b. The test flight reads its own scenario's icons before its clusters:
# scenario 3's depot made "Secondary" is read as such (icon 7), not with the
# sides of the icons read before.
dir=$(fresh testflight)
sed -i 's/"Primary"/"Secondary"/' "$dir/S3/SCENE.ICO"
printf '%s\n' '9 key down 1c' '10 key up 1c' >"$out/testflight.txt"
[ "$(run "$dir" "$out/testflight.txt" 30 0)" = 0 ] || fail "the test flight failed: $(cat "$dir/stderr.txt")"
has "$dir" cluster "^10 cluster 1 kind 0 side 4 icon 7 "
has "$dir" cluster "^10 cluster 0 kind 6 side 2 icon 3 "
# The quick start too (it flies scenario 3 as well).
dir=$(fresh quickicons) && zfk_all_scenarios "$dir"
sed -i 's/"Primary"/"Secondary"/' "$dir/S3/SCENE.ICO"
zfk_quick_start_keys >"$out/quickicons.txt"
[ "$(run "$dir" "$out/quickicons.txt" 30 0)" = 0 ] || fail "the quick start failed: $(cat "$dir/stderr.txt")"
grep -q "^11 play start mode 3 scenario 3$" "$dir/trace.txt" || fail "not a quick start of scenario 3"
has "$dir" cluster "^11 cluster 1 kind 0 side 4 icon 7 "

# 6. Bad input: a double-size map a row short, a day order of 7.
to_briefing >"$out/enter.txt"
bad() {  # <name> <pattern of the message>: the game directory was prepared by the caller
  local d="$out/$1" before
  before=$(md5sum <"$d/SESSION.FLP")
  [ "$(run "$d" "$out/enter.txt" 60 0)" = 1 ] || fail "$1: the program did not end with 1"
  grep -q "$2" "$d/stderr.txt" || fail "$1: $(cat "$d/stderr.txt")"
  [ "$(md5sum <"$d/SESSION.FLP")" = "$before" ] || fail "$1: the session was written"
}
d=$(fresh shortmap)
head -c $(($(stat -c %s "$d/S0/MENU/MAPX2.RAW") - 3840)) "$QM_DEMO/S0/MENU/MAPX2.RAW" >"$d/S0/MENU/MAPX2.RAW"
bad shortmap 'S0.MENU.MAPX2.RAW: 4911392 bytes, a 1280 x 1280 picture takes 4915232'
d=$(fresh dayorder)
sed -i 's/^DefineDayOrder(.*/DefineDayOrder(0, 1, 7, 0, 0);/' "$d/S0/CLUSTER.DSC"
bad dayorder 'Day order index out of range 0..2'
grep -q 'CLUSTER.DSC' "$out/dayorder/stderr.txt" || fail "the day order's message names no file"
# The demo set's writer reads a cluster file as the game does and refuses the same.
printf 'DefineDayOrder(0, 1, 7, 0, 0);\n' >"$out/bad.dsc"
PLATFORM_BACKEND=null "$QM_BIN/zfkdemo" cluster "$out/bad.dsc" "$out/CLUSTER.DSC" 2>"$out/cluster.err" &&
  fail "zfkdemo wrote a bad cluster file"
grep -q 'Day order index out of range 0..2' "$out/cluster.err" && grep -q 'bad.dsc' "$out/cluster.err" ||
  fail "zfkdemo cluster: $(cat "$out/cluster.err")"
[ ! -e "$out/CLUSTER.DSC" ] || fail "zfkdemo cluster left a file"
echo ok
