#!/usr/bin/env bash
# Whole-program figures on the real clock under Xvfb: time to the first picture, CPU in play and at the key wait, peak memory.
# SPDX-License-Identifier: MIT
#
# Usage: bench/measure.sh [BUILD_DIR] [SECONDS] [RUN ...]   (defaults: build/, 60, every run)
# Runs: software, the program as it ships (plain software window surface, 640 x 480); renderer,
# with the environment's SDL_FRAMEBUFFER_ACCELERATION=1, which makes SDL back the surface with a
# renderer (OpenGL where there is one); full1080 and full2160, full screen (-f) on a display of
# 1920 x 1080 or 3840 x 2160 under openbox, the picture scaled; scale3, a --scale 3 window. Each run
# gets its own Xvfb and a fresh working directory with no high-score file. Prints one Markdown table row per run. Run it on a quiet machine: it reports the
# load average before and after, and figures taken under load read high.
#
# - first picture: from exec to the first SDL_UpdateWindowSurface, noted by libprimer_cuadro.so,
#   which is preloaded for that purpose (wall clock, within about a millisecond);
# - key wait: the high-score screen waiting for a key, SECONDS long;
# - play: SECONDS of a game in progress after its countdown, firing twice a second and pressing F4
#   every second, which restarts the wave before any enemy reaches the ship, so that the whole time
#   is the running game loop (20 pictures a second, plus one for each F4) and no death animation
#   or countdown, which mostly sleep, makes it look cheaper;
# - CPU: user + system time of all the program's threads from /proc, as % of one core; the X
#   server's own share is given beside it;
# - peak memory: VmHWM, the resident set's high-water mark, at the end of play.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
segundos="${2:-60}"
programa="$build/vorn"
sonda="$build/bench/libprimer_cuadro.so"
[ -x "$programa" ] && [ -f "$sonda" ] || { echo "build vorn and primer_cuadro in $build first" >&2; exit 1; }
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vorn-medir.XXXXXX")"
xvfb_pid=""
wm_pid=""
juego_pid=""
hz="$(getconf CLK_TCK)"

limpiar() {
  # Only what this script started, by its own PIDs.
  [ -n "$juego_pid" ] && kill "$juego_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap limpiar EXIT

# CPU ticks (user + system, all threads, finished ones included) of a process.
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Percent of one core between two tick counts over the given seconds.
porcentaje() { awk -v a="$1" -v b="$2" -v s="$3" -v hz="$hz" 'BEGIN {printf "%.2f", (b - a) / hz / s * 100}'; }

# medir NAME SCREEN WM [VAR=VALUE ...] [-- OPTION ...]: WM "openbox" or "none".
medir() {
  local nombre="$1" pantalla="$2" gestor="$3"
  shift 3
  local entorno=() opciones=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    entorno+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  opciones=("$@")
  local trabajo="$tmp/$nombre"
  mkdir -p "$trabajo"
  for f in vorn0.jpg vorn.png tirel.ttf acomer4.wav adisparo.wav amuerte.wav avolver.wav aover.wav abeep.wav; do
    ln -s "$raiz/data/$f" "$trabajo/$f"
  done

  Xvfb -displayfd 3 -screen 0 "${pantalla}x24" -nolisten tcp -noreset 3>"$trabajo/display" 2>"$trabajo/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$trabajo/display" ] && break
    sleep 0.1
  done
  [ -s "$trabajo/display" ] || { cat "$trabajo/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$trabajo/display")"
  if [ "$gestor" = openbox ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.1
    done
  fi

  (
    cd "$trabajo"
    date +%s%N >"$trabajo/t0"
    exec env -u SDL_FRAMEBUFFER_ACCELERATION ${entorno[@]+"${entorno[@]}"} SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 \
      LD_PRELOAD="$sonda" VORN_PRIMER_CUADRO="$trabajo/primer" XDG_CONFIG_HOME="$trabajo" \
      "$programa" ${opciones[@]+"${opciones[@]}"}
  ) >"$trabajo/salida" 2>&1 &
  juego_pid=$!
  for _ in $(seq 200); do
    [ -s "$trabajo/primer" ] && break
    sleep 0.05
  done
  [ -s "$trabajo/primer" ] || { cat "$trabajo/salida" >&2; echo "no picture presented" >&2; exit 1; }
  local primero
  primero="$(awk -v a="$(cat "$trabajo/t0")" -v b="$(cat "$trabajo/primer")" 'BEGIN {printf "%.0f", (b - a) / 1e6}')"
  local ventana
  ventana="$(timeout 15 xdotool search --sync --name '^SDL2$' | head -n1)"

  # The key wait begins about 3 s after the first picture.
  sleep 4
  local a x1
  a="$(cpu "$juego_pid")"
  x1="$(cpu "$xvfb_pid")"
  sleep "$segundos"
  local espera espera_x
  espera="$(porcentaje "$a" "$(cpu "$juego_pid")" "$segundos")"
  espera_x="$(porcentaje "$x1" "$(cpu "$xvfb_pid")" "$segundos")"

  xdotool windowfocus "$ventana" key Return
  sleep 5.6 # the countdown
  a="$(cpu "$juego_pid")"
  x1="$(cpu "$xvfb_pid")"
  local fin=$((SECONDS + segundos)) inicio=$SECONDS
  while [ "$SECONDS" -lt "$fin" ]; do
    xdotool windowfocus "$ventana" key F4 d
    sleep 0.5
    xdotool windowfocus "$ventana" key d
    sleep 0.5
  done
  local jugado=$((SECONDS - inicio))
  local juego juego_x pico
  juego="$(porcentaje "$a" "$(cpu "$juego_pid")" "$jugado")"
  juego_x="$(porcentaje "$x1" "$(cpu "$xvfb_pid")" "$jugado")"
  pico="$(awk '/^VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$juego_pid/status")"

  xdotool windowfocus "$ventana" key Escape
  wait "$juego_pid" || true
  juego_pid=""
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
    wm_pid=""
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  printf '| %s | %s ms | %s %% (X server %s %%) | %s %% (X server %s %%) | %s MB |\n' \
    "$nombre" "$primero" "$juego" "$juego_x" "$espera" "$espera_x" "$pico"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)"
echo
echo "| run | first picture | CPU in play | CPU at the key wait | peak resident |"
echo "|---|---|---|---|---|"
[ $# -gt 2 ] && shift 2 || set -- software renderer full1080 full2160 scale3
for cual in "$@"; do
  case "$cual" in
    software) medir software 800x600 none ;;
    renderer) medir renderer 800x600 none SDL_FRAMEBUFFER_ACCELERATION=1 ;;
    full1080) medir "full screen 1920 x 1080" 1920x1080 openbox -- -f ;;
    full2160) medir "full screen 3840 x 2160" 3840x2160 openbox -- -f ;;
    scale3) medir "--scale 3 window" 2560x1600 openbox -- --scale 3 ;;
    *) echo "unknown run: $cual" >&2; exit 1 ;;
  esac
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
