#!/usr/bin/env bash
# Serves the page built by tools/package_web.sh on 127.0.0.1 and prints its address; Ctrl+C stops it.
# SPDX-License-Identifier: MIT
# Usage: tools/play_web.sh [PORT]   (default 8013)
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pagina="$raiz/build-web"
puerto="${1:-8013}"
[ -f "$pagina/index.html" ] && [ -f "$pagina/vorn.wasm" ] ||
  { echo "play_web: no page in $pagina: run bash tools/package_web.sh first" >&2; exit 1; }
echo "Play at http://127.0.0.1:$puerto/"
exec /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$pagina" "$puerto"
