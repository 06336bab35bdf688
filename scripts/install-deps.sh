#!/usr/bin/env bash
# Installs every build, test and demo dependency from Debian. Idempotent and quiet:
# packages already present are skipped without touching the network.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libluajit-5.1-dev libtolua++5.1-dev
  libsqlite3-dev sqlite3 zlib1g-dev libcurl4-openssl-dev
  libtinyxml2-dev librapidxml-dev libopencore-amrnb-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libx11-dev
  libpng-dev libjpeg-dev libwebp-dev libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev libsodium-dev
  nginx-light espeak-ng sox ffmpeg default-jdk-headless
  xvfb
  libbullet-dev libboost-graph-dev  # world_bench peers only (broad phase, A*)
  clang libclang-rt-14-dev libdw-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
