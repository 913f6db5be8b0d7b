#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it with data/ as its working directory.
# SPDX-License-Identifier: MIT
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$raiz/tools/deps.sh" play
cmake -S "$raiz" -B "$raiz/build" -G Ninja -DBUILD_TESTING=OFF >/dev/null
cmake --build "$raiz/build"
cd "$raiz/data"
exec "$raiz/build/vorn" "$@"
