#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_game.py - runs the real vorn program under its own X server: window, first screen, a game's status line, F1, Escape, missing data files.

Usage: e2e_game.py VORN_BINARY DATA_DIR [SHOTS_DIR]
Needs Xvfb, xdotool, xwininfo, ImageMagick's import and Python's PIL. Screenshots are kept in SHOTS_DIR
(default: e2e_shots in the current directory) for a person to look at.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image

from e2e_menu import GREEN, KEY_LINE, copy_data, find_window, game_env, start_xvfb, stop
from e2e_menu import DATA  # noqa: F401 (the data files' names, for the scripts that import them from here)

STATUS = "PUNTOS=0    VIDAS=%d    NIVEL=0"  # no shot is fired: the score stays 0, lives may go
KEY = (0, 255, 255)
EXIT_RE = re.compile(r"Fin_VORN SDL2_2023_ [^\n]*\n\n\Z")

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def table_below_zero():
    """A high-score file whose five scores are all below zero: a game's 0 is a record at once."""
    return b"".join((-1 & 0xFFFFFFFF).to_bytes(4, "little") for _ in range(5)) + bytes(48)


class Xserver:
    """An Xvfb on a display it picks itself; only this process is ended afterwards."""

    def __init__(self):
        self.proc, self.display = start_xvfb("1024x768x24")

    def stop(self):
        stop(self.proc)


class Game:
    """One run of the program in a fresh working directory holding the data files but `missing`."""

    def __init__(self, binary, data, x, missing=(), args=()):
        self.dir = copy_data(data, tempfile.mkdtemp(prefix="vorn-e2e-"), missing)
        self.env = game_env(x.display)
        self.out = open(os.path.join(self.dir, "stdout.txt"), "w+b")
        self.err = open(os.path.join(self.dir, "stderr.txt"), "w+b")
        self.proc = subprocess.Popen([binary] + list(args), cwd=self.dir, env=self.env, stdout=self.out, stderr=self.err)
        self.window = None

    def tool(self, *args, timeout=10):
        return subprocess.run(list(args), env=self.env, capture_output=True, timeout=timeout,
                              check=False).stdout.decode()

    def find_window(self):
        self.window = find_window(self.env, self.proc)
        if self.window is None:
            self.err.seek(0)
            print("no window; the program %s, printed %r and on standard error %r" % (
                "ended with status %s" % self.proc.poll() if self.proc.poll() is not None else "still runs",
                self.output(), self.err.read()[-3000:].decode(errors="replace")), flush=True)
            return False
        # Keys go to the window under the pointer: there is no window manager.
        self.tool("xdotool", "mousemove", "--window", self.window, "100", "100")
        return True

    def shot_when(self, path, ready, again=None, seconds=90):
        """Screenshots until `ready` holds for one, which it returns (or the last, after `seconds`).

        On a loaded machine the program gets to each screen when it can, not at set times. `again`
        is called with the latest screenshot every few seconds while waiting."""
        end = time.monotonic() + seconds
        next_again = time.monotonic() + 3
        while True:
            img = self.shot(path)
            if ready(img) or time.monotonic() > end or self.proc.poll() is not None:
                return img
            if again is not None and time.monotonic() > next_again:
                again(img)
                next_again = time.monotonic() + 3
            time.sleep(0.2)

    def escape_when_waiting(self, seconds=90):
        """Escape, again every two seconds while the program runs: one let go while it was still
        drawing its screen is swallowed. Its exit status, or None if it never ended."""
        end = time.monotonic() + seconds
        while self.proc.poll() is None and time.monotonic() < end:
            self.key("Escape")
            if self.wait(2) is not None:
                break
        return self.proc.poll()

    def geometry(self):
        info = self.tool("xwininfo", "-id", self.window)
        w = re.search(r"Width: (\d+)", info)
        h = re.search(r"Height: (\d+)", info)
        return (int(w.group(1)), int(h.group(1))) if w and h else None

    def key(self, name):
        self.tool("xdotool", "key", name)

    def shot(self, path):
        subprocess.run(["import", "-window", self.window, path], env=self.env, check=True, timeout=20)
        return Image.open(path).convert("RGB")

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def output(self):
        self.out.flush()
        self.out.seek(0)
        return self.out.read().decode("latin-1")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def status_line_mismatches(shot, data, text=STATUS % 3):
    """Compares the status line with the sheet's glyph cells composed over the background picture.

    Pixels a glyph covers must be the glyph's exactly; where the cell holds the colour key the
    background shows, give or take the JPEG decoder, unless an enemy happens to fly there."""
    sheet = Image.open(os.path.join(data, "vorn.png")).convert("RGB")
    back = Image.open(os.path.join(data, "vorn0.jpg")).convert("RGB")
    glyph_bad = glyph_all = keyed_bad = keyed_all = 0
    for i, ch in enumerate(text):
        c = ord(ch)
        for dy in range(16):
            for dx in range(16):
                x, y = 50 + 16 * i + dx, 460 + dy
                want = sheet.getpixel((16 * (c % 16) + dx, 16 * (c // 16) + dy))
                got = shot.getpixel((x, y))
                if want == KEY:
                    keyed_all += 1
                    b = back.getpixel((x, y))
                    keyed_bad += max(abs(p - q) for p, q in zip(got, b)) > 16
                else:
                    glyph_all += 1
                    glyph_bad += got != want
    return glyph_bad, glyph_all, keyed_bad, keyed_all


def key_line_shown(shot):
    x1, y1, x2, y2 = KEY_LINE
    return any(shot.getpixel((i, j)) == GREEN for j in range(y1, y2) for i in range(x1, x2))


def status_line_shown(shot, data):
    """The status line on the window, glyph for glyph, or None. An enemy may get the ship before a
    screenshot is taken, the more so on a loaded machine: any number of lives left will do."""
    for lives in (3, 2, 1):
        glyph_bad, glyph_all, _, _ = status_line_mismatches(shot, data, STATUS % lives)
        if glyph_all > 0 and glyph_bad == 0:
            return STATUS % lives
    return None


def play(binary, data, x, shots):
    g = Game(binary, data, x)
    try:
        if not check(g.find_window(), "the program opens a window titled SDL2"):
            return
        check(g.geometry() == (640, 480), "the window is 640 x 480 (%s)" % (g.geometry(),))
        # The high-score screen: its last line 3 s after it starts (later on a loaded machine), then
        # it waits for a key.
        first = g.shot_when(os.path.join(shots, "first_screen.png"), key_line_shown)
        time.sleep(0.7)
        again = g.shot(os.path.join(shots, "first_screen_later.png"))
        check(first.tobytes() == again.tobytes() and g.proc.poll() is None,
              "the first screen stays as it is, waiting for a key")
        title = first.crop((180, 80, 400, 100)).getcolors(100000) or []
        check(any(c[0] > 200 and c[1] < 60 and c[2] < 60 for _, c in title),
              "the first screen shows the red title of the high-score table")
        check(first.getpixel((5, 5)) == (0, 0, 0) and first.getpixel((630, 300)) == (0, 0, 0),
              "the first screen is black around its texts")

        g.key("Return")

        def again(img):
            # A key let go while the program was still drawing the first screen is swallowed: while
            # that screen is up, Return goes again.
            if key_line_shown(img):
                g.key("Return")

        # The countdown lasts 5 s; right after it the first ticks of play are on the window.
        time.sleep(5.35)
        game = g.shot_when(os.path.join(shots, "after_countdown.png"), lambda img: status_line_shown(img, data),
                           again)
        line = status_line_shown(game, data) or STATUS % 3
        glyph_bad, glyph_all, keyed_bad, keyed_all = status_line_mismatches(game, data, line)
        check(glyph_all > 0 and glyph_bad == 0,
              "status line '%s' at (50, 460) shows the sheet's glyph pixels (%d of %d differ)"
              % (line, glyph_bad, glyph_all))
        check(keyed_bad <= keyed_all // 20,
              "between the glyph strokes the background shows (%d of %d differ)" % (keyed_bad, keyed_all))
        countdown = game.crop((290, 240, 370, 256)).tobytes() == Image.open(
            os.path.join(data, "vorn0.jpg")).convert("RGB").crop((290, 240, 370, 256)).tobytes()
        print("note: countdown area now shows the plain background: %s" % countdown)

        g.key("F1")
        time.sleep(0.35)
        g.key("F1")
        time.sleep(0.35)
        check(g.geometry() == (640, 480), "after F1 twice the window is 640 x 480 again")
        back_again = g.shot_when(os.path.join(shots, "after_f1_twice.png"), lambda img: status_line_shown(img, data))
        check(status_line_shown(back_again, data) is not None, "after F1 twice the scene is painted again")

        g.key("Escape")
        # Normally at once; if an enemy got the ship first, after its animation and countdown.
        status = g.wait(90)
        check(status == 0, "Escape ends the program with status 0 (%s)" % status)
        out = g.output()
        check(EXIT_RE.search(out) is not None, "standard output ends with the exit line: %r" % out[-60:])
    finally:
        g.stop()


def missing(binary, data, x, files, status, message, shots):
    g = Game(binary, data, x, missing=files)
    try:
        if status != 0:
            got = g.wait(90)
            out = g.output()
            check(got == status and message in out and "OK MIX" not in out,
                  "without %s: status %s, printed %r" % (" ".join(files), got, out))
            return
        # The program runs: its first screen comes up, and Escape released there ends it.
        ok = g.find_window()
        if ok:
            g.shot_when(os.path.join(shots, "no_sheet_first_screen.png"), key_line_shown)
        got = g.escape_when_waiting()
        out = g.output()
        check(ok and got == 0 and message in out and EXIT_RE.search(out) is not None,
              "without %s: runs, Escape ends it with status %s, printed %r" % (" ".join(files), got, out))
    finally:
        g.stop()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, data = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shots = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else "e2e_shots")
    os.makedirs(shots, exist_ok=True)
    x = Xserver()
    # Whatever happens, the X server started here goes away with this script.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        play(binary, data, x, shots)
        missing(binary, data, x, ["vorn0.jpg"], 2, "Error al cargar vorn0.jpg\n", shots)
        missing(binary, data, x, ["tirel.ttf"], 2, "Error cargando Font\n", shots)
        missing(binary, data, x, ["vorn.png"], 0, "Error al cargar vorn.png\n", shots)
    finally:
        x.stop()
    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
