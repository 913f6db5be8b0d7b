#!/usr/bin/env bash
# The page the browser tests share: built once, built again to compare the bytes, and the browser driver.
# SPDX-License-Identifier: MIT
# Usage: construir_pagina.sh BUILD_DIR
# The page goes to BUILD_DIR/web and the second build, which must be the same bytes, to
# BUILD_DIR/web-otra (tools/package_web.sh, which installs emscripten and builds the WebAssembly
# libraries once per machine); puppeteer-core, as pinned in package-lock.json, to BUILD_DIR/web-driver.
# The web_page and web_devices tests only read what this leaves, so they can run side by side.
set -euo pipefail
aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
raiz="$(cd "$aqui/../.." && pwd)"
build="$1"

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
