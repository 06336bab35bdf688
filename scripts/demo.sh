#!/usr/bin/env bash
# Builds the runtime and runs the demo game headless, writing its screenshots and contact
# sheet (index.html) to build/demo-out/. With --window the same game opens in an X11 window
# (paced to 60 frames a second; taps with the mouse) and runs until the window is closed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
build="${RR_BUILD_DIR:-$root/build}"
out="$build/demo-out"
rm -rf "$out"
mkdir -p "$out/writable"
exec "$root/demo/run.sh" "$build" "$out" "$@"
