#!/usr/bin/env bash
# Installs the built game into a temporary prefix, plays its launcher under a private Xvfb, and builds and checks the .deb.
# SPDX-License-Identifier: MIT
#
# Usage: tools/test_install.sh BUILD_DIR   (registered as the CTest test install_and_package)
# Needs xvfb, xdotool, dpkg-dev and readelf; lintian is run on the package when it is installed.
set -euo pipefail

build="$(cd "${1:?usage: test_install.sh BUILD_DIR}" && pwd)"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vorn-install.XXXXXX")"
xvfb_pid=""
juego_pid=""
falla=0

limpiar() {
  # Only what this script started, by its own PIDs.
  [ -n "$juego_pid" ] && kill "$juego_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap limpiar EXIT

mal() {
  echo "FAIL: $*" >&2
  falla=1
}
muere() {
  echo "FAIL: $*" >&2
  exit 1
}

datos=(vorn0.jpg vorn.png tirel.ttf acomer4.wav adisparo.wav amuerte.wav avolver.wav aover.wav abeep.wav)
instalados=(
  games/vorn
  lib/games/vorn/vorn
  share/applications/example.vorn.Vorn.desktop
  share/metainfo/example.vorn.Vorn.metainfo.xml
  share/icons/hicolor/32x32/apps/vorn.png
  share/icons/hicolor/48x48/apps/vorn.png
  share/icons/hicolor/64x64/apps/vorn.png
  share/icons/hicolor/128x128/apps/vorn.png
  share/man/man6/vorn.6.gz
  share/doc/vorn/copyright
  share/doc/vorn/changelog.Debian.gz
  share/lintian/overrides/vorn
)
for d in "${datos[@]}"; do instalados+=("share/games/vorn/$d"); done
# The score-board server, where the build has it.
servidor=0
if [ -x "$build/server/vorn-tablero" ]; then
  servidor=1
  instalados+=(games/vorn-tablero share/man/man6/vorn-tablero.6.gz)
fi

# Checks a Linux program for the hardening a distribution expects: stack protector and fortified
# C library calls in use (unless "sanitized": the sanitizers replace those calls), position-
# independent, read-only relocations bound at start.
comprobarEndurecido() {
  local programa="$1" simbolos dinamica
  simbolos="$(readelf --dyn-syms -W "$programa")"
  dinamica="$(readelf -d -W "$programa")"
  grep -q ' __stack_chk_fail@' <<<"$simbolos" || mal "$programa: no stack protector"
  [ "${2:-}" = sanitized ] || grep -qE ' __[a-z_]+_chk@' <<<"$simbolos" || mal "$programa: no fortified functions"
  grep -qE '\(FLAGS\).*BIND_NOW' <<<"$dinamica" || mal "$programa: no BIND_NOW"
  grep -qE '\(FLAGS_1\).*PIE' <<<"$dinamica" || mal "$programa: not position-independent"
  readelf -lW "$programa" | grep -q GNU_RELRO || mal "$programa: no RELRO"
}

# --- Install into a prefix the build knew nothing of ------------------------------------------------
prefijo="$tmp/prefijo"
cmake --install "$build" --prefix "$prefijo" >"$tmp/install.log" || { cat "$tmp/install.log"; muere "cmake --install"; }
for f in "${instalados[@]}"; do
  [ -f "$prefijo/$f" ] || mal "not installed: $f"
done
[ -x "$prefijo/games/vorn" ] && [ -x "$prefijo/lib/games/vorn/vorn" ] || mal "launcher or program not executable"
programas=("$prefijo/lib/games/vorn/vorn")
[ "$servidor" = 1 ] && programas+=("$prefijo/games/vorn-tablero")
for programa in "${programas[@]}"; do
  if grep -q '^VORN_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
    comprobarEndurecido "$programa" sanitized
  else
    comprobarEndurecido "$programa"
  fi
done
if [ "$servidor" = 1 ]; then
  "$prefijo/games/vorn-tablero" --version | grep -qx "vorn-tablero [0-9.]*" || mal "the installed server's --version"
fi
for lado in 32 48 64 128; do
  tam="$(file -b "$prefijo/share/icons/hicolor/${lado}x${lado}/apps/vorn.png")"
  [[ "$tam" == *"$lado x $lado"* ]] || mal "icon ${lado}x${lado} is $tam"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefijo/share/applications/example.vorn.Vorn.desktop" || mal "desktop entry invalid"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefijo/share/metainfo/example.vorn.Vorn.metainfo.xml" >"$tmp/as.log" 2>&1 ||
    { cat "$tmp/as.log"; mal "metainfo invalid"; }
fi
[ "$falla" = 0 ] || exit 1

clase_entrada="$(sed -n 's/^StartupWMClass=//p' "$prefijo/share/applications/example.vorn.Vorn.desktop")"
[ -n "$clase_entrada" ] || mal "the desktop entry has no StartupWMClass"

# The launcher passes its arguments on: the program's own answers come back through it.
version="$(env -u XDG_DATA_HOME HOME="$tmp/casa-opciones" "$prefijo/games/vorn" --version)" ||
  mal "vorn --version through the launcher failed"
[[ "$version" == "vorn "[0-9]* ]] || mal "vorn --version through the launcher printed '$version'"
estado=0
env -u XDG_DATA_HOME HOME="$tmp/casa-opciones" "$prefijo/games/vorn" --no-such-option 2>/dev/null || estado=$?
[ "$estado" = 64 ] || mal "an unknown option through the launcher ended with $estado, not 64"

# The launcher asks for the largest window unless the player's settings file sets a scale: a copy of
# the prefix whose program only prints what it was given, and a settings file for each case.
sustituto="$tmp/sustituto"
cp -a "$prefijo" "$sustituto"
printf '#!/bin/sh\nprintf "%%s\\n" "$*"\n' >"$sustituto/lib/games/vorn/vorn"
bom=$'\xEF\xBB\xBF'
while IFS='|' read -r contenido quiero; do
  casa="$tmp/casa-ajustes"
  rm -rf "$casa"
  mkdir -p "$casa/.config/vorn"
  [ "$contenido" = "-" ] || printf '%b' "${contenido//BOM/$bom}" >"$casa/.config/vorn/ajustes.txt"
  dio="$(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$casa" "$sustituto/games/vorn" -n)"
  [ "$dio" = "$quiero" ] || mal "settings file '$contenido': the launcher gave '$dio', not '$quiero'"
done <<'CASOS'
-|--scale=auto -n
sonido=no\n|--scale=auto -n
#escala=2\n|--scale=auto -n
escala=3\n|-n
  escala = 1\r\n|-n
BOMescala=3\r\n|-n
BOM# mis ajustes\r\nescala=2\r\n|-n
CASOS
[ "$falla" = 0 ] || exit 1

# --- A private X server on a display nobody uses ------------------------------------------------------
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log"; muere "Xvfb did not start"; }
  sleep 0.1
done
[ -s "$tmp/display" ] || muere "Xvfb gave no display"
export DISPLAY=":$(head -n1 "$tmp/display")"

# Runs the installed launcher with the given environment, waits for the high-score screen and
# ends it with Escape, again every two seconds (for as long as it runs) in case one went in while
# the keys were drained.
# Leaves the launcher's exit status in $estado and its output in $tmp/salida.
jugar() {
  env -u XDG_DATA_HOME SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 "$@" "$prefijo/games/vorn" \
    >"$tmp/salida" 2>&1 &
  juego_pid=$!
  # This run's own window, asked for by its process (one a run that just ended left behind may not
  # be gone yet), for as long as the program runs: on a loaded machine it can take many seconds.
  local ventana="" limite=$((SECONDS + 150))
  while [ -z "$ventana" ] && kill -0 "$juego_pid" 2>/dev/null && [ "$SECONDS" -lt "$limite" ]; do
    ventana="$(xdotool search --all --pid "$juego_pid" --name '^SDL2$' 2>/dev/null | head -n1)" || true
    [ -n "$ventana" ] || sleep 0.1
  done
  [ -n "$ventana" ] || { cat "$tmp/salida"; muere "no game window"; }
  # The desktop links the window to its menu entry by its class, and shows the ship it carries.
  clase="$(xprop -id "$ventana" WM_CLASS)"
  [ "$clase" = "WM_CLASS(STRING) = \"$clase_entrada\", \"$clase_entrada\"" ] ||
    mal "window class is '$clase', the desktop entry's StartupWMClass '$clase_entrada'"
  # The icon is set just after the window appears: on a loaded machine the first look can come between.
  local icono=0 hasta=$((SECONDS + 10))
  while [ "$icono" = 0 ] && [ "$SECONDS" -lt "$hasta" ]; do
    xprop -id "$ventana" _NET_WM_ICON 2>/dev/null | grep -q 'Icon (48 x 48)' && icono=1 || sleep 0.1
  done
  [ "$icono" = 1 ] || mal "the window carries no 48 x 48 icon"
  sleep 4 # the table, then two hint lines 1.2 s and 1.8 s apart, then the key wait
  limite=$((SECONDS + 150))
  while kill -0 "$juego_pid" 2>/dev/null && [ "$SECONDS" -lt "$limite" ]; do
    xdotool windowfocus "$ventana" key Escape 2>/dev/null || true
    sleep 2
  done
  kill -0 "$juego_pid" 2>/dev/null && { kill "$juego_pid"; mal "Escape did not end the game"; }
  estado=0
  wait "$juego_pid" || estado=$?
  juego_pid=""
}

# Checks that the player's directory links every data file to the installed one.
comprobarEnlaces() {
  local jugador="$1"
  for d in "${datos[@]}"; do
    [ -L "$jugador/$d" ] || { mal "$jugador/$d is no link"; continue; }
    [ "$(readlink -f "$jugador/$d")" = "$(readlink -f "$prefijo/share/games/vorn/$d")" ] ||
      mal "$jugador/$d points to $(readlink "$jugador/$d")"
  done
}

# First run, a new player: the directory is made, no record is set, so no table is written.
casa="$tmp/casa"
mkdir -p "$casa"
jugar HOME="$casa"
[ "$estado" = 0 ] || { cat "$tmp/salida"; mal "first run ended with status $estado"; }
grep -q 'Fin_VORN' "$tmp/salida" || mal "first run printed no exit line"
jugador="$casa/.local/share/vorn"
comprobarEnlaces "$jugador"
[ ! -e "$jugador/maxi.pun" ] || mal "maxi.pun written although no record was set"
for resto in "$jugador"/maxi.pun.tmp* "$jugador"/maxi.pun.lock; do
  [ ! -e "$resto" ] || mal "$(basename "$resto") left behind"
done

# Second run, as after an upgrade: XDG_DATA_HOME chosen, a table of five records already there,
# a link left pointing at an old install. The table must survive untouched, the link be renewed.
xdg="$tmp/xdg"
jugador="$xdg/vorn"
mkdir -p "$jugador"
/usr/bin/python3 - "$jugador/maxi.pun" <<'EOF'
import struct, sys
puntos = [50, 40, 30, 20, 10]
nombres = ["ANA", "LUIS", "MARTA", "PEDRO", "SOFIA", ""]
celdas = bytes(ord(nombres[r][k]) if k < len(nombres[r]) else 0 for k in range(8) for r in range(6))
open(sys.argv[1], "wb").write(struct.pack("<5i", *puntos) + celdas)
EOF
cp "$jugador/maxi.pun" "$tmp/maxi.antes"
nodo_antes="$(stat -c %i "$jugador/maxi.pun")"
ln -s /nonexistent/old/vorn.png "$jugador/vorn.png"
jugar HOME="$casa" XDG_DATA_HOME="$xdg"
[ "$estado" = 0 ] || { cat "$tmp/salida"; mal "second run ended with status $estado"; }
comprobarEnlaces "$jugador"
cmp -s "$tmp/maxi.antes" "$jugador/maxi.pun" || mal "an existing maxi.pun was changed"
[ "$(stat -c %i "$jugador/maxi.pun")" = "$nodo_antes" ] || mal "an existing maxi.pun was replaced"
[ ! -e "$casa/.local/share/vorn/maxi.pun" ] || mal "XDG_DATA_HOME was not used"

kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

# The program's own failure reaches the caller: without its background it ends with status 2.
rm "$prefijo/share/games/vorn/vorn0.jpg"
estado=0
env -u XDG_DATA_HOME HOME="$casa" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout 20 "$prefijo/games/vorn" >"$tmp/salida" 2>&1 || estado=$?
[ "$estado" = 2 ] || { cat "$tmp/salida"; mal "without its background the launcher ended with $estado, not 2"; }
[ "$falla" = 0 ] || exit 1

# --- The Debian package -------------------------------------------------------------------------------
# Built as released, twice in two directories: the two files must be the same bytes.
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="$(bash "$raiz/tools/package_deb.sh" "$tmp/paquete")" || muere "package_deb.sh"
otro="$(bash "$raiz/tools/package_deb.sh" "$tmp/paquete-otra-vez")" || muere "package_deb.sh, second build"
sha256sum "$deb" "$otro"
cmp -s "$deb" "$otro" || mal "two builds of one commit gave different packages"
echo "package: $(basename "$deb")"
dpkg-deb -x "$deb" "$tmp/desempaquetado"
comprobarEndurecido "$tmp/desempaquetado/usr/lib/games/vorn/vorn"
[ "$servidor" = 1 ] && comprobarEndurecido "$tmp/desempaquetado/usr/games/vorn-tablero"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$tmp/contenido"
for f in "${instalados[@]}"; do
  grep -qx "usr/$f" "$tmp/contenido" || mal "not in the package: /usr/$f"
done
[ "$(dpkg-deb -f "$deb" Package)" = vorn ] || mal "package name"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || mal "section"
dependencias="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $dependencias"
for lib in libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libsdl2-ttf-2.0-0 libc6; do
  [[ "$dependencias" == *"$lib "* || "$dependencias" == *"$lib" ]] || mal "Depends lacks $lib"
done
# Anything lintian says, down to its pedantic hints, fails, except what packaging/lintian-overrides
# explains.
if command -v lintian >/dev/null; then
  estado=0
  lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >"$tmp/lintian.log" 2>&1 ||
    estado=$?
  grep -v 'running with root privileges' "$tmp/lintian.log" || true
  [ "$estado" = 0 ] || mal "lintian found something (status $estado)"
else
  echo "lintian not installed: package not linted"
fi

[ "$falla" = 0 ] || exit 1
echo "install_and_package: all checks passed"
