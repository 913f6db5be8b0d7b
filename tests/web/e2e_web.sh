#!/usr/bin/env bash
# The browser page's end-to-end test: installs Chromium and the driver, builds the page, then runs e2e_web.py.
# SPDX-License-Identifier: MIT
# Usage: e2e_web.sh BUILD_DIR VORN_BINARY LIBMARCAS
# The page is built into BUILD_DIR/web, and once more into BUILD_DIR/web-otra to compare
# (tools/package_web.sh, which installs emscripten and builds the WebAssembly libraries once per
# machine); puppeteer-core, as pinned in package-lock.json, goes to BUILD_DIR/web-driver.
# Screenshots and canvases are left in BUILD_DIR/web-shots.
set -euo pipefail
aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
raiz="$(cd "$aqui/../.." && pwd)"
build="$1"
vorn="$2"
marcas="$3"

# Chromium, Node and the X tools come with the test command's packages; run alone, the test
# installs them itself.
bash "$raiz/tools/deps.sh" test
bash "$raiz/tools/package_web.sh" "$build/web"
# A second build from the same sources gives the same page, byte for byte.
bash "$raiz/tools/package_web.sh" "$build/web-otra" >/dev/null
if ! cmp "$build/web/vorn-web.zip" "$build/web-otra/vorn-web.zip"; then
  echo "FAIL two builds of the page from the same sources differ"
  exit 1
fi
echo "ok   two builds of the page are the same bytes"

# The driver exactly as locked; npm ci only when the lock file changed.
. "$aqui/driver.sh"
preparar_driver "$build"

exec /usr/bin/python3 "$aqui/e2e_web.py" "$build/web" "$vorn" "$raiz/data" "$marcas" \
  "$driver/node_modules" "$build/web-shots"
