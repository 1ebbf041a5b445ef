#!/usr/bin/env bash
# Whole-frame figures of both programs: milliseconds of CPU per frame at
# 640x480 in six scenes, each a fixed scripted flight run headless on the
# virtual clock. A scene is run to N1 and to N2 frames (the same script, so the
# same frames up to N1); its frame time is (t(N2) - t(N1)) / (N2 - N1), t being
# the CPU time (user + system) of the run, so start-up and shut-down cancel.
# Each pair is run REPEAT times (default 3) and the median printed.
#
# bench/frames.sh [build dir]     (default build/bench: a Release build; the
#                                  programs and the demo data set are used)
# SCENES="a2_cockpit zfk_quick"   runs only those scenes; KEEP=1 keeps the
#                                  work directories and dumps frame N1 of each.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/bench}" && pwd)"
bin="$build/bin"
demo="$build/demo"
repeat="${REPEAT:-3}"
for f in "$bin/aerolune2" "$bin/zfk" "$bin/flip" "$demo/rmainmen.res"; do
  [ -e "$f" ] || { echo "frames.sh: $f missing (build the aerolune2, zfk, flip and demo_data targets)" >&2; exit 1; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/frames.XXXXXX")"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# The scenes: <name> <program> <N1> <N2> <keys> [conditions]. Keys are input
# script lines ("\n" written out); every key goes before N1.
# aerolune2: the demo aircraft on the DEMA runway (random=5 fixes the seed).
#   a2_cockpit  the cockpit and its panel, a clear day
#   a2_broken   the free camera (F11) 250 units up (Page Up), broken cloud 3000-5000 ft, 50 kt wind
#   a2_night    the cockpit at night, the airport's light rows and the aircraft's lights on
# zfk: the demo session.
#   zfk_cockpit the test flight (Return), the virtual cockpit (F2)
#   zfk_outside the test flight, the external camera (F3)
#   zfk_quick   a quick start (DOGFIGHT, START through the main menu's keys), the enemy aircraft in view
#               (F6: the camera browsing the planes, on the enemy)
scenes_all=(
  "a2_cockpit aerolune2 120 420 - 2,0,0,0,0,0,0,0,0"
  "a2_broken aerolune2 120 420 10_key_down_57|11_key_up_57|20_key_down_49_ext|21_key_up_49_ext 2,2,3000,5000,50,270,0,0,0"
  "a2_night aerolune2 120 420 - 5,0,0,0,0,0,0,0,0"
  "zfk_cockpit zfk 240 540 10_key_down_1c|11_key_up_1c|200_key_down_3c|201_key_up_3c -"
  "zfk_outside zfk 240 540 10_key_down_1c|11_key_up_1c|200_key_down_3d|201_key_up_3d -"
  "zfk_quick zfk 240 540 2_key_down_39|3_key_up_39|3_key_down_50_ext|4_key_up_50_ext|5_key_down_50_ext|6_key_up_50_ext|7_key_down_50_ext|8_key_up_50_ext|8_key_down_1c|9_key_up_1c|10_key_down_1c|11_key_up_1c|200_key_down_40|201_key_up_40 -"
)

cpu() {  # cpu <scene dir> <program> <frames> <conditions>: CPU seconds of one run
  local dir=$1 program=$2 frames=$3 conditions=$4 dump=()
  [ -z "${KEEP:-}" ] || dump=(PLATFORM_DUMP_DIR="$dir/frames" PLATFORM_DUMP_FRAMES="$frames")
  local args=(window)
  [ "$program" = zfk ] || args=(+nomovie +no_splash +skip_dx5_check +fly plane=demo1 +noarq random=5)
  local cond=()
  [ "$conditions" = - ] || cond=(SIM_WORLD_CONDITIONS="$conditions")
  (cd "$dir/data" && env PLATFORM_BACKEND=null PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none \
    PLATFORM_REGISTRY_FILE="$dir/registry.txt" PLATFORM_INPUT_SCRIPT="$dir/keys" \
    PLATFORM_FRAME_LIMIT="$frames" "${cond[@]}" "${dump[@]}" \
    /usr/bin/time -f '%U %S' -o "$dir/time" "$bin/$program" "${args[@]}" >"$dir/out" 2>"$dir/err") ||
    { echo "frames.sh: $program ended with an error: $(tail -2 "$dir/err")" >&2; return 1; }
  awk '{ printf "%.3f\n", $1 + $2 }' "$dir/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "scene        ms/frame  (CPU, median of $repeat; N2-N1 frames)   load: $(cut -d' ' -f1-3 /proc/loadavg)"
for s in "${scenes_all[@]}"; do
  read -r name program n1 n2 keys conditions <<< "$s"
  [ -z "${SCENES:-}" ] || [[ " $SCENES " == *" $name "* ]] || continue
  dir="$work/$name"
  mkdir -p "$dir"
  cp -r "$demo" "$dir/data"
  if [ "$program" = aerolune2 ]; then
    sed -i 's/^LogDestinations=.*/LogDestinations=2/' "$dir/data/qm.ini"
    printf 'opt_video_resolution 2\n' > "$dir/data/arl2.cfg"
  else
    rm -rf "$dir/data/GRAB"
    # The session's screen mode 4 of the mode list, 640x480 (the demo session
    # flies at the list's first, 320x200).
    "$bin/flip" flip "$dir/data/SESSION.FLP" >/dev/null
    sed -i 's/^nCurrentScreenMode *= *[0-9]*;/nCurrentScreenMode        = 4;/' "$dir/data/SESSION.FLP"
    "$bin/flip" flip "$dir/data/SESSION.FLP" >/dev/null
  fi
  if [ "$keys" = - ]; then : > "$dir/keys"; else tr '|_' '\n ' <<< "$keys" > "$dir/keys"; fi
  figures=()
  for _ in $(seq "$repeat"); do
    t1=$(cpu "$dir" "$program" "$n1" "$conditions")
    t2=$(cpu "$dir" "$program" "$n2" "$conditions")
    figures+=("$(awk -v a="$t1" -v b="$t2" -v n=$((n2 - n1)) 'BEGIN { printf "%.3f", (b - a) * 1000 / n }')")
  done
  printf '%-12s %8s   (runs: %s)\n' "$name" "$(printf '%s\n' "${figures[@]}" | median)" "${figures[*]}"
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
done
