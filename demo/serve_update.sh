#!/usr/bin/env bash
# The demo's self-update: publishes demo/update/content (with a generated 1 MiB sound bank, so
# the transfer lasts long enough to show its speed) as patch 1 on an update server tree and
# serves that tree with nginx on 127.0.0.1.
#
#   demo/serve_update.sh BUILD_DIR OUT_DIR
#       Serves with /patchs/ slowed to 384 KiB/s, runs the demo's runtime once with
#       demo/update/main.lua as its entry so it updates OUT_DIR/writable (each step printed
#       with its progress and speed, and the progress table), then stops nginx, whatever
#       happened. Exit status: that of the update run (0 when every step succeeded).
#       The run meets a field's troubles: its mirror list starts with a mirror that is down,
#       and the working one is reached through the fault proxy of tests/support, which cuts
#       the patch's first transfer mid-way; the update retries and resumes after the cut.
#   demo/serve_update.sh --start BUILD_DIR OUT_DIR
#       Only publishes and starts the server (not slowed) and leaves it running; the last
#       line of standard output is "PID URL": stop it with kill PID, point the game at it
#       with RR_UPDATE_URL=URL.
#
# The update run shows the start-up screen (paced to 60 frames a second, at most a minute);
# RR_UPDATE_SCREENSHOT names a file for a picture of it while the bar is part way.
# RR_UPDATE_RATE (bytes per second, 0 for no limit) overrides the slowing in either form.
# Exit status 1 when nginx cannot be started, 2 when publishing fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mode=run
if [ "${1:-}" = "--start" ]; then
  mode=start
  shift
fi
build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
if [ "$mode" = run ]; then rate="${RR_UPDATE_RATE:-393216}"; else rate="${RR_UPDATE_RATE:-0}"; fi
work="$out/update"
nginx_bin="${NGINX:-/usr/sbin/nginx}"

rm -rf "$work"
mkdir -p "$work/empty" "$work/tree" "$work/server" "$work/nginx/temp" "$work/nginx/logs" \
  "$out/writable"

# 1. The patch: everything of the content tree is new against an empty one.
cp -R "$here/update/content/." "$work/tree/"
mkdir -p "$work/tree/effect" "$work/tree/sprite"
head -c 1048576 /dev/urandom > "$work/tree/effect/harbour_ambience.bank"
# The harbour banner the login screen shows: drawn by content-src/ui/draw_ui.py, packed here.
python3 "$here/content-src/ui/draw_ui.py" banner "$work/banner"
"$build/bin/rrtool" csprite pack "$work/banner/banner.xml" --out "$work/tree/sprite/banner.csprite" \
  --atlas 512 >/dev/null || exit 2
"$build/bin/rrtool" patch --from "$work/empty" --to "$work/tree" --version 1 \
  --out "$work/patch1.pkdb" >/dev/null || exit 2
"$build/bin/rrtool" publish --root "$work/server" --patch "$work/patch1.pkdb" --version 1 \
  >/dev/null || exit 2
echo "update: published patch 1 ($(stat -c %s "$work/server/patchs/1/main.pkdb") bytes)"

# 2. nginx on a free loopback port.
# Waits up to 5 s until 127.0.0.1:PORT accepts; false at once when process PID has ended.
accepts() {
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

pid=""
stop_nginx() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  pid=""
}
proxy_pid=""
stop_all() {
  if [ -n "$proxy_pid" ] && kill -0 "$proxy_pid" 2>/dev/null; then
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
  fi
  proxy_pid=""
  stop_nginx
}
[ "$mode" = run ] && trap stop_all EXIT
port=""
for _ in $(seq 1 20); do
  try=$((20000 + RANDOM % 40000))
  conf="$work/nginx/nginx.conf"
  {
    echo "daemon off; master_process off; worker_processes 1;"
    echo "pid $work/nginx/nginx.pid; error_log $work/nginx/logs/error.log;"
    echo "events { worker_connections 64; }"
    echo "http {"
    echo "  access_log $work/nginx/logs/access.log;"
    for t in client_body proxy fastcgi uwsgi scgi; do
      echo "  ${t}_temp_path $work/nginx/temp/$t;"
    done
    echo "  default_type application/octet-stream;"
    echo "  server {"
    echo "    listen 127.0.0.1:$try;"
    echo "    root $work/server;"
    echo "    location / { }"
    [ "$rate" != 0 ] && echo "    location /patchs/ { limit_rate $rate; }"
    echo "  }"
    echo "}"
  } > "$conf"
  "$nginx_bin" -p "$work/nginx/" -c "$conf" -e "$work/nginx/logs/error.log" \
    >/dev/null 2>>"$work/nginx/logs/stderr.log" &
  pid=$!
  if accepts "$try" "$pid"; then port=$try; break; fi
  stop_nginx
done
if [ -z "$port" ]; then
  echo "update: nginx could not be started (see $work/nginx/logs/)" >&2
  exit 1
fi
echo "update: serving $work/server on http://127.0.0.1:$port"
if [ "$mode" = start ]; then
  echo "$pid http://127.0.0.1:$port"
  exit 0
fi

# 3. The fault proxy in front of nginx: the patch's first transfer is cut after 300 KiB.
control() {  # one GET to the proxy's control path
  exec 4<>"/dev/tcp/127.0.0.1/$proxy_port"
  printf 'GET %s HTTP/1.0\r\n\r\n' "$1" >&4
  cat <&4 >/dev/null
  exec 4>&-
}
proxy_port=""
for _ in $(seq 1 20); do
  try=$((20000 + RANDOM % 40000))
  python3 "$here/../tests/support/fault_proxy.py" "$try" "$port" >/dev/null 2>&1 &
  proxy_pid=$!
  if accepts "$try" "$proxy_pid"; then proxy_port=$try; break; fi
  kill "$proxy_pid" 2>/dev/null || true
  proxy_pid=""
done
if [ -z "$proxy_port" ]; then
  echo "update: the fault proxy could not be started" >&2
  exit 1
fi
control "/__fault?kind=cut&match=main.pkdb&at=307200"
# A mirror that is down: a loopback port where nothing listens.
down=""
for _ in $(seq 1 20); do
  try=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$try") 2>/dev/null; then down=$try; break; fi
done
mirrors="http://127.0.0.1:$down/ http://127.0.0.1:$proxy_port/"
echo "update: mirrors $mirrors (the first is down, the second cuts the patch once)"

# 4. The update run: the demo's assets (with the screens' pictures) and the update entry; it
#    shows the start-up screen, and RR_UPDATE_SCREENSHOT names a picture of it mid-way.
cp -R "$here/assets" "$work/assets"
python3 "$here/content-src/ui/draw_ui.py" pics "$work/assets/ui/pics"
cp "$here/update/main.lua" "$work/assets/scripts/main.lua"
status=0
RR_UPDATE_URL="http://127.0.0.1:$down" RR_UPDATE_MIRRORS="$mirrors" \
  RR_UPDATE_SCREENSHOT="${RR_UPDATE_SCREENSHOT:-}" \
  "$build/bin/riverrun" --assets "$work/assets" \
  --writable "$out/writable" --frames 3600 --pace --fixed-dt 0.016666668 || status=$?
stop_all
echo "update: server stopped"
exit "$status"
