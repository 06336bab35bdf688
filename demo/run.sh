#!/usr/bin/env bash
# Runs the demo game: $1 is the build directory, $2 the output directory.
# Two seconds of game at 60 frames per second, headless, with a network change and a short
# stay in the background on the way; screenshots of frame 45 and of the last frame.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
out="$2"
"$build/bin/riverrun" --assets "$here/assets" --writable "$out/writable" \
  --frames 120 --fixed-dt 0.016666668 \
  --network-change 30:1 --background-at 60 --foreground-at 70 \
  --screenshot-at 45:"$out/frame-45.png" --screenshot "$out/last-frame.png" --stats
echo "demo: screenshots written to $out/frame-45.png and $out/last-frame.png"
