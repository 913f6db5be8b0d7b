#!/usr/bin/env bash
# The page on phones, tablets, a controller, two tabs, offline and updated: builds the page, then runs e2e_dispositivos.py.
# SPDX-License-Identifier: MIT
# Usage: e2e_dispositivos.sh BUILD_DIR VORN_BINARY LIBMARCAS
# The page is built into BUILD_DIR/web-dispositivos; the driver is shared with the web_page test
# (BUILD_DIR/web-driver); screenshots are left in BUILD_DIR/web-dispositivos-shots.
set -euo pipefail
aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
raiz="$(cd "$aqui/../.." && pwd)"
build="$1"

bash "$raiz/tools/deps.sh" test
bash "$raiz/tools/package_web.sh" "$build/web-dispositivos" >/dev/null
. "$aqui/driver.sh"
preparar_driver "$build"
exec /usr/bin/python3 "$aqui/e2e_dispositivos.py" "$build/web-dispositivos" "$2" "$raiz/data" "$3" \
  "$driver/node_modules" "$build/web-dispositivos-shots"
