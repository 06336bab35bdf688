#!/usr/bin/env bash
# Builds the runtime and runs the demo game headless, writing its screenshots and contact
# sheet (index.html) to build/demo-out/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
build="${RR_BUILD_DIR:-$root/build}"
out="$build/demo-out"
rm -rf "$out"
mkdir -p "$out/writable"
exec "$root/demo/run.sh" "$build" "$out"
