#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs the whole test suite.
# SPDX-License-Identifier: MIT
# VORN_SKIP_WINDOWS=1 leaves out the Windows cross build and its wine run (never skipped in CI).
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$raiz/tools/deps.sh" test
windows=ON
if [ "${VORN_SKIP_WINDOWS:-0}" = 1 ] && [ "${CI:-}" != true ]; then
  windows=OFF
fi
[ "$windows" = ON ] && bash "$raiz/tools/win32_deps.sh"

# No display or sound card is needed: tests use SDL's dummy drivers or start their own Xvfb.
export SDL_AUDIODRIVER=dummy

cmake -S "$raiz" -B "$raiz/build" -G Ninja -DVORN_WERROR=ON -DBUILD_TESTING=ON \
  -DVORN_TEST_WINDOWS="$windows" >/dev/null
cmake --build "$raiz/build"
cd "$raiz/build"
ctest --output-on-failure -j "$(nproc)"
