#!/usr/bin/env bash
# A user unscrambles zfk's session with flip to read it and forgets to flip it
# back: the next run keeps it aside as "SESSION.FLP.bad", says so on stderr and
# starts from the defaults; flipped back, the kept file reads again. flip takes
# its names as given ("c:notes" is a file of that name) and leaves a file of
# the user's named "<name>.flip~" alone.
set -euo pipefail
out="$QM_E2E_OUT"
rm -rf "$out" && mkdir -p "$out/game"
for f in MISC/PHRASE.FLP MISC/PTYPE.FLP MISC/OBJECT.FLP TEXT/ENGLISH/PLIB.FLP; do
  [ -f "$QM_DEMO/$f" ] || { echo "demo data missing: $QM_DEMO/$f"; exit 1; }
  mkdir -p "$out/game/$(dirname "$f")" && cp "$QM_DEMO/$f" "$out/game/$f"
done
zfk_menu_files "$out/game"
cd "$out/game"
export PLATFORM_CLOCK_STEP_MS=33 PLATFORM_REGISTRY_FILE="$out/registry.txt" PLATFORM_FRAME_LIMIT=5
unset ZFK_DISC

run() {
  "$QM_BIN/zfk" window >"$out/stdout$1.txt" 2>"$out/stderr$1.txt" || {
    echo "zfk run $1 exited with $?"; cat "$out/stderr$1.txt"; exit 1; }
}
id_of() { sed -n 's/^nSessionID *= \([0-9]*\);\r$/\1/p' "$1"; }

run 1
run 2
echo "mine" >SESSION.FLP.flip~
"$QM_BIN/flip" FL SESSION.FLP >/dev/null
[ "$(id_of SESSION.FLP)" = 2 ] || { echo "flip did not unscramble the session"; exit 1; }
[ "$(cat SESSION.FLP.flip~)" = mine ] || { echo "flip overwrote SESSION.FLP.flip~"; exit 1; }
cp SESSION.FLP "$out/plain.txt"

run 3
grep -q 'zfk: "SESSION.FLP" does not read as a session.*kept as "SESSION.FLP.bad"' "$out/stderr3.txt" ||
  { echo "no message about the session kept aside:"; cat "$out/stderr3.txt"; exit 1; }
cmp -s SESSION.FLP.bad "$out/plain.txt" || { echo "SESSION.FLP.bad is not the unscrambled file"; exit 1; }
cp SESSION.FLP "$out/fresh.flp" && "$QM_BIN/flip" FL "$out/fresh.flp" >/dev/null
[ "$(id_of "$out/fresh.flp")" = 1 ] || { echo "run 3 did not start from the defaults"; exit 1; }

# Scrambled again, the kept file is the session once more.
"$QM_BIN/flip" FL SESSION.FLP.bad >/dev/null && mv SESSION.FLP.bad SESSION.FLP
run 4
[ ! -s "$out/stderr4.txt" ] || { echo "run 4 complained:"; cat "$out/stderr4.txt"; exit 1; }
cp SESSION.FLP "$out/back.flp" && "$QM_BIN/flip" FL "$out/back.flp" >/dev/null
[ "$(id_of "$out/back.flp")" = 3 ] || { echo "run 4 did not count on from the kept session"; exit 1; }

# Names as given: "c:notes" is its own file, "notes" stays as it was.
printf 'colon' >c:notes && printf 'plain' >notes
"$QM_BIN/flip" FL c:notes >"$out/flip_names.txt"
grep -q 'Processing "c:notes"... Done.' "$out/flip_names.txt" || { cat "$out/flip_names.txt"; exit 1; }
[ "$(cat notes)" = plain ] || { echo "flip FL c:notes changed notes"; exit 1; }
[ "$(cat c:notes)" != colon ] || { echo "flip FL c:notes left c:notes as it was"; exit 1; }
echo ok
