#!/usr/bin/env bash
# Runs the demo game: $1 is the build directory, $2 the output directory; a third argument
# --window plays it in an X11 window instead, until the window is closed (no screenshots).
# Five seconds of game at 60 frames per second, headless, connected to a game peer on
# 127.0.0.1, with a network change and a short stay in the background on the way;
# screenshots at named moments (map, battle, victory), the voice message as WAV, the game's
# log with its --stats and an index.html contact sheet of it all.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
out="$2"
mode="${3:-}"
mkdir -p "$out/writable"

# The game's content, built from demo/content-src/ by rrtool into a copy of demo/assets.
"$here/build_content.sh" "$build" "$out/assets"

# Helper processes started below; every one is stopped when this script ends, however it ends.
pids=()
stop_helpers() {
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
}
trap stop_helpers EXIT

# The game peer: greets, sends a burst of three compressed packets, echoes what it gets and
# quits after its one client.
rm -f "$out/peer.port"
"$build/bin/rr_game_peer" --port 0 --port-file "$out/peer.port" --echo --greet --burst 3 \
  --compress --once > "$out/peer.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do [ -s "$out/peer.port" ] && break; sleep 0.05; done
if [ -s "$out/peer.port" ]; then
  export RR_GAME_PEER_PORT="$(cat "$out/peer.port")"
else
  echo "demo: the game peer did not start (see $out/peer.log)"
fi

# self-update: publish the demo's update as patch 1, serve it with nginx on 127.0.0.1 and let the
# demo bring its writable store up to date before the game starts (serve_update.sh stops the
# server again however the update ends). The game run then starts on the updated store.
"$here/serve_update.sh" "$build" "$out" || echo "demo: self-update failed; playing the installed files"

if [ "$mode" = "--window" ]; then
  "$build/bin/riverrun" --window --assets "$out/assets" --writable "$out/writable" \
    --fixed-dt 0.016666668 --stats
  exit 0
fi

"$build/bin/riverrun" --assets "$out/assets" --writable "$out/writable" \
  --frames 300 --fixed-dt 0.016666668 --pace --input "$here/input.txt" \
  --network-change 30:1 --background-at 60 --foreground-at 70 \
  --screenshot-at 45:"$out/map.png" --screenshot-at 150:"$out/battle.png" \
  --screenshot "$out/victory.png" --stats 2>&1 | tee "$out/game.log"
# The voice message the game sent, received and played back: decoded to WAV.
if [ -f "$out/writable/voice.amr" ] &&
    "$build/bin/rrtool" amr wav "$out/writable/voice.amr" "$out/voice.wav" >/dev/null; then
  echo "demo: voice: received $(stat -c %s "$out/writable/voice.amr") bytes of AMR," \
    "played back as WAV: $(stat -c %s "$out/voice.wav") bytes (voice.wav)" | tee -a "$out/game.log"
fi
# A short video of the map scene when ffmpeg is installed: a second, quiet run of the same
# game (no peer, no update) with a picture every third frame, 20 pictures a second.
if command -v ffmpeg >/dev/null; then
  rm -rf "$out/video"
  mkdir -p "$out/video/writable"
  shots=()
  for f in $(seq 1 3 298); do
    shots+=(--screenshot-at "$f:$(printf '%s/video/f%03d.png' "$out" $((f / 3)))")
  done
  if env -u RR_GAME_PEER_PORT "$build/bin/riverrun" --assets "$out/assets" \
        --writable "$out/video/writable" --frames 300 --fixed-dt 0.016666668 --pace "${shots[@]}" \
        > "$out/video/run.log" 2>&1 &&
      ffmpeg -loglevel error -y -framerate 20 -i "$out/video/f%03d.png" -vf scale=512:320 \
        -pix_fmt yuv420p "$out/demo.mp4"; then
    rm -f "$out"/video/f*.png
    echo "demo: video of the map scene written to $out/demo.mp4"
  else
    echo "demo: no video (see $out/video/run.log)"
  fi
fi

"$here/contact_sheet.sh" "$out"
echo "demo: screenshots and the contact sheet written to $out/index.html"
