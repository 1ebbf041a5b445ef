#!/usr/bin/env bash
# The traffic seen and heard from the ground, headless on the demo data: after
# the warm-up, p in the outside view round the target (Alt+F5) targets the
# nearest computer-flown aircraft and the view goes round it; p again steps
# out to the next one. Parked by the taxiway to runway 27, the player hears
# an aircraft taxi past: its engine grows louder as it comes, and it moves at
# the taxi speed, 5.08 m/s, between its turns; once it has taken off and
# flown beyond hearing its engine stops and is heard no more.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
work="$out/demo"
cp -r "$QM_DEMO" "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
fly() {  # name frames [extra switches...]
  local name=$1 frames=$2
  shift 2
  set +e
  PLATFORM_CLOCK_STEP_MS=33 PLATFORM_FRAME_LIMIT="$frames" PLATFORM_TRACE="$out/$name.trace" \
    PLATFORM_INPUT_SCRIPT="$out/$name.keys" PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES=30,60,100 \
    PLATFORM_SOUND_CAPTURE="$out/$name.wav" \
    "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly plane=demo1 random=5 "$@" \
    >"$out/$name.out" 2>"$out/$name.err"
  local rc=$?
  set -e
  [ $rc = 0 ] || fail "$name: exit $rc: $(tail -3 "$out/$name.err")"
}
# The world position of an aircraft (by agent id) at a frame, and the camera's.
ai_at() { awk -v f="$2" -v id="id=$3" '$1 == f && $2 == "ai" && $3 == id { sub("pos=", "", $10); print $10 }' "$out/$1.trace" | tr ',' ' '; }
cam_at() { awk -v f="$2" '$1 == f && $2 == "cam" && $3 == "mode" { print $6, $7, $8 }' "$out/$1.trace"; }
near() { awk -v a="$1" -v b="$2" -v r="$3" 'BEGIN { split(a, p, " "); split(b, q, " ");
  d = sqrt((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2); exit !(d < r) }'; }

# 1. Alt+F5 at frame 20 (the view round the target), p at 40 and at 80.
printf '20 key down 38\n20 key down 3f\n21 key up 3f\n21 key up 38\n40 key down 19\n41 key up 19\n80 key down 19\n81 key up 19\n' \
  > "$out/pick.keys"
fly pick 110
picks=$(grep ' cam pick 0 target object ' "$out/pick.trace" || true)
echo "$picks"
[ "$(echo "$picks" | grep -c ' traffic$')" = 2 ] || fail "p did not target traffic twice: $picks"
first=$(echo "$picks" | sed -n '1s/.* object \([0-9]*\) traffic/\1/p')
second=$(echo "$picks" | sed -n '2s/.* object \([0-9]*\) traffic/\1/p')
[ "$first" != "$second" ] || fail "the second p kept aircraft object $first"
# The agents of the two objects, the nearest first.
agent() { awk -v o="object=$2" '$2 == "ai" && $4 == o { sub("id=", "", $3); print $3; exit }' "$out/pick.trace"; }
a1=$(agent pick "$first") a2=$(agent pick "$second")
player="8192 8192"
dist() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, p, " "); split(b, q, " "); print sqrt((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2) }'; }
d1=$(dist "$(ai_at pick 40 "$a1")" "$player") d2=$(dist "$(ai_at pick 80 "$a2")" "$player")
echo "targets: aircraft $a1 at $d1 m, then $a2 at $d2 m"
awk -v a="$d1" -v b="$d2" 'BEGIN { exit !(a <= b) }' || fail "the first p did not take the nearest ($d1 m, then $d2 m)"
# The view goes round the target: the camera stands by aircraft a1 at frame
# 60 (by the player at 30), by a2 at 100.
near "$(cam_at pick 30)" "$player" 30 || fail "frame 30: the camera is not by the player: $(cam_at pick 30)"
near "$(cam_at pick 60)" "$(ai_at pick 60 "$a1")" 30 || fail "frame 60: camera $(cam_at pick 60), aircraft $a1 at $(ai_at pick 60 "$a1")"
near "$(cam_at pick 100)" "$(ai_at pick 100 "$a2")" 30 || fail "frame 100: camera $(cam_at pick 100), aircraft $a2 at $(ai_at pick 100 "$a2")"
# The picture round the target shows an aircraft: the model's dark grey body.
body() {
  convert "$out/pick.frames/frame$(printf %05d "$1").bmp" -fx 'r > 0.2 && r < 0.3 && g > 0.2 && g < 0.3 && b < 0.35 ? 1 : 0' \
    -colorspace gray -format '%[fx:round(mean*w*h)]' info:
}
[ "$(body 60)" -gt 2000 ] || fail "frame 60 shows no aircraft ($(body 60) body pixels)"

# 2. Parked beside the taxiway to runway 27's hold point (the wind from
# 270), after a warm-up of 700 s: a departure taxis past along it, holds,
# takes off and climbs out west, out of the engines' 2000 m reach (aircraft
# 13, passing at about frame 3700 and out of reach at about 6500). Only two
# traffic engines are heard at once, the loudest within reach, so the
# warm-up is one whose departure climbs out while no third aircraft comes
# near enough to take its loop (with 500 s the climbing departure gives its
# loop to the next one taxiing out, with 1500 s to an aircraft in the
# circuit, both before 2000 m). To re-tune, list the DEMA
# departures' state 1 and 2 lines (taxi, take-off) of a run with a long
# ai_init_time and few frames, and end the warm-up a minute or two into one's
# taxi.
: > "$out/taxi.keys"
px=9550 py=8465
SIM_START=0,$px,$py,0 SIM_WORLD_CONDITIONS=2,0,0,0,10,4,0,0,0 fly taxi 14500 ai_init_time=700
t="$out/taxi.trace"
# The aircraft that passes closest, and the frame it does.
read -r id closest frame <<<"$(awk -v px="$px" -v py="$py" '$2 == "ai" { sub("id=", "", $3); split($10, p, "[=,]");
  d = sqrt((p[2] - px) ^ 2 + (p[3] - py) ^ 2); if (best == "" || d < best) { best = d; id = $3; f = $1 } }
  END { print id, best, f }' "$t")"
echo "aircraft $id passes $closest m away at frame $frame"
awk -v d="$closest" 'BEGIN { exit !(d < 25) }' || fail "no aircraft taxied past (closest $closest m)"
# Taxiing: 5.08 m/s, the same way over a second (30 frames, 5.03 m; the
# trace keeps tenths of a metre), at every frame of a straight stretch.
steps=$(awk -v id="id=$id" '$2 == "ai" && $3 == id { split($10, p, "[=,]"); x[$1] = p[2]; y[$1] = p[3]; h[$1] = $11; v[$1] = $NF;
  f = $1 - 30; if (v[$1] == "speed=5.08" && v[f] == "speed=5.08" && h[f] == h[$1]) { n++;
    d = sqrt((x[$1] - x[f]) ^ 2 + (y[$1] - y[f]) ^ 2); if (d < 4.85 || d > 5.2) bad++ } }
  END { print n + 0, bad + 0 }' "$t")
echo "straight taxi seconds at 5.08 m/s (count, uneven): $steps"
[ "${steps% *}" -gt 300 ] && [ "${steps#* }" = 0 ] || fail "the taxi is not smooth at 5.08 m/s: $steps"
# Heard: its own engine loop in the capture, picked out by its pitch: the
# single loop of "tertsnds.res" (a 440 Hz tone at 11025 Hz), played at the
# rate the sound trace gives at the pass; louder passing than in the seconds
# before it came near. The capture starts with the flight's first frame.
object=$(awk -v id="id=$id" '$2 == "ai" && $3 == id { sub("object=", "", $4); print $4; exit }' "$t")
rate=$(awk -v f="$frame" -v o="object=$object" '$1 == f && $2 == "tsound" && $3 == o && $4 == "loop=27002" { sub("frequency=", "", $6); print $6; exit }' "$t")
[ -n "$rate" ] || fail "frame $frame: aircraft $id (object $object) plays no single engine loop"
hz=$(awk -v r="$rate" 'BEGIN { print 440 * r / 11025 }')
ms=$((frame * 33))
level() { "$QM_BIN/mksnd" tone "$out/taxi.wav" "$hz" "$1" "$2"; }
before=$(level $((ms - 14000)) $((ms - 10000)))
pass=$(level $((ms - 2000)) $((ms + 2000)))
echo "its engine loop at $hz Hz: before $before, passing $pass"
[ "$pass" -gt 100 ] || fail "the passing engine is not heard ($pass)"
awk -v a="$before" -v p="$pass" 'BEGIN { exit !(p > 1.5 * a) }' || fail "the engine does not swell with the pass: $before, $pass"
# Gone: its sound stops in the frame it crosses 2000 m (on any axis) and the
# capture holds no more of its tone after; no engine sound plays for any
# aircraft beyond that reach.
read -r off dx dy dz bx by bz <<<"$(awk -v o="object=$object" -v px="$px" -v py="$py" -v pz=22 '
  $2 == "ai" && $4 == o { split($10, p, "[=,]"); x[$1] = p[2] - px; y[$1] = p[3] - py; z[$1] = p[4] - pz }
  $2 == "tsound" && $3 == o && $4 == "off" && !off && ($1 - 1) in x { off = $1 }
  END { print off + 0, x[off], y[off], z[off], x[off - 1], y[off - 1], z[off - 1] }' "$t")"
[ "$off" -gt "$frame" ] || fail "aircraft $id's engine never stopped after its pass"
far() { awk -v a="$1" -v b="$2" -v c="$3" 'function abs(v) { return v < 0 ? -v : v } BEGIN { exit !(abs(a) >= 2000 || abs(b) >= 2000 || abs(c) >= 2000) }'; }
far "$dx" "$dy" "$dz" && ! far "$bx" "$by" "$bz" ||
  fail "aircraft $id's engine stopped at frame $off, at $dx $dy $dz from the player (before: $bx $by $bz)"
gone=$(level $((off * 33 + 1000)) $((off * 33 + 10000)))
echo "aircraft $id out of reach at frame $off ($dx m): its loop $gone after"
awk -v g="$gone" -v p="$pass" 'BEGIN { exit !(g < 10 && g * 20 < p) }' || fail "its engine is still heard after it left ($gone)"
bad=$(awk -v px="$px" -v py="$py" '$2 == "ai" { o = $4; sub("object=", "", o); split($10, p, "[=,]"); x[$1, o] = p[2]; y[$1, o] = p[3] }
  $2 == "tsound" && $4 != "off" { o = $3; sub("object=", "", o); fr = $1
    if ((fr, o) in x && (x[fr, o] - px >= 2000 || px - x[fr, o] >= 2000 || y[fr, o] - py >= 2000 || py - y[fr, o] >= 2000)) n++ }
  END { print n + 0 }' "$t")
[ "$bad" = 0 ] || fail "$bad engine sounds played beyond reach"
rm -f "$out/taxi.wav"
echo "aerolune2 traffic view: ok"
