#!/usr/bin/env bash
# Installs the Debian packages that the Windows build and its wine test need; safe to run again.
# SPDX-License-Identifier: MIT
set -euo pipefail

# apt-get as root directly, through sudo otherwise; never asks anything (CI has no stdin).
if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
APT=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0)

# Cross compiler (posix thread model is one of the two variants it brings), build tools,
# dpkg-dev for "apt-get source", the packaging and X tools of the test, and the Linux SDL
# development packages for the Linux program the test compares against.
PACKAGES=(
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
  cmake ninja-build pkg-config dpkg-dev make
  zip unzip xvfb xdotool x11-utils imagemagick
  libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev
  wine wine32:i386
)

# wine32 is an i386 package: the architecture must be known to dpkg before apt can find it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "win32_deps: adding the i386 architecture"
  "${SUDO[@]}" dpkg --add-architecture i386
fi

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "win32_deps: all ${#PACKAGES[@]} packages already installed"
  exit 0
fi

echo "win32_deps: installing ${missing[*]}"
"${APT[@]}" update
"${APT[@]}" install --no-install-recommends "${missing[@]}"

# The posix thread model must be the one we compile with: GCC's win32 model lacks std::thread.
command -v i686-w64-mingw32-g++-posix >/dev/null || {
  echo "win32_deps: i686-w64-mingw32-g++-posix missing after install" >&2; exit 1; }
echo "win32_deps: done"
