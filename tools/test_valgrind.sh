#!/usr/bin/env bash
# Runs a test program under valgrind's memcheck: any invalid access, use of uninitialised memory or
# SPDX-License-Identifier: MIT
# definite leak fails it. Used by the CTest test valgrind_games; takes the program and its arguments.
set -euo pipefail
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
exec valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes --leak-check=full \
  --errors-for-leak-kinds=definite --show-leak-kinds=definite --num-callers=30 "$@"
