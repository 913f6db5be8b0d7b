#!/usr/bin/env bash
# Serves the browser page on 127.0.0.1 and prints its address, building it first when missing; Ctrl+C stops it.
# SPDX-License-Identifier: MIT
# Usage: tools/play_web.sh [PORT]   (default 8013)
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pagina="$raiz/build-web"
puerto="${1:-8013}"
# A first run builds the page (and installs what that needs).
if [ ! -f "$pagina/index.html" ] || [ ! -f "$pagina/vorn.wasm" ]; then
  bash "$raiz/tools/package_web.sh" "$pagina"
fi
echo "Play at http://127.0.0.1:$puerto/"
exec /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$pagina" "$puerto"
