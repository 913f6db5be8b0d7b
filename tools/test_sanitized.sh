#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs it.
# SPDX-License-Identifier: MIT
#
# Any finding ends the test program that made it, so the suite passes only with none. clang++ is
# preferred (its runtimes come with libclang-rt-14-dev); g++ works as well. Run by the main build's
# CTest test sanitized_suite, or by hand; VORN_JOBS sets the parallelism (default: all cores).
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$raiz/build-asan"
jobs="${VORN_JOBS:-$(nproc)}"
# Two builds of the tree at once (build/ and another) share this directory: one at a time.
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9

compilador=g++
command -v clang++ >/dev/null && compilador=clang++

# Reports name their source lines; leaks are checked at every exit (suppressions: outside our code).
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$raiz/tests/sanitizer.supp:print_suppressions=0"
export SDL_AUDIODRIVER=dummy

cmake -S "$raiz" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compilador" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORN_SANITIZE=ON -DVORN_TEST_SANITIZED=OFF -DVORN_TEST_WINDOWS=OFF -DVORN_WERROR=ON \
  -DBUILD_TESTING=ON >/dev/null
cmake --build "$dir" -j "$jobs"
cd "$dir"
ctest --output-on-failure -j "$jobs" "$@"
