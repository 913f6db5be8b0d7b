#!/usr/bin/env bash
# Cross-builds guardar_win32.cpp with game/puntos.cpp and runs it under wine in a prefix of its own.
# SPDX-License-Identifier: MIT
# Takes the output directory; needs the cross compiler and wine, and builds the Windows SDL headers
# ($VORN_WIN32_PREFIX, default /opt/vorn-win32) with tools/build_win32_libs.sh when they are missing.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
salida="$1"
prefijo="${VORN_WIN32_PREFIX:-/opt/vorn-win32}"
mkdir -p "$salida/run"
if [ ! -f "$prefijo/include/SDL2/SDL.h" ]; then
  bash "$raiz/tools/build_win32_libs.sh"
fi
i686-w64-mingw32-g++ -std=c++17 -Wall -Wextra -Werror -O1 -static -DVORN_PASOS_GUARDAR \
  -I"$prefijo/include/SDL2" -I"$prefijo/include" -I"$raiz/game" -I"$raiz/graphics" \
  "$raiz/tests/fault/guardar_win32.cpp" "$raiz/game/puntos.cpp" "$raiz/game/disco.cpp" -o "$salida/guardar_win32.exe"
cd "$salida/run"
export WINEPREFIX="$salida/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 wine "$salida/guardar_win32.exe"
# Several of them saving into one folder at once, some killed: no completed record lost. Windows
# keeps its lock file.
timeout 300 /usr/bin/python3 "$raiz/tests/fault/concurrir.py" 4 3000 12 3 maxi.pun.lock -- \
  wine "$salida/guardar_win32.exe" concurrir
