#!/usr/bin/env bash
# The page on phones, tablets, a controller, two tabs, offline and updated: runs e2e_dispositivos.py on the page that construir_pagina.sh built.
# SPDX-License-Identifier: MIT
# Usage: e2e_dispositivos.sh BUILD_DIR VORN_BINARY LIBMARCAS
# The page is read from BUILD_DIR/web and the driver from BUILD_DIR/web-driver, as the web_page
# test reads them; screenshots are left in BUILD_DIR/web-dispositivos-shots.
set -euo pipefail
aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
raiz="$(cd "$aqui/../.." && pwd)"
build="$1"

for f in "$build/web/vorn-web.zip" "$build/web-driver/.sello"; do
  [ -e "$f" ] || { echo "FAIL $f is missing: the page's build (web_build) did not run"; exit 1; }
done
exec /usr/bin/python3 "$aqui/e2e_dispositivos.py" "$build/web" "$2" "$raiz/data" "$3" \
  "$build/web-driver/node_modules" "$build/web-dispositivos-shots"
