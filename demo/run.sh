#!/usr/bin/env bash
# Runs the demo game: $1 is the build directory, $2 the output directory.
# Five seconds of game at 60 frames per second, headless, connected to a game peer on
# 127.0.0.1, with a network change and a short stay in the background on the way;
# screenshots of frames 45 and 150 and of the last frame.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
out="$2"
mkdir -p "$out/writable"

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

"$build/bin/riverrun" --assets "$here/assets" --writable "$out/writable" \
  --frames 300 --fixed-dt 0.016666668 --input "$here/input.txt" \
  --network-change 30:1 --background-at 60 --foreground-at 70 \
  --screenshot-at 45:"$out/frame-45.png" --screenshot-at 150:"$out/frame-150.png" \
  --screenshot "$out/last-frame.png" --stats
echo "demo: screenshots written to $out/frame-45.png, $out/frame-150.png and $out/last-frame.png"
