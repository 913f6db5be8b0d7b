#!/usr/bin/env bash
# Configures and builds the game as a player's machine would, without GoogleTest or Google Benchmark.
# SPDX-License-Identifier: MIT
#
# Usage: tools/test_play_build.sh   (registered as the CTest test play_build)
# The two libraries stay installed here; CMake is told to find neither, as if they were missing.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vorn-play.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

cmake -S "$raiz" -B "$tmp" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$tmp/configure.log" 2>&1 ||
  { cat "$tmp/configure.log"; echo "FAIL: configuring without the test libraries" >&2; exit 1; }
falla=0
for linea in "GoogleTest not found: the tests (tests/) are left out" \
  "Google Benchmark not found: the benchmarks (bench/) are left out"; do
  [ "$(grep -cF -- "$linea" "$tmp/configure.log")" = 1 ] || { echo "FAIL: not said once: $linea" >&2; falla=1; }
done
[ "$falla" = 0 ] || { cat "$tmp/configure.log"; exit 1; }
cmake --build "$tmp" --target vorn -j 4 >"$tmp/build.log" 2>&1 ||
  { cat "$tmp/build.log"; echo "FAIL: building the game without the test libraries" >&2; exit 1; }
[ -x "$tmp/vorn" ] || { echo "FAIL: no program built" >&2; exit 1; }
echo "play_build: configured and built without GoogleTest and Google Benchmark"
