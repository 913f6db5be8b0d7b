#!/usr/bin/env bash
# The real program's exit statuses, headless on SDL's dummy drivers: 0 after a normal end, 1 when SDL cannot start, 2 without background or font.
# SPDX-License-Identifier: MIT
#
# Usage: tests/exit_status.sh PROGRAM DATA_DIR   (registered as the CTest test exit_status)
# The normal end comes from SIGTERM, which SDL turns into the same quit event as the window's close
# button: sent every half second, since the key wait first drains whatever came while the
# high-score screen was drawn, and no more once the exit line is out, when SDL's handler is gone.
set -euo pipefail
programa="$(readlink -f "${1:?usage: exit_status.sh PROGRAM DATA_DIR}")"
datos="$(readlink -f "${2:?usage: exit_status.sh PROGRAM DATA_DIR}")"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vorn-status.XXXXXX")"
pid=""
trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
falla=0
archivos=(vorn0.jpg vorn.png tirel.ttf acomer4.wav adisparo.wav amuerte.wav avolver.wav aover.wav abeep.wav)

# caso NAME STATUS VIDEO_DRIVER MISSING_FILE TEXT: runs the program in a directory of its own
# holding every data file but MISSING_FILE, and expects STATUS and TEXT in its output.
caso() {
  local nombre="$1" quiero="$2" video="$3" falta="$4" texto="$5" dir="$tmp/$1" estado=0
  mkdir "$dir"
  for a in "${archivos[@]}"; do
    [ "$a" = "$falta" ] || ln -s "$datos/$a" "$dir/$a"
  done
  if [ "$quiero" != 0 ]; then
    (cd "$dir" && exec timeout -s KILL 30 env SDL_VIDEODRIVER="$video" SDL_AUDIODRIVER=dummy \
      "$programa") >"$dir/salida" 2>&1 || estado=$?
  else
    # Signalled itself, not through timeout, which passes on only the first signal.
    (cd "$dir" && exec env SDL_VIDEODRIVER="$video" SDL_AUDIODRIVER=dummy stdbuf -oL "$programa") \
      >"$dir/salida" 2>&1 &
    pid=$!
    for _ in $(seq 60); do
      sleep 0.5
      grep -q 'Fin_' "$dir/salida" && break
      kill -TERM "$pid" 2>/dev/null || break
    done
    grep -q 'Fin_' "$dir/salida" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" || estado=$?
    pid=""
  fi
  local bien=1
  [ "$estado" = "$quiero" ] || { echo "FAIL: $nombre: status $estado, not $quiero" >&2; bien=0; }
  [ -z "$texto" ] || grep -qF -- "$texto" "$dir/salida" ||
    { echo "FAIL: $nombre: no \"$texto\" in the output" >&2; bien=0; }
  [ "$bien" = 1 ] || { cat "$dir/salida" >&2; falla=1; }
  echo "$nombre: status $estado"
}

caso normal_end 0 dummy "" "Fin_VORN"
caso no_video 1 no-such-driver "" "" # SDL itself says nothing here
caso no_background 2 dummy vorn0.jpg "Error al cargar vorn0.jpg"
caso no_font 2 dummy tirel.ttf "Error cargando Font"
exit "$falla"
