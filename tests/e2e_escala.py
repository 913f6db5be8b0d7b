#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_escala.py - the real program scaled, under Xvfb with a window manager, at 1280 x 1024 and 3840 x 2160.

Full screen from the start (the high-score screen), in play (paused, so the picture holds still), F1
back to the plain window and again to full screen; --scale 2 and a resize of that window; --scale
auto. Each screenshot is compared pixel for pixel with the game's own 640 x 480 picture, kept by the
preloaded capture library at every present, scaled by the reference scaler of escala_ref.py: the
largest whole factor, centred, black everywhere else.

Usage: e2e_escala.py VORN_BINARY DATA_DIR CAPTURE_LIBRARY OUTPUT_DIR [WxH ...]
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

from e2e_game import check, failures
from escala_ref import differences
from e2e_menu import GREEN, KEY_LINE, copy_data, find_window, game_env, start_xvfb, stop, wait_or_kill


class Display:
    """An Xvfb of the given size with openbox on it; only these processes are ended afterwards."""

    def __init__(self, size):
        self.xvfb, self.name = start_xvfb(size + "x24")
        self.env = dict(os.environ, DISPLAY=self.name)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            p = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True)
            if b"window id" in p.stdout:
                break
            time.sleep(0.1)
        time.sleep(0.5)

    def shot(self, window="root"):
        png = subprocess.run(["import", "-window", window, "png:-"], env=self.env, capture_output=True,
                             timeout=60, check=True).stdout
        return np.asarray(Image.open(io.BytesIO(png)).convert("RGB"))

    def stop(self):
        stop(self.wm)
        stop(self.xvfb)


class Game:
    def __init__(self, d, binary, data, capture, args):
        self.d = d
        self.dir = copy_data(data, tempfile.mkdtemp(prefix="vorn-escala-"))
        self.capture = os.path.join(self.dir, "cuadro.bmp")
        # The library goes into the game only: the tools need none of it (and a sanitized build's
        # would not even load into them).
        self.env = d.env
        own = game_env(d.name, LD_PRELOAD=capture, VORN_CAPTURA=self.capture, XDG_CONFIG_HOME=self.dir)
        self.proc = subprocess.Popen([binary] + args, cwd=self.dir, env=own, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        # A slow build (the sanitized one) may take a while to show it.
        self.window = find_window(self.env, self.proc)
        if self.window is None:
            raise RuntimeError("no window titled SDL2 (status %s)" % self.proc.poll())

    def key(self, *keys):
        subprocess.run(["xdotool", "windowfocus", self.window, "key"] + list(keys), env=self.env, timeout=10)

    def placement(self):
        out = subprocess.run(["xwininfo", "-id", self.window], env=self.env, capture_output=True, text=True).stdout
        get = lambda k: int(out.split(k)[1].split()[0])
        return get("Absolute upper-left X:"), get("Absolute upper-left Y:"), get("Width:"), get("Height:")

    def geometry(self):
        return self.placement()[2:]

    def shot(self):
        """The window's part of the screen, its size, and where that part starts in the window."""
        x, y, w, h = self.placement()
        root = self.d.shot()
        x0, y0 = max(x, 0), max(y, 0)
        return root[y0:y + h, x0:x + w], (w, h), (x0 - x, y0 - y)

    def picture(self):
        return np.asarray(Image.open(self.capture).convert("RGB"))

    def presented(self):
        """Which present the kept picture is from: each one replaces the file."""
        try:
            st = os.stat(self.capture)
        except FileNotFoundError:
            return None
        return st.st_ino, st.st_mtime_ns

    def waiting_for_key(self):
        """The game's own picture holds the key line: the high-score screen is whole and waits."""
        x1, y1, x2, y2 = KEY_LINE
        return self.presented() is not None and bool((self.picture()[y1:y2, x1:x2] == GREEN).all(axis=2).any())

    def playing(self):
        """Presents coming faster than the countdown's one a second: three within 400 ms."""
        seen, end = {self.presented()}, time.monotonic() + 0.4
        while time.monotonic() < end and len(seen) < 4:
            seen.add(self.presented())
            time.sleep(0.01)
        return len(seen) >= 4

    def held(self):
        """No present for 300 ms: paused (in play a picture comes every 50 ms)."""
        first, end = self.presented(), time.monotonic() + 0.3
        while time.monotonic() < end:
            if self.presented() != first:
                return False
            time.sleep(0.01)
        return True

    def start_and_pause(self):
        """Return at the high-score screen, P once the countdown is over: the picture holds still."""
        until(self.waiting_for_key, 60)
        self.key("Return")
        # A key let go while the screen was still being drawn is swallowed: then Return again.
        until(lambda: self.playing() or (self.waiting_for_key() and self.key("Return")), 60)
        self.key("p")
        until(self.held, 30)

    def end(self):
        self.key("Escape")
        try:
            return wait_or_kill(self.proc, 20)
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)


def until(ready, seconds):
    """ready() again and again until it holds or `seconds` have passed; whether it held. No set
    times: a loaded machine makes the test slower, not failing."""
    end = time.monotonic() + seconds
    while not ready():
        if time.monotonic() > end:
            return False
        time.sleep(0.1)
    return True


def compare(what, take, g, keep, seconds=30):
    """take(): the whole screen, or (the window's visible part, the window's size, that part's start).
    Compared with the game's picture until they agree, for a while: the screen follows the game's
    presents a moment later."""
    end = time.monotonic() + seconds
    while True:
        shot = take()
        if isinstance(shot, tuple):
            shot, (w, h), (dx, dy) = shot
        else:
            (h, w), dx, dy = shot.shape[:2], 0, 0
        k, x, y, bad, outside = differences(shot, g.picture(), w, h, dx, dy)
        if (bad == 0 and not outside) or time.monotonic() > end:
            break
        time.sleep(0.2)
    Image.fromarray(shot).save(keep)
    check(bad == 0 and not outside,
          "%s: %dx%d shows the picture %d times at (%d, %d), black around (%d pixels differ)"
          % (what, w, h, k, x, y, bad))


def run(binary, data, capture, shots, size):
    d = Display(size)
    tag = size
    try:
        # Full screen from the start: the high-score screen, then a game paused in play.
        g = Game(d, binary, data, capture, ["-f"])
        until(g.waiting_for_key, 60)
        compare("-f, high-score screen", d.shot, g, os.path.join(shots, tag + "-f-scores.png"))
        g.start_and_pause()
        compare("-f, in play (paused)", d.shot, g, os.path.join(shots, tag + "-f-play.png"))
        g.key("F1")
        until(lambda: g.geometry() == (640, 480), 20)
        check(g.geometry() == (640, 480), "F1 goes back to the 640 x 480 window (%dx%d)" % g.geometry())
        unscaled = lambda shot: shot.shape[:2] == (480, 640) and (shot == g.picture()).all()
        until(lambda: unscaled(g.shot()[0]), 20)
        check(unscaled(g.shot()[0]), "the window shows the game's own picture unscaled")
        g.key("F1")
        until(lambda: g.geometry() != (640, 480), 20)
        compare("F1 again, in play (paused)", d.shot, g, os.path.join(shots, tag + "-f1-play.png"))
        check(g.end() == 0, "Escape ends the game with status 0")

        # A window twice the size, then resized by the player.
        g = Game(d, binary, data, capture, ["--scale", "2"])
        until(lambda: g.geometry() == (1280, 960) and g.waiting_for_key(), 60)
        check(g.geometry() == (1280, 960), "--scale 2 opens a 1280 x 960 window (%dx%d)" % g.geometry())
        compare("--scale 2", g.shot, g, os.path.join(shots, tag + "-scale2.png"))
        subprocess.run(["xdotool", "windowsize", g.window, "1300", "1000"], env=g.env, timeout=10)
        until(lambda: g.geometry() == (1300, 1000), 20)
        check(g.geometry() == (1300, 1000), "the window resized to 1300 x 1000 (%dx%d)" % g.geometry())
        compare("--scale 2 resized", g.shot, g, os.path.join(shots, tag + "-resized.png"))
        check(g.end() == 0, "Escape ends the game with status 0")

        # The largest whole scale that fits the desktop with the window's frame.
        g = Game(d, binary, data, capture, ["--scale", "auto"])
        w, h = (int(v) for v in size.split("x"))
        n = min(w // 640, (h - 40) // 480)
        until(lambda: g.geometry() == (640 * n, 480 * n) and g.waiting_for_key(), 60)
        check(g.geometry() == (640 * n, 480 * n), "--scale auto opens a %dx%d window (%dx%d)"
              % ((640 * n, 480 * n) + g.geometry()))
        compare("--scale auto", g.shot, g, os.path.join(shots, tag + "-auto.png"))
        check(g.end() == 0, "Escape ends the game with status 0")
    finally:
        d.stop()


def main(run=run, default_sizes=("1280x1024", "3840x2160")):
    """Each screen size of the command line, or the defaults, through `run` in turn."""
    binary, data, capture, shots = sys.argv[1:5]
    sizes = sys.argv[5:] or list(default_sizes)
    os.makedirs(shots, exist_ok=True)
    for size in sizes:
        print("--- %s" % size, flush=True)
        run(binary, data, capture, shots, size)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
