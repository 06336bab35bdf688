#!/usr/bin/env bash
# Runs the demo game: $1 is the build directory, $2 the output directory; a third argument
# --window plays it in an X11 window instead, until the window is closed (no screenshots).
# First the self-update with its start-up screen (serve_update.sh), then the game, headless at
# 60 frames per second: the login screen, where input.txt types a name, picks a server and taps
# connect (the game peer on 127.0.0.1 greets), then the map, where it taps the HUD, a map point
# and the spell button; a network change and a short stay in the background on the way.
# Screenshots at named moments (update, login, map, battle, spell, 3d, chat, victory), the
# voice message as WAV, the logs with the game's --stats and an index.html contact sheet.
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
if [ "$mode" = "--window" ]; then
  "$here/serve_update.sh" "$build" "$out" ||
    echo "demo: self-update failed; playing the installed files"
else
  RR_UPDATE_SCREENSHOT="$out/update.png" "$here/serve_update.sh" "$build" "$out" 2>&1 |
    tee "$out/update.log" || true
  grep -q "^update: finished" "$out/update.log" ||
    echo "demo: self-update failed; playing the installed files"
fi

if [ "$mode" = "--window" ]; then
  # The window has no keyboard: the name is typed for the player, the mouse does the rest.
  printf '2 down 545 345\n3 up 545 345\n4 text Traveller\n' > "$out/window_input.txt"
  "$build/bin/riverrun" --window --assets "$out/assets" --writable "$out/writable" \
    --fixed-dt 0.016666668 --input "$out/window_input.txt" --stats
  exit 0
fi

# The screenshots' frames; the game logs where the hero is drawn at those of the map.
shots=(login:40 map:110 battle:215 spell:285 3d:330 chat:400)
shot_args=()
for s in "${shots[@]}"; do shot_args+=(--screenshot-at "${s#*:}:$out/${s%%:*}.png"); done
RR_DEMO_REPORT_AT="110 215 285" \
"$build/bin/riverrun" --assets "$out/assets" --writable "$out/writable" \
  --frames 420 --fixed-dt 0.016666668 --pace --input "$here/input.txt" \
  --network-change 30:1 --background-at 60 --foreground-at 70 \
  "${shot_args[@]}" --screenshot "$out/victory.png" --stats 2>&1 | tee "$out/game.log"
# The voice message the game sent, received and played back: decoded to WAV.
if [ -f "$out/writable/voice.amr" ] &&
    "$build/bin/rrtool" amr wav "$out/writable/voice.amr" "$out/voice.wav" >/dev/null; then
  echo "demo: voice: received $(stat -c %s "$out/writable/voice.amr") bytes of AMR," \
    "played back as WAV: $(stat -c %s "$out/voice.wav") bytes (voice.wav)" | tee -a "$out/game.log"
fi
# A short video of the map scene when ffmpeg is installed: a second, quiet run of the same
# game (no peer: the login plays offline) with a picture every third frame, 20 pictures a second.
if command -v ffmpeg >/dev/null; then
  rm -rf "$out/video"
  mkdir -p "$out/video/writable"
  shots=()
  for f in $(seq 1 3 418); do
    shots+=(--screenshot-at "$f:$(printf '%s/video/f%03d.png' "$out" $((f / 3)))")
  done
  if env -u RR_GAME_PEER_PORT "$build/bin/riverrun" --assets "$out/assets" \
        --writable "$out/video/writable" --frames 420 --fixed-dt 0.016666668 --pace \
        --input "$here/input.txt" "${shots[@]}" \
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
