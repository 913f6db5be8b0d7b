#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""escala_ref.py - where the game's 640 x 480 picture goes on a larger surface, worked out apart from
the game's own code, and a screenshot checked against it.

As a program: escala_ref.py PICTURE SHOT WxH [DX DY] checks SHOT, a screenshot of a WxH surface (or
of its part starting at DX, DY), against PICTURE scaled onto that surface. It prints the factor, the
place and what differs, and ends with status 1 when any pixel does.
"""
import sys

import numpy as np
from PIL import Image


def layout(w, h):
    """Where the 640 x 480 picture goes on a w x h surface: (factor, x, y, smooth)."""
    k = min(w // 640, h // 480)
    fit_h = min(h, w * 480 // 640)
    return k, (w - 640 * k) // 2, (h - 480 * k) // 2, k < 1 or 480 * k * 100 < fit_h * 85


def reference(picture, w, h):
    k, x, y, smooth = layout(w, h)
    assert not smooth, "these sizes are all whole-factor ones"
    out = np.zeros((h, w, 3), np.uint8)
    out[y:y + 480 * k, x:x + 640 * k] = picture.repeat(k, 0).repeat(k, 1)
    return out


def differences(shot, picture, w, h, dx=0, dy=0):
    """shot: the part of a w x h surface starting at (dx, dy). Returns (factor, x, y, pixels unlike the
    reference, pixels outside the picture that are not black)."""
    k, x, y, _ = layout(w, h)
    sh, sw = shot.shape[:2]
    ref = reference(picture, w, h)[dy:dy + sh, dx:dx + sw]
    bad = int(np.any(shot != ref, axis=2).sum())
    outside = np.zeros((h, w, 3), np.uint8)
    outside[dy:dy + sh, dx:dx + sw] = shot
    outside[y:y + 480 * k, x:x + 640 * k] = 0
    return k, x, y, bad, int(np.any(outside != 0, axis=2).sum())


def rgb(path):
    return np.asarray(Image.open(path).convert("RGB"))


def main():
    picture, shot, size = sys.argv[1:4]
    dx, dy = (int(v) for v in sys.argv[4:6]) if len(sys.argv) > 5 else (0, 0)
    w, h = (int(v) for v in size.split("x"))
    k, x, y, bad, outside = differences(rgb(shot), rgb(picture), w, h, dx, dy)
    print("%dx%d: the picture %d times at (%d, %d); %d pixels unlike it, %d not black outside it"
          % (w, h, k, x, y, bad, outside))
    sys.exit(1 if bad or outside else 0)


if __name__ == "__main__":
    main()
