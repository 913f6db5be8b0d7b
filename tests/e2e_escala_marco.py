#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_escala_marco.py - --scale auto under a window manager whose frame decides the factor.

On desktops just short of a whole factor once the frame's title bar and bottom edge are counted
(1280 x 975 is 15 px short of 2 x 480 with openbox's 25 px), and on one where the framed window just
fits, the window takes the largest factor whose framed height fits the desktop, its frame's top and
bottom on the desktop, and it shows the game's own picture at that factor. Nothing is timed: each
check waits for what the window and the screen show.

Usage: e2e_escala_marco.py VORN_BINARY DATA_DIR CAPTURE_LIBRARY OUTPUT_DIR [WxH ...]
"""
import os
import shutil
import subprocess
import time

import e2e_escala
from e2e_escala import Display, Game
from e2e_game import check
from e2e_menu import stop
from escala_ref import differences

from PIL import Image


def frame(g):
    """The frame's (left, right, top, bottom) as the window manager states it; None until it has."""
    out = subprocess.run(["xprop", "-id", g.window, "_NET_FRAME_EXTENTS"], env=g.env, capture_output=True,
                         text=True).stdout
    if "=" not in out:
        return None
    return tuple(int(v) for v in out.split("=")[1].split(","))


def settled(g, seconds=60):
    """The frame, the window's place and size once they stay the same between two looks."""
    end = time.monotonic() + seconds
    last = None
    while time.monotonic() < end and g.proc.poll() is None:
        now = (frame(g), g.placement())
        if now[0] is not None and now == last:
            return now
        last = now
        time.sleep(0.2)
    return last


def shows_picture(g, seconds=60):
    """Whether the window shows the game's picture at its factor: looked at until it does."""
    end = time.monotonic() + seconds
    bad = None
    while time.monotonic() < end and g.proc.poll() is None:
        if os.path.exists(g.capture):
            try:
                shot, (w, h), (dx, dy) = g.shot()
                k, x, y, bad, outside = differences(shot, g.picture(), w, h, dx, dy)
                if bad == 0 and not outside:
                    return True, shot
            except (OSError, ValueError):
                pass  # the capture replaced while it was read
        time.sleep(0.2)
    return False, None


def end(g, seconds=60):
    """Escape once the key wait has shown its last line (green, at the bottom), again until the
    program ends: a key let go while the table appears is ignored. The status, None if it never ends."""
    end = time.monotonic() + seconds
    while time.monotonic() < end and g.proc.poll() is None:
        try:
            waiting = (g.picture()[410:426] == (0, 255, 0)).all(axis=2).any()
        except (OSError, ValueError):
            waiting = False
        if waiting:
            g.key("Escape")
            try:
                return g.proc.wait(2)
            except subprocess.TimeoutExpired:
                pass
        time.sleep(0.2)
    return g.proc.poll()


def run(binary, data, capture, shots, size):
    d = Display(size)
    try:
        dw, dh = (int(v) for v in size.split("x"))
        g = Game(d, binary, data, capture, ["--scale", "auto"])
        try:
            extents, (x, y, w, h) = settled(g)
            left, right, top, bottom = extents
            n = max(1, min(dw // 640, (dh - top - bottom) // 480))
            check((w, h) == (640 * n, 480 * n),
                  "%s, frame %d px above and %d below: a %dx%d window (%dx%d)"
                  % (size, top, bottom, 640 * n, 480 * n, w, h))
            check(y - top >= 0 and y + h + bottom <= dh,
                  "%s: the frame from y %d to %d, on the desktop" % (size, y - top, y + h + bottom))
            ok, shot = shows_picture(g)
            if shot is not None:
                Image.fromarray(shot).save(os.path.join(shots, size + "-auto-marco.png"))
            check(ok, "%s: the window shows the game's picture %d times" % (size, n))
        finally:
            check(end(g) == 0, "Escape at the key wait ends the game with status 0")
            stop(g.proc)
            shutil.rmtree(g.dir, ignore_errors=True)
    finally:
        d.stop()


def main():
    # Short of 2 by the frame, just enough for 2 with it, short of 3 by the frame.
    e2e_escala.main(run, ("1280x975", "1280x985", "1920x1460"))


if __name__ == "__main__":
    main()
