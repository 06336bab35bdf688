#!/usr/bin/env bash
# Configures and builds everything into build/ (libraries in build/lib, programs in build/bin).
# Extra arguments go to cmake's configure step; RR_JOBS sets the parallel jobs (default: cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${RR_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" --parallel "${RR_JOBS:-$(nproc)}"
