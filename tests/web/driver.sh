# driver.sh - sourced by the browser tests: puppeteer-core exactly as locked, shared by them in BUILD_DIR/web-driver.
# SPDX-License-Identifier: MIT
# preparar_driver BUILD_DIR sets $driver; npm ci runs only when the lock file has changed.
preparar_driver() {
  local aqui sello
  aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  driver="$1/web-driver"
  sello="$(sha256sum "$aqui/package-lock.json" | cut -d' ' -f1)"
  if [ "$(cat "$driver/.sello" 2>/dev/null)" != "$sello" ]; then
    rm -rf "$driver"
    mkdir -p "$driver"
    cp "$aqui/package.json" "$aqui/package-lock.json" "$driver/"
    (cd "$driver" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    echo "$sello" > "$driver/.sello"
  fi
}
