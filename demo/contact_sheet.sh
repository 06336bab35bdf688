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
th { text-align: left; padding-right: 1em; }
pre { background: #0c1018; padding: 1em; white-space: pre-wrap; }
</style></head><body>
<h1>riverrun demo</h1>
HEAD
  shot() {
    [ -f "$out/$1" ] || return 0
    printf '<figure><a href="%s"><img src="%s" alt="%s"></a><figcaption><b>%s</b>: %s</figcaption></figure>\n' \
      "$1" "$1" "$2" "$2" "$3"
  }
  shot update.png "update" "the start-up screen while the self-update downloads patch 1 from nginx on 127.0.0.1: the title, the progress bar part way, the step, the files and MiB done, the speed and the time left, and the news panel with its link"
  shot login.png "login" "the login screen: the harbour banner that the update brought (a csprite), the server chosen with the radio buttons, the name typed into the edit box, and the game server's greeting after the connect button was tapped"
  shot map.png "map" "the map streamed as the camera follows the hero out of the safe zone along its findWay path; trees drawn in depth order with the characters; the monsters in the camera's area of interest show their name labels"
  shot battle.png "battle" "the slime and the bat have fallen; the hero, darkened in the old forest's shade, walks the path through the gate in the wall (torches) to the golem"
  shot spell.png "spell" "about 20 frames after the HUD's Spell button was tapped: violet billboard motes round the hero and a golden ribbon trail circling his sword tip"
  shot 3d.png "3d" "the skinned 3D creature (red, beside the hero) blending its walk (0.6) and wave (0.4) animations, drawn in depth order with the map's characters"
  shot chat.png "chat" "the chat panel (top left) with the game server's lines: its greeting, its news burst and the hero's chat lines coming back"
  shot victory.png "victory" "last frame: every monster has fallen and the banner is up"
  if [ -f "$out/demo.mp4" ]; then
    echo "<h2>The map scene</h2><figure><video controls width=\"512\" src=\"demo.mp4\"></video>"
    echo "<figcaption>five seconds of the game, a picture every third frame</figcaption></figure>"
  fi
  if [ -f "$out/voice.wav" ]; then
    echo "<h2>Voice message</h2><p><audio controls src=\"voice.wav\"></audio></p><pre>"
    grep -h "demo: voice:" "$out/game.log" | esc || true
    echo "</pre>"
  fi
  echo "<h2>Run statistics (--stats)</h2>"
  # The figures a reader looks for first, taken from the runner's stats lines.
  awk '
    /riverrun: stats: [0-9]+ frames, [0-9]+ drawn/ {
      frames = $3; for (i = 1; i <= NF; i++) { if ($i == "p50") p50 = $(i + 1); if ($i == "p99") p99 = $(i + 1) } }
    /riverrun: stats: draw calls per frame/ { m = $12; sub(";", "", m); calls = $10 " mean, " m " max" }
    /riverrun: stats: texture memory/ { tex = $9 " MiB max (" $6 " MiB at the end)" }
    END {
      if (frames == "") exit
      printf "<table><tr><th>frames</th><td>%s</td></tr><tr><th>draw calls per frame</th><td>%s</td></tr>", frames, calls
      printf "<tr><th>texture memory</th><td>%s</td></tr><tr><th>frame time p50 / p99</th><td>%s / %s ms</td></tr></table>\n", tex, p50, p99
    }' "$out/game.log"
  echo "<pre>"
  grep -h "riverrun: stats:" "$out/game.log" | esc || echo "no statistics in the log"
  echo "</pre><h2>Update run</h2><pre>"
  grep -h "^update: " "$out/update.log" 2>/dev/null | esc || echo "no update run"
  echo "</pre><h2>Game log</h2><pre>"
  grep -h "^demo: " "$out/game.log" | esc || true
  echo "</pre></body></html>"
} > "$html"
