#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""make_icons.py - draws the desktop icons (32, 48, 64, 128 px) and the Windows program's icon file
from the ship sprite of data/vorn.png.

Run it again whenever the sprite sheet changes, and commit the pictures it writes to data/icons/.
"""
import math
import os
import sys

from PIL import Image

RAIZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOJA = os.path.join(RAIZ, "data", "vorn.png")
DESTINO = os.path.join(RAIZ, "data", "icons")
NAVE = (0, 348, 48, 24)        # the ship's first frame in the sheet: left, top, width, height
CLAVE = (0, 255, 255)          # the game's colour key, never drawn: transparent in the icon
TAMANOS = (32, 48, 64, 128)
# What Windows asks of an exe's icon: lists, title bars, the desktop, and the large views of
# Explorer and high-density screens, which otherwise blow up the 48 px picture.
TAMANOS_ICO = (16, 32, 48, 256)


def nave(hoja):
    """The ship with its key-coloured pixels made transparent."""
    x, y, w, h = NAVE
    sprite = hoja.convert("RGB").crop((x, y, x + w, y + h)).convert("RGBA")
    sprite.putdata([(r, g, b, 0) if (r, g, b) == CLAVE else (r, g, b, 255)
                    for r, g, b, _ in sprite.getdata()])
    return sprite


def icono(sprite, lado):
    """The ship across the whole width of a square, centred in height.

    Pixel art keeps its edges when first blown up by whole pixels; only the last step to the
    exact size smooths (Pillow resamples RGBA with premultiplied alpha, so no fringes)."""
    w, h = sprite.size
    veces = max(1, math.ceil(lado / w))
    grande = sprite.resize((w * veces, h * veces), Image.NEAREST)
    alto = round(lado * h / w)
    final = grande if grande.size == (lado, alto) else grande.resize((lado, alto), Image.LANCZOS)
    lienzo = Image.new("RGBA", (lado, lado), (0, 0, 0, 0))
    lienzo.paste(final, (0, (lado - alto) // 2))
    return lienzo


def main():
    hoja = Image.open(HOJA)
    if hoja.width < NAVE[0] + NAVE[2] or hoja.height < NAVE[1] + NAVE[3]:
        sys.exit("vorn.png is too small to hold the ship sprite")
    sprite = nave(hoja)
    os.makedirs(DESTINO, exist_ok=True)
    for lado in TAMANOS:
        ruta = os.path.join(DESTINO, "vorn-%d.png" % lado)
        icono(sprite, lado).save(ruta, optimize=True)
        print(ruta)
    # One picture per size, each drawn for its size, rather than one scaled by the ICO writer.
    ruta = os.path.join(DESTINO, "vorn.ico")
    cuadros = [icono(sprite, lado) for lado in TAMANOS_ICO]
    cuadros[-1].save(ruta, sizes=[(lado, lado) for lado in TAMANOS_ICO], append_images=cuadros[:-1])
    print(ruta)


if __name__ == "__main__":
    main()
