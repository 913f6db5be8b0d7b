#!/usr/bin/env bash
# The browser page's end-to-end test: runs e2e_web.py on the page that construir_pagina.sh built.
# SPDX-License-Identifier: MIT
# Usage: e2e_web.sh BUILD_DIR VORN_BINARY LIBMARCAS
# The page is read from BUILD_DIR/web and the driver from BUILD_DIR/web-driver (the web_build
# test leaves them there; run by hand, run tests/web/construir_pagina.sh BUILD_DIR first).
# Screenshots and canvases are left in BUILD_DIR/web-shots.
set -euo pipefail
aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
raiz="$(cd "$aqui/../.." && pwd)"
build="$1"
vorn="$2"
marcas="$3"

for f in "$build/web/vorn-web.zip" "$build/web-driver/.sello"; do
  [ -e "$f" ] || { echo "FAIL $f is missing: the page's build (web_build) did not run"; exit 1; }
done
exec /usr/bin/python3 "$aqui/e2e_web.py" "$build/web" "$vorn" "$raiz/data" "$marcas" \
  "$build/web-driver/node_modules" "$build/web-shots"
