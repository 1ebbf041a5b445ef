#!/usr/bin/env bash
# The light script of a world description: a "glide" colour on a light line
# is the card's own, wherever it stands on the line; without one the card
# takes the ambient; a colour past 255 is refused with the line.
set -euo pipefail
world="$1" work="$2"
rm -rf "$work" && mkdir -p "$work/out" "$work/bad"
printf '%s\n' 'centre 0 0 0' 'base 0' \
  'light 8 glide 1 2 3 ambient 40 40 48 light 150 146 136' \
  'light 9 ambient 40 40 48 light 150 146 136 glide 7 8 9' \
  'light 10 ambient 40 40 48 light 150 146 136' >"$work/world.txt"
"$world" "$work/world.txt" "$work/out" >/dev/null
# Arguments 5-7 the fog, 8-10 the ambient, 11-13 the terrain light, 14-16 the
# card's colour, 17-19 the models' light.
colours() { grep "^CreateLightSetting($1," "$work/out/SCENE.SD" | cut -d, -f8-16 | tr -d ' '; }
[ "$(colours 8)" = 40,40,48,150,146,136,1,2,3 ] || { echo "hour 8: $(colours 8)"; exit 1; }
[ "$(colours 9)" = 40,40,48,150,146,136,7,8,9 ] || { echo "hour 9: $(colours 9)"; exit 1; }
[ "$(colours 10)" = 40,40,48,150,146,136,40,40,48 ] || { echo "hour 10: $(colours 10)"; exit 1; }
printf '%s\n' 'centre 0 0 0' 'base 0' 'light 8 glide 1 2 300' >"$work/bad.txt"
if "$world" "$work/bad.txt" "$work/bad" 2>"$work/bad.err"; then echo "a glide colour of 300 was taken"; exit 1; fi
grep -q 'bad.txt' "$work/bad.err" || { echo "the refusal names no file: $(cat "$work/bad.err")"; exit 1; }
[ ! -e "$work/bad/SCENE.SD" ] || { echo "a refused description wrote a light script"; exit 1; }
echo ok
