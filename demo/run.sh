#!/usr/bin/env bash
# Runs the demo game: $1 is the build directory, $2 the output directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
out="$2"
"$build/bin/riverrun" --assets "$here/assets" --writable "$out/writable" \
  --frames 120 --fixed-dt 0.016666668 --screenshot "$out/last-frame.png"
echo "demo: screenshot written to $out/last-frame.png"
