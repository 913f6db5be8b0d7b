#!/usr/bin/env bash
# Installs the Debian packages for building and playing the game, with "test" also those its tests need; does nothing when all are there.
# SPDX-License-Identifier: MIT
set -euo pipefail

# Usage: tools/deps.sh [play|test]   (play, the default: building and playing only)
uso="${1:-play}"

# Building and playing.
paquetes=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev
  libcurl4-openssl-dev nlohmann-json3-dev libx11-dev
)
# The tests, benchmarks, packaging checks and asset scripts, on top of those; the score-board server
# (built whenever its libraries are there, and in the .deb) and the PostgreSQL its tests start.
pruebas=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev valgrind
  xvfb xdotool x11-utils imagemagick sox openbox procps
  dpkg-dev file lintian desktop-file-utils appstream
  python3 python3-pil python3-numpy python3-fonttools
  reuse chromium
  libboost-dev libsqlite3-dev libpq-dev libssl-dev postgresql openssl
)
case "$uso" in
  play) ;;
  test)
    paquetes+=("${pruebas[@]}")
    # The browser test drives Chromium from Node; node and npm may come from elsewhere than Debian.
    command -v node >/dev/null || paquetes+=(nodejs)
    command -v npm >/dev/null || paquetes+=(npm)
    ;;
  *) echo "usage: tools/deps.sh [play|test]" >&2; exit 2 ;;
esac

faltan=()
for p in "${paquetes[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    faltan+=("$p")
  fi
done
[ ${#faltan[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${faltan[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${faltan[@]}"
