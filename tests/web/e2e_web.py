#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_web.py - the browser page in headless Chromium against the Linux program under Xvfb: pictures, a whole game, scores, end, timing.

Usage: e2e_web.py PAGE_DIR VORN_BINARY DATA_DIR LIBMARCAS NODE_MODULES OUT_DIR
PAGE_DIR holds the built page (index.html, vorn.js, vorn.wasm, vorn.data); LIBMARCAS is the probe
preloaded into the Linux program (tests/web/marcas.cpp). The page is served from 127.0.0.1 by this
script and played by jugar_web.js; screenshots and canvases are left in OUT_DIR.
"""
import functools
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e_game import DATA, check, failures  # noqa: E402 (the end-to-end tests' own helpers)
from e2e_menu import start_xvfb  # noqa: E402

PAGE = ["index.html", "vorn.js", "vorn.wasm", "vorn.data"]
FIRST_PLAY = 16  # pictures before it: the table's 4, the game's first, the countdown's 5 x 2
# A game left alone plays 150 ticks or more; three give the Linux side more than the page's game has.
LINUX_GAMES = 3


def serve(root, handler=http.server.SimpleHTTPRequestHandler):
    """Serves `root` from 127.0.0.1, on a port of its own, until shut down."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(handler, directory=root))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser_checks(path):
    """The browser script's results; the checks it failed count with this script's."""
    with open(path) as f:
        web = json.load(f)
    for c in web["checks"]:
        if not c["ok"]:
            failures.append(c["que"])
    return web


def verdict():
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


def marcas(path):
    try:
        with open(path) as f:
            return [float(x) for x in f.read().split()]
    except FileNotFoundError:
        return []


def wait_for(cond, timeout):
    end = time.time() + timeout
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.05)
    return False


def play_games(env, log, proc, games):
    """Games left to themselves, one after another, each started with Return at the table; then
    Escape ends the program. A game left alone scores nothing, so no name is asked for."""
    end = time.time() + 120 * games
    now = lambda: time.clock_gettime(time.CLOCK_MONOTONIC) * 1000  # the probe's clock
    # The table waits once no picture has come for 4 s: the pictures between a third death and the
    # table's last come at most about 3 s apart.
    waiting = lambda: len(marcas(log)) >= 4 and now() - marcas(log)[-1] > 4000
    deaths = lambda: len(runs(marcas(log), 80, 140, 30))  # 38 pictures 100 ms apart each
    for n in range(games + 1):
        wait_for(lambda: deaths() >= 3 * n and waiting(), max(end - time.time(), 0))
        if n == games:
            break
        # A game begins with three pictures at once (its first, the countdown's scene and number); a
        # Return let go while the table was still being drawn is swallowed: again, until it begins.
        start = len(marcas(log))
        while time.time() < end:
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
            if wait_for(lambda: len(marcas(log)) >= start + 3, 3):
                break
    while proc.poll() is None and time.time() < end:
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        wait_for(lambda: proc.poll() is not None, 2)


def linux_run(binary, data, shim, work, dumps, maxi=None, game=None):
    """Runs the Linux program in `work` with the probe; dumps the listed pictures. With `game`, a
    function that says when to begin, plays LINUX_GAMES games from when it says so. Returns the
    present times."""
    os.makedirs(work, exist_ok=True)
    for f in DATA:
        shutil.copy(os.path.join(data, f), work)
    if maxi is not None:
        with open(os.path.join(work, "maxi.pun"), "wb") as f:
            f.write(bytes(maxi))
    x, display = start_xvfb()
    log = os.path.join(work, "marcas.txt")
    # The settings of whoever runs the test (a scale, full screen) would change what is presented.
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy", LD_PRELOAD=shim,
               XDG_CONFIG_HOME=work, VORN_MARCAS=log, VORN_VOLCADO=os.path.join(work, "cuadro_%ld.bmp"),
               VORN_VOLCADO_N=",".join(str(n) for n in dumps))
    proc = subprocess.Popen([binary], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: len(marcas(log)) >= 4, 20)
        time.sleep(0.4)
        if game:
            window = subprocess.run(["xdotool", "search", "--sync", "--name", "^SDL2$"], env=env,
                                    capture_output=True, timeout=20).stdout.split()[0]
            subprocess.run(["xdotool", "mousemove", "--window", window, "100", "100"], env=env, check=False)
            if game():
                play_games(env, log, proc, LINUX_GAMES)
                proc.wait(20)
        else:
            wait_for(lambda: all(os.path.exists(os.path.join(work, "cuadro_%d.bmp" % n)) for n in dumps), 20)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        x.terminate()
        x.wait()
    return marcas(log)


def gaps(t):
    return [b - a for a, b in zip(t, t[1:])]


def pictures(t):
    """Presents closer than 30 ms are one picture drawn in two steps (the countdown's scene, then its number)."""
    out = []
    for v in t:
        if not out or v - out[-1][-1] >= 30:
            out.append([v])
        else:
            out[-1].append(v)
    return [p[0] for p in out]


def runs(t, lo, hi, least):
    """(first, last) indices of runs of at least `least` gaps within [lo, hi]."""
    g, found, i = gaps(t), [], 0
    while i < len(g):
        j = i
        while j < len(g) and lo <= g[j] <= hi:
            j += 1
        if j - i >= least:
            found.append((i, j))
        i = max(j, i + 1)
    return found


def timing(t):
    """Tick cadence, countdown and death animation lengths (ms) from one game's present times."""
    p = pictures(t)
    g = gaps(p)
    out = {}
    ticks = [v for v in g if 35 <= v <= 80]
    out["tick"] = statistics.mean(ticks) if len(ticks) >= 10 else None
    out["ticks"] = len(ticks)
    # Countdown: five pictures a second apart; it lasts until the first picture of play.
    c = runs(p, 900, 1150, 4)
    out["countdown"] = p[c[0][1] + 1] - p[c[0][0]] if c and c[0][1] + 1 < len(p) else None
    # Death: 38 pictures 100 ms apart, the last one held 600 ms, the 300 ms and 1.5 s pauses, up to
    # the next countdown's first picture (or the high-score screen's).
    d = runs(p, 80, 140, 30)
    out["death_frames"] = d[0][1] - d[0][0] + 1 if d else None
    out["death"] = p[d[0][1] + 1] - p[d[0][0]] if d and d[0][1] + 1 < len(p) else None
    return out


def rgb_of_bmp(path):
    return Image.open(path).convert("RGB").tobytes()


def rgb_file(path):
    with open(path, "rb") as f:
        return f.read()


def differing(a, b, tolerance=0, box=(0, 0, 640, 480)):
    x0, y0, x1, y1 = box
    worst, count = 0, 0
    for y in range(y0, y1):
        row = y * 640 * 3
        for i in range(row + x0 * 3, row + x1 * 3, 3):
            d = max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
            worst = max(worst, d)
            if d > tolerance:
                count += 1
    return count, worst


def main():
    page, binary, data, shim, modules, out = sys.argv[1:7]
    os.makedirs(out, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="vorn-web-e2e-")
    try:
        # The page as built, and one whose data package lacks the background picture.
        root = os.path.join(tmp, "sitio")
        for d in ("juego", "sin_fondo"):
            os.makedirs(os.path.join(root, d))
            for f in PAGE:
                shutil.copy(os.path.join(page, f), os.path.join(root, d))
        with open(os.path.join(page, "vorn.js")) as f:
            js = f.read()
        entry = js[js.index('{"filename":"/vorn/vorn0.jpg"'):]
        entry = entry[:entry.index("}") + 2]
        with open(os.path.join(root, "sin_fondo", "vorn.js"), "w") as f:
            f.write(js.replace(entry, "", 1))
        server = serve(root)
        base = "http://127.0.0.1:%d/" % server.server_address[1]

        # The Linux program's games are played at the same time as the page's game, from when the
        # browser script starts that one: both are timed under whatever else the machine is doing.
        signal = os.path.join(out, "empieza_partida")
        if os.path.exists(signal):
            os.remove(signal)
        node_done = threading.Event()
        linux = []
        timed = threading.Thread(target=lambda: linux.extend(linux_run(
            binary, data, shim, os.path.join(tmp, "linux"), [4, FIRST_PLAY],
            game=lambda: wait_for(lambda: os.path.exists(signal) or node_done.is_set(), 600) and
            os.path.exists(signal))))
        timed.start()
        env = dict(os.environ, NODE_PATH=modules)
        try:
            r = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "jugar_web.js"),
                                base + "juego/", base + "sin_fondo/", os.path.join(tmp, "perfil"), out],
                               env=env, timeout=600, check=False)
        finally:
            node_done.set()
            timed.join()
        web = browser_checks(os.path.join(out, "web.json"))
        check(r.returncode == 0, "the browser script ran to its end")

        # The first high-score screen: exactly the Linux program's colours.
        lt = rgb_of_bmp(os.path.join(tmp, "linux", "cuadro_4.bmp"))
        n, worst = differing(rgb_file(os.path.join(out, "web_tabla.rgb")), lt)
        check(n == 0, "the first high-score screen is the Linux program's, pixel for pixel (%d differ, by up to %d)"
              % (n, worst))
        Image.frombytes("RGB", (640, 480), lt).save(os.path.join(out, "linux_tabla.png"))
        # The same picture on the screen, as the compositor shows the canvas, not only as it reads back.
        shot = os.path.join(out, "pantalla_tabla.png")
        if check(os.path.exists(shot), "the canvas on the screen captured"):
            shown = Image.open(shot).convert("RGB")
            n, worst = differing(shown.tobytes(), lt) if shown.size == (640, 480) else (-1, 0)
            check(n == 0, "the screen shows the first high-score screen as the Linux program draws it (%s, %d "
                  "differ, by up to %d)" % (shown.size, n, worst))

        # The first picture of play: the status line at (50, 460) as on Linux; the background
        # JPEG decodes a level or two apart, so a small tolerance.
        if os.path.exists(os.path.join(out, "web_primer_tick.rgb")):
            lp = rgb_of_bmp(os.path.join(tmp, "linux", "cuadro_%d.bmp" % FIRST_PLAY))
            wp = rgb_file(os.path.join(out, "web_primer_tick.rgb"))
            Image.frombytes("RGB", (640, 480), wp).save(os.path.join(out, "web_primer_tick.png"))
            n, worst = differing(wp, lp, 3, (40, 456, 640, 480))
            check(n == 0, "the status line of play is drawn at (50, 460) as on Linux (%d pixels differ by more "
                  "than 3, worst %d)" % (n, worst))
            blank = bytes(640 * 24 * 3)
            check(wp[456 * 640 * 3:] != blank, "the status line is not empty")
        else:
            check(False, "the first picture of play was captured")

        # The table with the name typed in the page: the same as the Linux program draws from the
        # file the page saved, and the same again after a reload and a browser restart.
        if "maxi" in web:
            maxi = bytes(web["maxi"])
            # Names lie character by character across the places: place 1's is every sixth byte.
            first = bytes(maxi[20 + 6 * k] for k in range(8))
            check(first.rstrip(b"\0") == b"WEB", "the saved table's first place holds the name typed: %r" % first)
            linux_run(binary, data, shim, os.path.join(tmp, "linux_nombre"), [4], maxi=web["maxi"])
            lt2 = rgb_of_bmp(os.path.join(tmp, "linux_nombre", "cuadro_4.bmp"))
            Image.frombytes("RGB", (640, 480), lt2).save(os.path.join(out, "linux_tabla_nombre.png"))
            # The table screen never clears the bottom row, which after a game still holds the
            # game's last picture; a fresh start has it black.
            # "Play again" after Escape: the stored table again.
            for name, rows in (("web_tabla_nombre", 479), ("web_tabla_recarga", 480), ("web_tabla_reinicio", 480),
                               ("web_tabla_otra", 480)):
                p = os.path.join(out, name + ".rgb")
                if check(os.path.exists(p), name + " captured"):
                    n, worst = differing(rgb_file(p), lt2, 0, (0, 0, 640, rows))
                    check(n == 0, "%s is the Linux program's table from the same file (%d differ)" % (name, n))

        # Timing, browser against Linux.
        wt, lx = timing(web["marcas"].get("partida", [])), timing(linux)
        print("timing (ms)   browser   Linux")
        print("  %-12s %8d %8d" % ("ticks", wt["ticks"], lx["ticks"]))
        for k in ("tick", "countdown", "death_frames", "death"):
            print("  %-12s %8s %8s" % (k, "%.1f" % wt[k] if wt[k] else "-", "%.1f" % lx[k] if lx[k] else "-"))
        for k in ("tick", "countdown", "death"):
            if check(wt[k] and lx[k], "%s measured in both" % k):
                check(abs(wt[k] - lx[k]) <= 0.05 * lx[k], "%s within 5 %% of Linux's: %.1f against %.1f ms"
                      % (k, wt[k], lx[k]))
                # The page's waits carry their lateness: closer than that.
                cerca = 0.015 if k == "tick" else 0.02
                check(abs(wt[k] - lx[k]) <= cerca * lx[k], "%s within %.1f %% of Linux's" % (k, 100 * cerca))
        check(wt["death_frames"] == 38 and lx["death_frames"] == 38, "the death animation has 38 pictures in both")
        with open(os.path.join(out, "timing.json"), "w") as f:
            json.dump({"browser": wt, "linux": lx, "first_picture_ms": web.get("primerCuadroMs")}, f)
        server.shutdown()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
