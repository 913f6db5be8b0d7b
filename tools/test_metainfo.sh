#!/usr/bin/env bash
# Validates the installed AppStream metainfo as a store would, with and without the screenshots.
# SPDX-License-Identifier: MIT
#
# Usage: tools/test_metainfo.sh BUILD_DIR   (registered as the CTest test metainfo)
# Errors and warnings fail, pedantic hints included; only the component ID's own remarks pass
# (infos and pedantic hints about its form: the ID names every installed file and stays).
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: test_metainfo.sh BUILD_DIR}" && pwd)"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vorn-metainfo.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
falla=0
mal() {
  echo "FAIL: $*" >&2
  falla=1
}

# validar FILE: appstreamcli's pedantic verdict, printed, and only the ID's remarks allowed.
validar() {
  local estado=0
  appstreamcli validate --pedantic --no-net --explain "$1" >"$tmp/as.log" 2>&1 || estado=$?
  cat "$tmp/as.log"
  [ "$estado" = 0 ] || mal "$1: appstreamcli ended with $estado"
  if grep -E '^[A-Z]: ' "$tmp/as.log" | grep -vE '^[IP]: [^ ]+ cid-(maybe-not-rdns|contains-uppercase-letter) ' >"$tmp/otros"; then
    cat "$tmp/otros" >&2
    mal "$1: remarks beyond the component ID's"
  fi
}

instalado="$build/packaging/example.vorn.Vorn.metainfo.xml"
[ -f "$instalado" ] || { echo "FAIL: no $instalado" >&2; exit 1; }
echo "== as built"
validar "$instalado"
grep -q '<url type="homepage">' "$instalado" && mal "a homepage URL, and the game has none"

# With an address for docs/: every picture referenced is in docs/, 640 x 480 as declared.
echo "== with the screenshots at https://example.org/vorn/docs/"
cmake -DVORN_METAINFO_FUENTE="$raiz/packaging/example.vorn.Vorn.metainfo.xml" \
  -DVORN_METAINFO_SALIDA="$tmp/con_capturas.xml" -DVORN_SCREENSHOTS_URL=https://example.org/vorn/docs/ \
  -P "$raiz/cmake/metainfo.cmake"
validar "$tmp/con_capturas.xml"
capturas="$(grep -o 'https://example.org/vorn/docs/[^<]*' "$tmp/con_capturas.xml" | sed 's|.*/||')"
[ "$(wc -w <<<"$capturas")" = "$(ls "$raiz"/docs/*.png | wc -l)" ] || mal "not every picture of docs/ is referenced"
for c in $capturas; do
  [ -f "$raiz/docs/$c" ] || { mal "docs/$c does not exist"; continue; }
  [[ "$(file -b "$raiz/docs/$c")" == *"640 x 480"* ]] || mal "docs/$c is not 640 x 480"
done

[ "$falla" = 0 ] || exit 1
echo "metainfo: valid, with and without the screenshots"
