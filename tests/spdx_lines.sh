#!/usr/bin/env bash
# Every source, script and build file names its licence in an SPDX line at its top.
# SPDX-License-Identifier: MIT
# reuse lint alone cannot tell: .reuse/dep5 covers the whole tree, so a file that lost its line
# still passes there. Documents, data and the files reuse exempts are left out.
# Usage: spdx_lines.sh SOURCE_DIR   (a git checkout; skipped with status 77 otherwise)
set -euo pipefail
cd "$1"
archivos=$(git ls-files 2>/dev/null) || { echo "not a git checkout: no list of files to check"; exit 77; }
# Split, so that reuse does not read the pattern as this file's own licence.
marca='SPDX-License''-Identifier:'
falta=0
while IFS= read -r f; do
  case "$f" in
    data/* | docs/* | LICENSES/* | tests/fuzz/corpus/* | LICENSE | .reuse/dep5 | *.md | *.txt | *.json | \
      packaging/changelog | packaging/copyright) continue ;;
  esac
  if ! head -n 5 "$f" | grep -q "$marca"; then
    echo "no $marca line at the top of $f"
    falta=1
  fi
done <<< "$archivos"
exit $falta
