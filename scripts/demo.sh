#!/usr/bin/env bash
# Builds the programs the demo needs (the runtime riverrun, the content tool rrtool and the game
# peer rr_game_peer) and runs the demo game headless, writing its screenshots and contact sheet
# (index.html) to build/demo-out/. With --window the same game opens in an X11 window (paced to
# 60 frames a second; taps with the mouse) and runs until the window is closed.
# RR_BUILD_DIR names another build directory; RR_JOBS sets the parallel jobs (default: cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${RR_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "${RR_JOBS:-$(nproc)}" --target riverrun_runner rrtool rr_game_peer
out="$build/demo-out"
rm -rf "$out"
mkdir -p "$out/writable"
exec "$root/demo/run.sh" "$build" "$out" "$@"
