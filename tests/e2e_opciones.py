#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_opciones.py - the real program's options screen under Xvfb with openbox: opened with F2, the window rescaled and switched to full screen from it, the settings file rewritten and read again at the next start.

Usage: e2e_opciones.py VORN_BINARY DATA_DIR OUTPUT_DIR   (screenshots are left in OUTPUT_DIR)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

from e2e_escala import Display
from e2e_game import check, failures
from e2e_menu import GREEN, copy_data, find_window, game_env, wait_or_kill

RED = (255, 0, 0)
# Where each screen's red title starts, in the game's 640 x 480: the table's left of the options' own.
TABLE_TITLE = (180, 80, 250, 100)
OPTIONS_TITLE = (262, 80, 350, 100)
KEY_LINE = (170, 410, 420, 430)


class Run:
    def __init__(self, d, binary, data, home):
        self.d = d
        self.dir = copy_data(data, tempfile.mkdtemp(prefix="vorn-opciones-"))
        env = game_env(d.name, XDG_CONFIG_HOME=home)
        self.err = open(os.path.join(self.dir, "stderr.txt"), "w+b")
        self.proc = subprocess.Popen([binary], cwd=self.dir, env=env, stdout=subprocess.DEVNULL, stderr=self.err)
        self.window = find_window(d.env, self.proc)

    def key(self, *keys):
        subprocess.run(["xdotool", "windowfocus", self.window, "key"] + list(keys), env=self.d.env, timeout=10)

    def geometry(self):
        out = subprocess.run(["xwininfo", "-id", self.window], env=self.d.env, capture_output=True,
                             text=True).stdout
        get = lambda k: int(out.split(k)[1].split()[0])
        return get("Width:"), get("Height:")

    def shot(self, path):
        subprocess.run(["import", "-window", self.window, path], env=self.d.env, check=True, timeout=30)
        return Image.open(path).convert("RGB")

    def shows(self, path, box, colour, seconds=20, without=None, again=None):
        """Screenshots until the game's picture, wherever the window scales it, holds `colour` in `box`
        (and not in `without`); `again` is done before each one."""
        end = time.time() + seconds
        while True:
            if again is not None:
                again()
                time.sleep(0.5)
            img = self.shot(path)
            # The window's own size: a window grown past the screen's edge is shot only in part.
            w, h = self.geometry()
            k = min(w / 640, h / 480)
            x0, y0 = (w - 640 * k) / 2, (h - 480 * k) / 2
            ok = sum(1 for _ in self.lit(img, box, colour, k, x0, y0)) > 10
            if without is not None:
                ok = ok and not any(self.lit(img, without, colour, k, x0, y0))
            if ok or time.time() > end:
                return ok

    @staticmethod
    def lit(img, box, colour, k, x0, y0):
        """The pixels of `colour` (every second one each way) in `box` of the game's picture, which the
        window shows `k` times as large from (x0, y0)."""
        x1, x2 = (int(x0 + v * k) for v in (box[0], box[2]))
        y1, y2 = (int(y0 + v * k) for v in (box[1], box[3]))
        return ((x, y) for y in range(y1, min(y2, img.size[1]), 2) for x in range(x1, min(x2, img.size[0]), 2)
                if img.getpixel((x, y)) == colour)

    def wait_size(self, want, seconds=10):
        end = time.time() + seconds
        while self.geometry() != want and time.time() < end:
            time.sleep(0.1)
        return self.geometry()

    def quit_at_table(self, tries=10):
        """Escape at the table's key wait, again until the run ends: a key let go while the wait still
        drains what came before it is swallowed, as any key is, and a loaded machine makes that longer."""
        for _ in range(tries):
            self.key("Escape")
            try:
                self.proc.wait(2)
                break
            except subprocess.TimeoutExpired:
                pass
        return self.end()

    def end(self):
        try:
            return wait_or_kill(self.proc, 20)
        finally:
            self.err.seek(0)
            self.stderr = self.err.read().decode(errors="replace")
            self.err.close()
            shutil.rmtree(self.dir, ignore_errors=True)


def main():
    binary, data, shots = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(shots, exist_ok=True)
    home = tempfile.mkdtemp(prefix="vorn-opciones-conf-")
    ajustes = os.path.join(home, "vorn", "ajustes.txt")
    os.makedirs(os.path.dirname(ajustes))
    with open(ajustes, "w") as f:
        f.write("# mis ajustes\nbrillo=5\n")
    d = Display("1280x1024")
    try:
        r = Run(d, binary, data, home)
        if not check(r.window is not None, "the window comes up"):
            return 1
        check(r.shows(os.path.join(shots, "tabla.png"), KEY_LINE, GREEN), "the table's key wait")
        # An F2 let go while the key wait still drains what came before it is swallowed, as any key is.
        check(r.shows(os.path.join(shots, "opciones-ventana.png"), OPTIONS_TITLE, RED, without=TABLE_TITLE,
                      again=lambda: r.key("F2")), "F2 opens the options")
        check(r.geometry() == (640, 480), "the plain window, %r" % (r.geometry(),))
        # Down to the scale, or up to the screen, and one step to the right: the window changes at once.
        for row, size, resized, picture, shown in (
                ("Down", (1280, 960), "scale 2: the window twice as large at once", "opciones-escala2.png",
                 "the options, doubled"),
                ("Up", (1280, 1024), "full screen at once", "opciones-completa.png", "the options in full screen")):
            r.key(row)
            time.sleep(0.3)
            r.key("Right")
            check(r.wait_size(size) == size, resized)
            check(r.shows(os.path.join(shots, picture), OPTIONS_TITLE, RED, without=TABLE_TITLE), shown)
        r.key("Left")
        check(r.wait_size((1280, 960)) == (1280, 960), "back to the scaled window")
        r.key("Escape")
        check(r.shows(os.path.join(shots, "tabla-otra-vez.png"), TABLE_TITLE, RED), "Escape: the table again")
        check(r.quit_at_table() == 0, "Escape at the table ends the run, status 0")
        check(r.stderr.endswith("ajustes.txt:2: unknown key 'brillo'\n") and r.stderr.count("\n") == 1,
              "standard error: the unknown key only, %r" % r.stderr)
        with open(ajustes) as f:
            escrito = f.read()
        check(escrito == "# mis ajustes\nbrillo=5\nescala=2\npantalla=ventana\n",
              "the settings file keeps its lines and gains the changed keys: %r" % escrito)

        # The next start reads them, the unknown key told on standard error as ever.
        r = Run(d, binary, data, home)
        if check(r.window is not None, "the second run's window"):
            check(r.wait_size((1280, 960)) == (1280, 960), "the next start is scaled 2")
            r.shows(os.path.join(shots, "tabla-escala2.png"), KEY_LINE, GREEN)
            check(r.quit_at_table() == 0, "the second run ends, status 0")
    finally:
        d.stop()
        shutil.rmtree(home, ignore_errors=True)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
