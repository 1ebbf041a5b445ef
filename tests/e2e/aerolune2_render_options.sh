#!/usr/bin/env bash
# aerolune2's world-renderer options in flight:
# 1. With "opt_sky_texture" on, the free camera (F11) 250 units over DEMA,
#    pitched up by keypad 8 and turned left by keypad 4, sees the textured sky's painted wisps high up;
#    turned off on the options screen (Alt+O, Graphics, the sky texture
#    button, OK), the first frame of the flight after it has none. The
#    wisp frame is compared as a 160x120 reduction with a stored one.
# 2. The terrain-detail slider at its ends reaches the terrain renderer as
#    its detail factor (the trace's "terrain" lines).
# 3. Alt+F12 shows the frame-rate text in the top left corner (the screen's
#    size, below the caption band); a second press hides it.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }
data="$(dirname "$0")/data"

fly() {  # fly <name> <arl2.cfg lines> <keys> <frames to dump>
  local name=$1 cfg=$2 keys=$3 dump=$4
  rm -rf "$out/$name" && cp -r "$QM_DEMO" "$out/$name"
  (cd "$out/$name" && sed -i 's/^LogDestinations=.*/LogDestinations=2/' qm.ini && printf "$cfg" > arl2.cfg
   # (b at frame 6: the parked start's parking brake off, its reminder out of the view)
   printf "6 key down 30\n7 key up 30\n$keys" > keys
   set +e
   SIM_WORLD_CONDITIONS="2,0,0,0,0,0,0,0,0" PLATFORM_CLOCK_STEP_MS=33 PLATFORM_INPUT_SCRIPT=keys \
     PLATFORM_TRACE="$out/$name.trace" PLATFORM_DUMP_DIR="$out/$name.frames" PLATFORM_DUMP_FRAMES="$dump" \
     PLATFORM_FRAME_LIMIT=160 "$QM_BIN/aerolune2" +nomovie +no_splash +skip_dx5_check +fly ai_density_multiplier=0 ai_init_time=0 plane=demo1 +noarq random=5 \
     > ../$name.out 2> ../$name.err
   echo $? > ../$name.rc)
  [ "$(cat "$out/$name.rc")" = 0 ] || fail "$name: exit $(cat "$out/$name.rc"): $(tail -3 "$out/$name.err")"
  ! grep -q 'Sanitizer' "$out/$name.err" || fail "$name: sanitizer report"
  rm -rf "$out/$name"
}
frame() { printf '%s/%s.frames/frame%05d.bmp' "$out" "$1" "$2"; }
png() { convert "$(frame "$1" "$2")" "$out/$1_$2.png"; }
pixel() { convert "$(frame "$1" "$2")" -format "%[pixel:p{$3,$4}]" info:; }
area() { convert "$(frame "$1" "$2")" -crop "$3" rgb:- | md5sum | cut -d' ' -f1; }
# Near-white pixels above the horizon: the wisps (the day sky is a paler blue).
wisps() {
  convert "$(frame "$1" "$2")" -crop 640x380+0+0 +repage -fx 'r > 0.85 && g > 0.85 && b > 0.85 ? 1 : 0' \
    -format '%[fx:round(mean*w*h)]' info:
}
click() { printf '%d mouse move %d %d\\n%d mouse down left %d %d\\n%d mouse up left %d %d\\n' "$1" "$2" "$3" "$1" "$2" "$3" "$(($1 + 2))" "$2" "$3"; }
# Up 250 units (Page Up), the free camera (F11).
start='10 key down 49 ext\n11 key up 49 ext\n20 key down 57\n21 key up 57\n'

# 1. Keypad 8 held for six frames pitches the view up by 6 x 1024, keypad 4
# held for eight turns it left by 8 x 1024.
keys="${start}25 key down 48\n31 key up 48\n25 key down 4b\n33 key up 4b\n"
keys+='45 key down 38\n45 key down 18\n46 key up 18\n46 key up 38\n'  # Alt+O: the options
keys+="$(click 55 30 450)$(click 65 40 110)$(click 75 340 450)"       # Graphics, sky texture, OK
keys+='110 key down 01\n111 key up 01\n'
# (noai: put up over the field the aircraft is called by the tower, its
# caption over the picture)
fly texsky 'opt_video_resolution 2\nopt_sky_texture 1\nnoai 1\n' "$keys" "$(seq -s, 40 100)"
awk '$2 == "cam" && $1 == 40 { exit !($4 == 9 && $12 > 0.4) }' "$out/texsky.trace" \
  || fail "texsky: the view does not look up: $(awk '$2 == "cam" && $1 == 40' "$out/texsky.trace")"
png texsky 40
n=$(wisps texsky 40)
[ "$n" -ge 1500 ] || fail "texsky: $n wisp pixels in the sky"
grep -q 'screen UIOptionsGraphics' "$out/texsky.trace" || fail "texsky: the options' graphics page was not shown"
# The first flight frame after the options screen: the sky, no wisp in it.
first=""
for f in $(seq 76 100); do
  if [ "$(pixel texsky "$f" 320 200)" = "$(pixel texsky 40 600 60)" ]; then first=$f; break; fi
done
[ -n "$first" ] || fail "texsky: the flight did not come back"
png texsky "$first"
[ "$(wisps texsky "$first")" = 0 ] || fail "texsky: wisps in frame $first after the layer was turned off"
[ "$(pixel texsky "$first" 600 60)" = "$(pixel texsky 40 600 60)" ] || fail "texsky: not the same sky after the options"
convert "$out/texsky_40.png" -scale 160x120 "$out/texsky_160x120.png"
stored="$data/aerolune2_render_options_texsky_160x120.png"
if [ -n "${QM_E2E_RECORD:-}" ]; then cp "$out/texsky_160x120.png" "$stored"; fi
diff=$(compare -metric AE -fuzz 4% "$out/texsky_160x120.png" "$stored" null: 2>&1 || true)
[ "$diff" -le 192 ] 2>/dev/null || fail "texsky differs from the stored reduction in $diff of 19200 pixels"

# 2 and 3. The slider's ends; Alt+F12 at 35 and again at 51.
keys="${start}"
keys+='34 key down 38\n35 key down 58\n36 key up 58\n36 key up 38\n'
keys+='50 key down 38\n51 key down 58\n52 key up 58\n52 key up 38\n'
keys+='70 key down 01\n71 key up 01\n'
for v in 0 222; do
  fly detail$v "opt_video_resolution 2\nopt_terrain_detail $v\nnoai 1\n" "$keys" 33,45,60
done
option() { awk '$2 == "terrain" && $1 == 40 { print $10 }' "$out/$1.trace"; }
[ "$(option detail0)" = 2.376 ] || fail "detail0: the terrain's factor is $(option detail0)"
[ "$(option detail222)" = 0.649 ] || fail "detail222: the terrain's factor is $(option detail222)"
[ "$(option texsky)" = 1.000 ] || fail "texsky: the terrain's factor is $(option texsky)"
text=90x32+0+0
png detail0 45
[ "$(area detail0 33 $text)" != "$(area detail0 45 $text)" ] || fail "Alt+F12: no frame-rate text"
[ "$(area detail0 33 $text)" = "$(area detail0 60 $text)" ] || fail "Alt+F12 again: the text stays"
# Only the corner changes: the sky and the ground beyond the aircraft stay.
[ "$(area detail0 33 640x300+0+40)" = "$(area detail0 45 640x300+0+40)" ] || fail "Alt+F12: the view changed"
# The text names the screen's size (not the view window's, 640x288) and
# stands below the caption band while the band shows a message (the
# pilot's call to the ground, sent by Space and Enter), at the top again
# before it. The aircraft stays parked: put up over the field it would be
# called by the tower on 121.5 at once.
fpsline() { awk -v f="${2:-45}" '$2 == "fps" && $1 == f { $1 = ""; print substr($0, 2) }' "$out/$1.trace"; }
[ "$(fpsline detail0)" = "fps size 640x480 at 6 6" ] || fail "Alt+F12: the text is '$(fpsline detail0)'"
ckeys='20 key down 57\n21 key up 57\n'
ckeys+='34 key down 38\n35 key down 58\n36 key up 58\n36 key up 38\n'
ckeys+='39 key down 39\n40 key up 39\n41 key down 1c\n42 key up 1c\n'
fly captions "opt_video_resolution 2\nopt_close_caption 1\n" "$ckeys" 45
[ "$(fpsline captions 38)" = "fps size 640x480 at 6 6" ] || fail "captions: before the call the text is '$(fpsline captions 38)'"
y=$(awk '$2 == "fps" && $1 > 43 { print $NF }' "$out/captions.trace" | sort -n | tail -1)
[ -n "$y" ] && [ "$y" -gt 6 ] || fail "captions: the frame-rate text at y '$y', never below the band"
echo "aerolune2 render options: ok"
