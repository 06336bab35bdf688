#!/usr/bin/env bash
# Writes OUT_DIR/index.html: the demo's screenshots with a caption under each, the voice
# message and the run's --stats, from what demo/run.sh left in OUT_DIR ($1).
set -euo pipefail
out="$1"
html="$out/index.html"
esc() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }
{
  cat <<'HEAD'
<!doctype html>
<html><head><meta charset="utf-8"><title>riverrun demo</title>
<style>
body { background: #161c26; color: #e8e4d8; font-family: sans-serif; margin: 2em; }
figure { display: inline-block; margin: 0 1.5em 1.5em 0; vertical-align: top; }
img { width: 512px; border: 1px solid #445; }
figcaption { max-width: 512px; margin-top: .4em; }
pre { background: #0c1018; padding: 1em; white-space: pre-wrap; }
</style></head><body>
<h1>riverrun demo</h1>
HEAD
  shot() {
    [ -f "$out/$1" ] || return 0
    printf '<figure><a href="%s"><img src="%s" alt="%s"></a><figcaption><b>%s</b>: %s</figcaption></figure>\n' \
      "$1" "$1" "$2" "$2" "$3"
  }
  shot map.png "map" "frame 45: the map streamed as the camera follows the hero out of the safe zone along its findWay path to the slime; trees drawn in depth order with the characters; the monsters in the camera's area of interest show their name labels"
  shot battle.png "battle" "frame 150: the slime and the bat have fallen; the hero, darkened in the old forest's shade, walks the path through the gate in the wall (torches) to the golem"
  shot victory.png "victory" "last frame: every monster has fallen and the banner is up; the chat panel (top left) holds the last lines the game server sent: its news burst and the hero's chat lines coming back"
  if [ -f "$out/demo.mp4" ]; then
    echo "<h2>The map scene</h2><figure><video controls width=\"512\" src=\"demo.mp4\"></video>"
    echo "<figcaption>five seconds of the game, a picture every third frame</figcaption></figure>"
  fi
  if [ -f "$out/voice.wav" ]; then
    echo "<h2>Voice message</h2><p><audio controls src=\"voice.wav\"></audio></p><pre>"
    grep -h "demo: voice:" "$out/game.log" | esc || true
    echo "</pre>"
  fi
  echo "<h2>Run statistics (--stats)</h2><pre>"
  grep -h "riverrun: stats:" "$out/game.log" | esc || echo "no statistics in the log"
  echo "</pre><h2>Game log</h2><pre>"
  grep -h "^demo: " "$out/game.log" | esc || true
  echo "</pre></body></html>"
} > "$html"
