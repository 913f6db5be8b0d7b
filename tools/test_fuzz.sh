#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time, side by side.
# SPDX-License-Identifier: MIT
#
# Each target starts from its committed seeds (tests/fuzz/corpus/<target>/) plus what earlier runs
# found (build-fuzz/corpus/<target>/, where new inputs go; the committed seeds are never written).
# A crash or a broken check leaves its input in build-fuzz/artifacts/<target>/ and fails the run.
# VORN_FUZZ_SECONDS sets the time per target (default 60); bench/FUZZING.md tells how to run longer.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$raiz/build-fuzz"
segundos="${VORN_FUZZ_SECONDS:-60}"
objetivos=(fuzz_puntos fuzz_texto fuzz_entrada fuzz_repeticion)
# Two builds of the tree at once (build/ and another) share this directory: one at a time.
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9

banderas="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$raiz" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$banderas" -DVORN_FUZZ=ON -DVORN_TEST_SANITIZED=OFF -DVORN_TEST_WINDOWS=OFF \
  -DBUILD_TESTING=ON >/dev/null
# The board's submission path, where the server's libraries are there to build it.
grep -q '^fuzz_tablero:' <(cmake --build "$dir" --target help) && objetivos+=(fuzz_tablero)
cmake --build "$dir" --target "${objetivos[@]}"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$raiz/tests/sanitizer.supp"
declare -A pid
for t in "${objetivos[@]}"; do
  nombre="${t#fuzz_}"
  mkdir -p "$dir/corpus/$nombre" "$dir/artifacts/$nombre"
  "$dir/tests/fuzz/$t" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$nombre/" "$dir/corpus/$nombre" "$raiz/tests/fuzz/corpus/$nombre" \
    > "$dir/$t.log" 2>&1 &
  pid[$t]=$!
done
fallos=0
for t in "${objetivos[@]}"; do
  if wait "${pid[$t]}"; then estado=ok; else estado=FAILED; fallos=$((fallos + 1)); fi
  ejecuciones=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$t.log")
  echo "$t: $estado, ${ejecuciones:-?} executions in ${segundos} s, corpus $(ls "$dir/corpus/${t#fuzz_}" | wc -l) found + $(ls "$raiz/tests/fuzz/corpus/${t#fuzz_}" | wc -l) seeds"
  [ "$estado" = ok ] || tail -n 40 "$dir/$t.log"
done
exit $fallos
