#!/usr/bin/env bash
# Plays the built game under a private Xvfb and saves screenshots of play, the name entry and the high-score table in docs/.
# SPDX-License-Identifier: MIT
#
# Usage: tools/screenshots.sh [BUILD_DIR]   (default: build/; the program must be built)
# Needs xvfb, xdotool, imagemagick (import) and /usr/bin/python3 with PIL and numpy. Takes about
# a minute: one real game, shot at, then lost on purpose so that the name entry comes up.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
programa="$(cd "${1:-$raiz/build}" && pwd)/vorn"
[ -x "$programa" ] || { echo "no program at $programa: build first" >&2; exit 1; }
docs="$raiz/docs"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vorn-fotos.XXXXXX")"
xvfb_pid=""
juego_pid=""

limpiar() {
  # Only what this script started, by its own PIDs.
  [ -n "$juego_pid" ] && kill "$juego_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap limpiar EXIT

# A working directory like a player's: links to the data files, and a table of four records whose
# fifth place holds -1, so that whatever this game scores asks for a name at its end.
trabajo="$tmp/jugador"
mkdir -p "$trabajo" "$tmp/rafaga"
for f in vorn0.jpg vorn.png tirel.ttf acomer4.wav adisparo.wav amuerte.wav avolver.wav aover.wav abeep.wav; do
  ln -s "$raiz/data/$f" "$trabajo/$f"
done
/usr/bin/python3 - "$trabajo/maxi.pun" <<'EOF'
import struct, sys
puntos = [31, 24, 17, 9, -1]
nombres = ["ANA", "LUIS", "MARTA", "PEDRO", "", ""]
# byte k * 6 + r of the names is character k of place r
celdas = bytes(ord(nombres[r][k]) if k < len(nombres[r]) else 0 for k in range(8) for r in range(6))
open(sys.argv[1], "wb").write(struct.pack("<5i", *puntos) + celdas)
EOF

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
[ -s "$tmp/display" ] || { cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"

(cd "$trabajo" && exec env SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 "$programa") >"$tmp/salida" 2>&1 &
juego_pid=$!
ventana="$(timeout 15 xdotool search --sync --name '^SDL2$' | head -n1)"
foto() { import -window "$ventana" "$1"; }
tecla() { xdotool windowfocus "$ventana" key "$@"; }

# Selects the burst picture with the most explosion pixels, then the most shot pixels, judged by
# the colours of those sprites in the sheet. Also answers whether the name box is up.
export VORN_DATOS="$raiz/data"
cat >"$tmp/elegir.py" <<'EOF'
import glob, os, sys
import numpy as np
from PIL import Image

DATOS = os.environ["VORN_DATOS"]

def colores(im, x, y, w, h):
    a = np.asarray(im.crop((x, y, x + w, y + h))).reshape(-1, 3)
    return {tuple(c) for c in a if tuple(c) != (0, 255, 255)}

def elegir(carpeta):
    hoja = Image.open(os.path.join(DATOS, "vorn.png")).convert("RGB")
    fondo = {tuple(c) for c in np.asarray(Image.open(os.path.join(DATOS, "vorn0.jpg")).convert("RGB")).reshape(-1, 3)}
    sprites = colores(hoja, 24, 324, 72, 24) | colores(hoja, 0, 348, 96, 24)
    explosion = colores(hoja, 24, 300, 48, 24) - sprites - fondo - colores(hoja, 32, 372, 32, 4)
    # The shot shares its colours with the ship's flame and the explosions: counted right of the ship.
    disparo = colores(hoja, 32, 372, 32, 4) - colores(hoja, 24, 324, 72, 24)
    def cuenta(a, conjunto):
        claves = a[..., 0].astype(np.int64) << 16 | a[..., 1].astype(np.int64) << 8 | a[..., 2]
        return int(np.isin(claves, [r << 16 | g << 8 | b for r, g, b in conjunto]).sum())
    mejor = None
    for ruta in sorted(glob.glob(os.path.join(carpeta, "*.png"))):
        a = np.asarray(Image.open(ruta).convert("RGB"))[:460]  # above the status line
        nota = (cuenta(a, explosion), cuenta(a[:, 70:], disparo))
        if mejor is None or nota > mejor[0]:
            mejor = (nota, ruta)
    print(mejor[1])
    print("explosion pixels %d, shot pixels %d" % mejor[0], file=sys.stderr)

def caja(ruta):
    a = np.asarray(Image.open(ruta).convert("RGB"))
    dentro = all(tuple(a[y, x]) == (0, 100, 0) for x, y in ((261, 121), (359, 138), (310, 130)))
    sys.exit(0 if dentro else 1)

if sys.argv[1] == "elegir":
    elegir(sys.argv[2])
else:
    caja(sys.argv[2])
EOF

# 1. The high-score screen, then a game: Return once the key wait has begun.
sleep 4
tecla Return
sleep 5.6 # the countdown

# 2. Play: fire as fast as the keys go and take a burst of pictures.
for i in $(seq -w 1 90); do
  tecla d
  foto "$tmp/rafaga/$i.png"
  case "$i" in
    20) tecla Up ;;
    24) tecla s ;;
    40) tecla Down ;;
    46) tecla s ;;
  esac
done
elegida="$(/usr/bin/python3 "$tmp/elegir.py" elegir "$tmp/rafaga")"
mkdir -p "$docs"
convert "$elegida" "$docs/screenshot-play.png"

# 3. Lose the three lives: fly into the enemies until the name entry box shows.
caja=0
for _ in $(seq 120); do
  tecla Right
  sleep 1
  foto "$tmp/ahora.png"
  if /usr/bin/python3 "$tmp/elegir.py" caja "$tmp/ahora.png"; then
    caja=1
    break
  fi
done
[ "$caja" = 1 ] || { cat "$tmp/salida" >&2; echo "the name entry never came up" >&2; exit 1; }

# 4. The name, typed after the box's first second (keys in it are thrown away), then the table.
sleep 1.5
for letra in e l e n a; do
  tecla "$letra"
  sleep 0.25
done
sleep 0.4
foto "$tmp/nombre.png"
convert "$tmp/nombre.png" "$docs/screenshot-name.png"
tecla Return
sleep 3.6 # the table, and the hint lines 1.2 s and 1.8 s later
foto "$tmp/tabla.png"
convert "$tmp/tabla.png" "$docs/screenshot-scores.png"

# 5. Escape at the key wait ends the program.
tecla Escape
estado=0
wait "$juego_pid" || estado=$?
juego_pid=""
[ "$estado" = 0 ] || { cat "$tmp/salida" >&2; echo "the game ended with status $estado" >&2; exit 1; }
ls -l "$docs"/screenshot-*.png
