#!/usr/bin/env bash
# Builds the demo's game content from demo/content-src/ with the project's own tools and
# assembles the game's assets: $1 is the build directory, $2 the assets directory to write
# (a copy of demo/assets with the built files added).
#
#   sprite/{hero,slime,bat,golem,tree,torch}.csprite
#                                           rrtool csprite pack, from pictures drawn by draw.py
#   maps/demo/RRCC.csprite                  one csprite per ground slice
#   maps/demo.terrain                       rrtool terrain build (200 slices, zones, shade)
#   sound/voice.pcm                         8 kHz mono 16-bit PCM: espeak-ng speaking a line
#                                           when it is installed, else a generated chime
#   effect/texture/{spell,hit}.csprite      the effects' textures, from pictures effects.py draws
#   effect/mesh/creature.{mesh,skeleton}    the creature: rrtool mesh from-obj --skeleton and
#                                           rrtool skeleton build, from effects.py's sources
#   effect/mesh/shard.mesh                  the hit effect's shard (rrtool mesh from-obj)
#   effect/script/*.xml                     rrtool particle resave from content-src/effects/script/;
#                                           each passes rrtool particle check with nothing
#                                           ignored, or the build fails
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
assets="$2"
rrtool="$build/bin/rrtool"
work="$(dirname "$assets")/content-work"

rm -rf "$assets" "$work"
mkdir -p "$assets"
cp -R "$here/assets/." "$assets/"
python3 "$here/content-src/draw.py" "$work"

mkdir -p "$assets/sprite" "$assets/maps/demo" "$assets/sound"
for name in hero slime bat golem tree torch; do
  "$rrtool" csprite pack "$work/$name/$name.xml" --out "$assets/sprite/$name.csprite" --atlas 256 \
    >/dev/null
done
while read -r slice; do
  "$rrtool" csprite pack "$work/ground/$slice.xml" --out "$assets/maps/demo/$slice.csprite" \
    --atlas 256 >/dev/null
done < "$work/ground/slices.txt"
"$rrtool" terrain build "$work/terrain.xml" --out "$assets/maps/demo.terrain" >/dev/null

# Effects: textures, the creature's mesh and skeleton, the shard; then every particle script
# is read back as the game reads it, and one that has anything the game would pass over stops
# the build.
fx="$work/effects"
python3 "$here/content-src/effects.py" "$fx"
mkdir -p "$assets/effect/texture" "$assets/effect/mesh"
for name in spell hit; do
  "$rrtool" csprite pack "$fx/$name/$name.xml" --out "$assets/effect/texture/$name.csprite" \
    --atlas 64 >/dev/null
done
"$rrtool" skeleton build "$fx/creature_skeleton.xml" --out "$assets/effect/mesh/creature.skeleton" \
  >/dev/null
"$rrtool" mesh from-obj "$fx/creature.obj" "$assets/effect/mesh/creature.mesh" \
  --skeleton "$fx/creature_skeleton.xml" >/dev/null
"$rrtool" mesh from-obj "$fx/shard.obj" "$assets/effect/mesh/shard.mesh" >/dev/null
mkdir -p "$assets/effect/script"
for src in "$here"/content-src/effects/script/*.xml; do
  report="$("$rrtool" particle check "$src")"
  if grep '^ignored:' <<<"$report"; then
    echo "content: $src has what the game would pass over (above)" >&2
    exit 1
  fi
  "$rrtool" particle resave "$src" "$assets/effect/script/$(basename "$src")" >/dev/null
done

line="Meet me at the harbour gate at dawn."
if command -v espeak-ng >/dev/null && command -v sox >/dev/null &&
    espeak-ng -v en -s 150 -w "$work/voice.wav" "$line" 2>/dev/null; then
  sox "$work/voice.wav" -r 8000 -c 1 -b 16 -e signed-integer -t raw "$assets/sound/voice.pcm"
  echo "espeak-ng: \"$line\"" > "$assets/sound/voice.txt"
else
  python3 - "$assets/sound/voice.pcm" <<'PY'
import math, struct, sys
# Three falling notes, 0.4 s each, 8 kHz mono 16-bit.
out = bytearray()
for f in (880.0, 660.0, 440.0):
    for i in range(3200):
        out += struct.pack("<h", int(9000 * math.sin(2 * math.pi * f * i / 8000) * (1 - i / 3200)))
open(sys.argv[1], "wb").write(out)
PY
  echo "a generated chime (espeak-ng is not installed)" > "$assets/sound/voice.txt"
fi
echo "content: $(ls "$assets/maps/demo" | wc -l) ground slices, 6 sprites, the terrain" \
  "($(stat -c %s "$assets/maps/demo.terrain") bytes), $(ls "$assets/effect/script" | wc -l)" \
  "particle scripts, voice $(stat -c %s "$assets/sound/voice.pcm") bytes of PCM"

# ---- The screens' pictures (start-up, login, HUD buttons), drawn by content-src/ui/draw_ui.py.
python3 "$here/content-src/ui/draw_ui.py" pics "$assets/ui/pics"
# The screens' layout documents, read as the game reads them (from the assets directory, where
# their pictures are): a problem stops the build.
rrtool_path="$(cd "$(dirname "$rrtool")" && pwd)/rrtool"
for layout in ui/hud.xml ui/login.xml ui/update.xml; do
  if ! report="$(cd "$assets" && "$rrtool_path" layout check "$layout" 2>&1)"; then
    grep '^problem:' <<<"$report" >&2 || true
    echo "content: $layout has what the game would pass over (above)" >&2
    exit 1
  fi
done
