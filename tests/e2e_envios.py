#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_envios.py - the real program and the real score board on loopback: games sent, places shown, faults.

Usage: e2e_envios.py VORN_BINARY BOARD_BINARY DATA_DIR PROBE_LIBRARY OUTPUT_DIR [WINDOWS_EXE [PAGE_DIR NODE_MODULES]]

Every case starts its own board (vorn-tablero on a free loopback port, its database in a fresh
folder) and, where it plays, its own Xvfb; the cases run side by side. A game is started with
Return and left to itself to its end; the table screen after it is photographed (kept in
OUTPUT_DIR) and the line between the table and the hints is compared, pixel for pixel, with the
text the case expects drawn in the game's font. The probe library notes the time of every picture.

- a game with the board and the name set in the settings file: "TABLERO: PUESTO 1 DE 1", the entry
  on the board under that name with the score --verify finds, nothing left waiting; the same game
  without a board at the same time: the same output, no folder made, one picture fewer, and every
  picture at the same time after the start (the figures: time from the game's last picture to the
  line, the pictures' lateness, the processor and memory of each run);
- the board down: the line says the game will go later, it waits in pendientes/, goes at the next
  start with no game played, and a third start sends nothing again;
- a board that answers after 30 s (a proxy holds the request): the game gives up, keeps it, and
  the next start finds it on the board already (409), which counts as sent: one entry;
- a request cut half way (a proxy forwards half the body and hangs up): kept, sent at the next start;
- a board over its rate limit (429): the line says it is busy, the game waits; a game it refuses
  (422, a proxy makes the replay claim more than it scores): the line says so, the game is set aside
  in pendientes/rechazadas/ with the reason, said on standard error, not sent at the next start;
- temporaries a dead process left in pendientes/ and rechazadas/ gone at the next start, a running
  process's kept;
- the player's folder read-only with the board down: the game says it cannot be kept;
- a name outside the set and an address that is not http(s) in the settings file: each said once on
  standard error, the game unaffected (the name left out, nothing sent);
- --submit of a good file (0, its place), the same again (0, already there), a damaged one (65), one
  that does not agree with its score (65), to a board that is down (69) and with none set (64);
- --replay of a board entry's address: the game watched in the window, Escape ends it with status 0;
  an entry the board does not have: 65;
- a game that sets a record goes under the name typed there; a name typed outside the set, under the
  settings' name;
- the board switched off (enviar=no in the settings file, or left in the options screen): the game
  neither sent nor kept, no line; switched on in the options with the name edited there: the line,
  the entry under that name, the settings file rewritten; the board's answer coming in while the
  options screen is up: not drawn over it, there on the table after it, and after a second visit;
- the Windows program under wine (where the Windows test built it): the same line, its entry;
- the page served by the board in Chromium (where the page's test built it): the board switched on,
  the name typed in the options screen's box through the page's field, a game sent under it, the
  same line, the link to the board, an entry watched from the board's link; then a game the board
  refuses (422): its line, the game set aside in the page's storage with the reason, said on the
  console, not sent again.
"""
import concurrent.futures
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

from PIL import Image, ImageDraw, ImageFont

from e2e_menu import GREEN, KEY_LINE, count, find_window, game_env, shot, shows, start_xvfb, stop, xdo
from e2e_menu import copy_data
from e2e_game import table_below_zero
from tablero import free_port, with_crc

CYAN = (0, 255, 255)
YELLOW = (255, 255, 0)
PROMPT = (20, 80, 620, 100)        # "ESTAS ENTRE LOS CINCO PRIMEROS ESCRIBE TU NOMBRE"
LINE_BAND = (0, 300, 640, 352)     # between the failed-save line (272) and the first hint (360)
LINE_Y = 312                       # the top of the line's text
NADIE = 65534                      # the unprivileged user of the read-only case when this runs as root


class Board:
    """The real board on a free loopback port, with a database of its own."""

    def __init__(self, binary, folder, extra=()):
        self.folder = folder
        self.port = free_port()
        self.url = "http://127.0.0.1:%d" % self.port
        self.log = open(os.path.join(folder, "tablero.log"), "wb")
        self.proc = subprocess.Popen([binary, "--listen", "127.0.0.1:%d" % self.port, "--db",
                                      os.path.join(folder, "tablero.db")] + list(extra), stdout=self.log,
                                     stderr=self.log)
        end = time.monotonic() + 30
        while time.monotonic() < end:
            try:
                if self.get("/api/v1/estado")[0] == 200:
                    return
            except OSError:
                pass
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError("the board did not start (status %s)" % self.proc.poll())

    def get(self, path):
        try:
            with urllib.request.urlopen(self.url + path, timeout=10) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def entries(self):
        status, body = self.get("/api/v1/tabla?limite=100")
        doc = json.loads(body)
        return doc["entradas"] if isinstance(doc, dict) else doc

    def stop(self):
        stop(self.proc)
        self.log.close()


class Proxy:
    """A loopback port in front of the board that reads a request whole and then either holds it
    `hold` seconds before passing it on, or passes on only the headers and half the body and
    hangs up on both sides. `rewrite`, when given, makes the body another of the same length."""

    def __init__(self, target_port, hold=0, half=False, rewrite=None):
        self.target, self.hold, self.half, self.rewrite = target_port, hold, half, rewrite
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.url = "http://127.0.0.1:%d" % self.server.getsockname()[1]
        self.requests = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def read_request(self, c):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = c.recv(65536)
            if not chunk:
                return data
            data += chunk
        head, body = data.split(b"\r\n\r\n", 1)
        length = 0
        for line in head.split(b"\r\n")[1:]:
            k, _, v = line.partition(b":")
            if k.strip().lower() == b"content-length":
                length = int(v.strip())
        while len(body) < length:
            chunk = c.recv(65536)
            if not chunk:
                break
            body += chunk
        return head + b"\r\n\r\n" + body, len(head) + 4, length

    def serve(self):
        while True:
            c, _ = self.server.accept()
            threading.Thread(target=self.one, args=(c,), daemon=True).start()

    def one(self, c):
        with c:
            got = self.read_request(c)
            if not isinstance(got, tuple):
                return
            request, head, length = got
            if self.rewrite is not None and length:
                request = request[:head] + self.rewrite(request[head:])
            self.requests += 1
            with socket.create_connection(("127.0.0.1", self.target)) as b:
                if self.half:
                    b.sendall(request[:head + length // 2])
                    return
                time.sleep(self.hold)
                b.sendall(request)
                answer = b""
                while True:
                    chunk = b.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
            try:
                c.sendall(answer)
            except OSError:
                pass  # the game gave up long ago


def expected_line(data, text):
    """The pixels the game's font lights for `text`, from their top-left one; the offset of that one
    from the text's origin; and the text's width."""
    font = ImageFont.truetype(os.path.join(data, "tirel.ttf"), 20)
    img = Image.new("1", (800, 40), 0)
    d = ImageDraw.Draw(img)
    d.fontmode = "1"
    d.text((0, 0), text, font=font, fill=1)
    p = img.load()
    lit = [(x, y) for y in range(40) for x in range(800) if p[x, y]]
    x0, y0 = min(x for x, _ in lit), min(y for _, y in lit)
    return {(x - x0, y - y0) for x, y in lit}, (x0, y0), font.getlength(text)


def line_problem(img, data, text):
    """What is wrong with the board's line in the screenshot, or None: the same pixels as the text
    drawn in the game's font, at its place, centred."""
    x1, y1, x2, y2 = LINE_BAND
    lit = [(i, j) for j in range(y1, y2) for i in range(x1, x2) if img[j][i] == CYAN]
    if not lit:
        return "no board line"
    want, (ox, oy), width = expected_line(data, text)
    x0, y0 = min(i for i, _ in lit), min(j for _, j in lit)
    got = {(i - x0, j - y0) for i, j in lit}
    if got != want:
        return "the board line is not %r (%d pixels differ)" % (text, len(got ^ want))
    if y0 - oy != LINE_Y or abs((x0 - ox) - (640 - width) / 2) > 1:
        return "the board line is at (%d, %d)" % (x0 - ox, y0 - oy)
    return None


def settings(folder, text):
    """A settings folder holding ajustes.txt with `text`: the XDG_CONFIG_HOME to give the game."""
    conf = os.path.join(folder, "conf")
    os.makedirs(os.path.join(conf, "vorn"), exist_ok=True)
    with open(os.path.join(conf, "vorn", "ajustes.txt"), "w") as f:
        f.write(text)
    return conf


def process_figures(pid):
    """Processor seconds and peak resident kilobytes of a running process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    peak = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1])
    return cpu, peak


class Game:
    """One run of the real program on an Xvfb of its own, in `work`: its output, pictures' times,
    the table screen after the game over, and its figures."""

    def __init__(self, vorn, probe, work, out, name, conf=None, args=(), play=True, line=True, as_user=None,
                 line_seconds=40, record=None, play_keys=(), before_keys=(), at_table=None):
        self.name = name
        xvfb, display = start_xvfb()
        marks = os.path.join(out, name + ".marcas")
        if os.path.exists(marks):
            os.remove(marks)
        extra = {"LD_PRELOAD": probe, "VORN_MARCAS": marks, "XDG_DATA_HOME": os.path.join(work, "..", "datos")}
        # No settings file of the machine's: the case's own, or none.
        extra["XDG_CONFIG_HOME"] = conf if conf is not None else os.path.join(work, "..", "sin-ajustes")
        env = game_env(display, **extra)
        cmd = [vorn] + list(args)
        user = {} if as_user is None else {"user": as_user, "group": as_user}
        proc = None
        try:
            proc = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    **user)
            self.img = None
            window = find_window(env, proc)
            if window is None:
                self.status, self.out, self.err = proc.wait(), proc.stdout.read(), proc.stderr.read()
                raise RuntimeError("%s: no window (status %s): %r" % (name, self.status, self.err))
            key_line = shows(KEY_LINE, GREEN)
            prompt = shows(PROMPT, YELLOW)
            typed = []

            def type_name(img):
                # `record`: the keys typed at each record's prompt, the first screen's and the game's.
                if record is None or len(typed) == len(record) or not prompt(img):
                    return
                time.sleep(1.5)  # the entry takes no key in its first second
                for k in record[len(typed)]:
                    xdo(env, "key", "--window", window, k)
                xdo(env, "key", "--window", window, "Return")
                typed.append(True)
            self.wait(env, window, os.path.join(out, name + "_first.png"), key_line, 30, type_name)
            # `before_keys`: typed at the key wait before the game (into the options screen, say).
            for k in before_keys:
                xdo(env, "key", "--window", window, k)
                time.sleep(0.3)
            if before_keys:
                shot(env, window, os.path.join(out, name + "_before.png"))
            if play:
                pressed = time.monotonic() * 1000  # the probe's clock too
                xdo(env, "key", "--window", window, "Return")
                time.sleep(2)
                if play_keys:
                    time.sleep(5)  # past the countdown
                    for k in play_keys:
                        xdo(env, "key", "--window", window, k)
                # From the game's replay kept (its game over) to the table's last line: the board
                # must not hold the screen up.
                kept = None
                end = time.monotonic() + 150
                while True:
                    img = shot(env, window, os.path.join(out, name + "_over.png"))
                    type_name(img)
                    if kept is None and os.path.exists(os.path.join(work, "ultima.rep")):
                        kept = time.monotonic()
                    # The key line shows again only once the game is over (a folder that cannot
                    # keep the replay has none to see).
                    if key_line(img):
                        break
                    if time.monotonic() > end:
                        raise RuntimeError("%s: no table after the game" % name)
                    time.sleep(0.1)
                self.over_to_keys = time.monotonic() - kept if kept is not None else 0
                # `at_table(env, window, kept)`: what the case does at the key wait after the game.
                if at_table is not None:
                    at_table(env, window, kept)
                if line:
                    # The answer may come after the hints: the line is waited for on its own.
                    end = time.monotonic() + line_seconds
                    while count(img, LINE_BAND, CYAN) == 0 and time.monotonic() < end:
                        time.sleep(0.2)
                        img = shot(env, window, os.path.join(out, name + "_over.png"))
                self.img = img
            self.cpu, self.peak = process_figures(proc.pid)
            self.before_exit = time.monotonic()
            xdo(env, "key", "--window", window, "Escape")
            out_bytes, err_bytes = proc.communicate(timeout=30)
            self.exit_took = time.monotonic() - self.before_exit
            self.status, self.out, self.err = proc.returncode, out_bytes, err_bytes.decode(errors="replace")
            # An unprivileged run cannot write the probe's file: it has no times then.
            self.marks = []
            if os.path.exists(marks):
                with open(marks) as f:
                    self.marks = [float(t) for t in f.read().split()]
            if play:
                self.first_game = next((i for i, m in enumerate(self.marks) if m > pressed), 0)
        finally:
            if proc is not None and proc.poll() is None:
                proc.kill()
                proc.wait()
            stop(xvfb)

    def wait(self, env, window, path, ready, seconds, meanwhile=None):
        end = time.monotonic() + seconds
        while True:
            img = shot(env, window, path)
            if meanwhile is not None:
                meanwhile(img)
            if ready(img):
                return img
            if time.monotonic() > end:
                raise RuntimeError("%s: nothing ready after %d s" % (self.name, seconds))
            time.sleep(0.2)


def listing(folder):
    """The files under `folder`, relative to it, sorted."""
    found = []
    for root, _, files in os.walk(folder):
        for f in files:
            found.append(os.path.relpath(os.path.join(root, f), folder))
    return sorted(found)


def waiting(work):
    return [f for f in listing(work) if f.startswith("pendientes" + os.sep) and f.count(os.sep) == 1]


def until(test, seconds):
    end = time.monotonic() + seconds
    while not test() and time.monotonic() < end:
        time.sleep(0.1)
    return test()


class Context:
    def __init__(self, vorn, server, data, probe, out):
        self.vorn, self.server, self.data, self.probe, self.out = vorn, server, data, probe, out
        self.failures = []
        self.figures = []
        self.lock = threading.Lock()

    def fail(self, text):
        with self.lock:
            self.failures.append(text)

    def note(self, text):
        with self.lock:
            self.figures.append(text)

    def folder(self, name):
        base = tempfile.mkdtemp(prefix="vorn-tablero-%s-" % name)
        work = os.path.join(base, "juego")
        os.makedirs(work)
        copy_data(self.data, work)
        return base, work

    def game(self, work, name, **kw):
        return Game(self.vorn, self.probe, work, self.out, name, **kw)

    def check_line(self, g, text):
        if g.img is None:
            self.fail("%s: no table screen" % g.name)
            return
        problem = line_problem(g.img, self.data, text)
        if problem:
            self.fail("%s: %s" % (g.name, problem))


def verify_score(vorn, path):
    r = subprocess.run([vorn, "--verify", path], capture_output=True, text=True, timeout=30)
    return int(r.stdout.split()[1].rstrip(","))


def case_sent(ctx):
    """A game sent, its place shown; beside it the same game with no board."""
    base, work = ctx.folder("enviada")
    base0, work0 = ctx.folder("sin")
    board = Board(ctx.server, base)
    try:
        conf = settings(base, "tablero=%s\nnombre=ana\n" % board.url)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            with_board = pool.submit(ctx.game, work, "enviada", conf=conf)
            without = pool.submit(ctx.game, work0, "sin_tablero", line=False)
            g, g0 = with_board.result(), without.result()
        ctx.check_line(g, "TABLERO: PUESTO 1 DE 1")
        entries = board.entries()
        score = verify_score(ctx.vorn, os.path.join(work, "ultima.rep"))
        if len(entries) != 1 or entries[0]["nombre"] != "ANA" or entries[0]["puntos"] != score:
            ctx.fail("sent: the board holds %r, not ANA's %d" % (entries, score))
        if waiting(work):
            ctx.fail("sent: still waiting: %r" % waiting(work))
        if g.status != 0 or g.err or g.out != g0.out:
            ctx.fail("sent: status %d, %r, %r against %r" % (g.status, g.err, g.out, g0.out))
        if listing(work0) != sorted(f for f in listing(work) if not f.startswith("pendientes")):
            ctx.fail("no board: files %r" % listing(work0))
        if os.path.exists(os.path.join(work0, "pendientes")) or count(g0.img, LINE_BAND, CYAN):
            ctx.fail("no board: a pendientes folder or a line")
        if len(g.marks) != len(g0.marks) + 1:
            ctx.fail("sent: %d pictures against %d without a board" % (len(g.marks), len(g0.marks)))
        else:
            # From the game's first picture on (each run's Return came when its test got there), each
            # picture of the board's run against the same one without; the line is the one more, the
            # first picture well ahead of the other run's at its place.
            a, a0 = g.first_game, g0.first_game
            t = [m - g.marks[a] for m in g.marks[a:]]
            t0 = [m - g0.marks[a0] for m in g0.marks[a0:]]
            extra = next((i for i in range(1, len(t)) if i >= len(t0) or t0[i] - t[i] > 500), None)
            if extra is None:
                ctx.fail("sent: no picture for the line")
            else:
                late = [t[k] - t0[k] for k in range(extra)] + [t[k + 1] - t0[k] for k in range(extra, len(t0))]
                ctx.note("the table's picture to the board line: %.0f ms; the game's last picture to it: %.0f ms" % (
                    t[extra] - t[extra - 1], t[extra] - t[extra - 3]))
                ctx.note("pictures against the run without a board: %d compared, latest %+.1f ms, mean %+.1f ms" % (
                    len(late), max(late), sum(late) / len(late)))
                # Each wait between two pictures against the same wait without a board, the line's own
                # picture left out: two runs side by side on a loaded machine drift apart as a whole,
                # but a board that held up a picture makes the wait before it longer.
                slower = [late[k] - late[k - 1] for k in range(1, len(late))]
                near = slower[extra - 3:extra + 2]
                if max(near) > 30 or max(slower) > 100:
                    ctx.fail("sent: pictures later than without a board: waits %r ms longer around the line, "
                             "%.0f ms at most" % (near, max(slower)))
        ctx.note("processor: %.2f s with a board, %.2f s without; peak memory %d kB against %d kB" % (
            g.cpu, g0.cpu, g.peak, g0.peak))
    finally:
        board.stop()
        shutil.rmtree(base, ignore_errors=True)
        shutil.rmtree(base0, ignore_errors=True)


def case_down(ctx):
    """The board down: kept, then sent at the next start, once."""
    base, work = ctx.folder("caido")
    port = free_port()
    conf = settings(base, "tablero=http://127.0.0.1:%d\n" % port)
    try:
        g = ctx.game(work, "caido", conf=conf)
        ctx.check_line(g, "TABLERO: SIN CONEXION, SE ENVIARA LUEGO")
        kept = waiting(work)
        if len(kept) != 1 or g.status != 0 or g.err:
            ctx.fail("down: waiting %r, status %d, %r" % (kept, g.status, g.err))
            return
        with open(os.path.join(work, kept[0]), "rb") as f, open(os.path.join(work, "ultima.rep"), "rb") as u:
            if f.read() != u.read():
                ctx.fail("down: the waiting file is not the game's replay")
        board = Board(ctx.server, base)
        try:
            conf = settings(base, "tablero=%s\n" % board.url)
            g = ctx.game(work, "caido_despues", conf=conf, play=False)
            if waiting(work) or len(board.entries()) != 1:
                ctx.fail("down: at the next start %r waiting, %r on the board" % (waiting(work), board.entries()))
            g = ctx.game(work, "caido_otra_vez", conf=conf, play=False)
            if len(board.entries()) != 1 or g.status != 0:
                ctx.fail("down: a third start: %r on the board" % board.entries())
        finally:
            board.stop()
    finally:
        shutil.rmtree(base, ignore_errors=True)


def case_slow(ctx, half):
    """A board that answers after 30 s, or a request cut half way: kept, then on the board once."""
    name = "cortada" if half else "lenta"
    base, work = ctx.folder(name)
    board = Board(ctx.server, base)
    try:
        proxy = Proxy(board.port, hold=30, half=half)
        conf = settings(base, "tablero=%s\n" % proxy.url)
        g = ctx.game(work, name, conf=conf, line_seconds=40)
        ctx.check_line(g, "TABLERO: SIN CONEXION, SE ENVIARA LUEGO")
        if len(waiting(work)) != 1 or g.status != 0:
            ctx.fail("%s: waiting %r, status %d" % (name, waiting(work), g.status))
        if g.exit_took > 2:
            ctx.fail("%s: the end took %.1f s" % (name, g.exit_took))
        # 1.5 s of the game over's pause, 3 s of the table's hints, the screenshots' own time.
        if g.over_to_keys > 8:
            ctx.fail("%s: the table's last line came %.1f s after the game over" % (name, g.over_to_keys))
        # The held request reaches the board 30 s after it was sent.
        if not half:
            until(lambda: len(board.entries()) == 1, 40)
        conf = settings(base, "tablero=%s\n" % board.url)
        ctx.game(work, name + "_despues", conf=conf, play=False)
        if not until(lambda: not waiting(work), 10) or len(board.entries()) != 1:
            ctx.fail("%s: at the next start %r waiting, %r on the board" % (name, waiting(work), board.entries()))
    finally:
        board.stop()
        shutil.rmtree(base, ignore_errors=True)


def claims_more(replay):
    """The replay saying its score is 7 more than it is, its checksum made to agree: a game the
    board plays to its end and refuses (422)."""
    claims = bytearray(replay)
    claims[36:40] = (int.from_bytes(claims[36:40], "little") + 7).to_bytes(4, "little")
    return with_crc(claims)


def case_busy(ctx):
    """A board over its rate limit (429): the line says it will go later, and the game waits."""
    base, work = ctx.folder("ocupado")
    board = Board(ctx.server, base, ["--rate", "1"])
    try:
        # This address's one submission of the minute, spent before the game's.
        req = urllib.request.Request(board.url + "/api/v1/partidas", data=b"x", method="POST")
        try:
            urllib.request.urlopen(req, timeout=10).close()
        except urllib.error.HTTPError:
            pass
        conf = settings(base, "tablero=%s\n" % board.url)
        g = ctx.game(work, "ocupado", conf=conf)
        ctx.check_line(g, "TABLERO: OCUPADO, SE ENVIARA LUEGO")
        if len(waiting(work)) != 1 or board.entries() or g.status != 0 or g.err:
            ctx.fail("busy: waiting %r, %r on the board, status %d, %r" % (
                waiting(work), board.entries(), g.status, g.err))
    finally:
        board.stop()
        shutil.rmtree(base, ignore_errors=True)


def case_refused(ctx):
    """A game the board refuses (422): the line says so, the game is set aside with the reason and
    said on standard error, and never sent again."""
    base, work = ctx.folder("rechazada")
    board = Board(ctx.server, base)
    try:
        proxy = Proxy(board.port, rewrite=claims_more)
        conf = settings(base, "tablero=%s\n" % proxy.url)
        g = ctx.game(work, "rechazada", conf=conf)
        ctx.check_line(g, "TABLERO: PARTIDA RECHAZADA")
        aside = [f for f in listing(work) if f.startswith(os.path.join("pendientes", "rechazadas", ""))]
        reps = [f for f in aside if f.endswith(".rep")]
        if waiting(work) or len(aside) != 2 or len(reps) != 1 or board.entries():
            ctx.fail("refused: waiting %r, aside %r, %r on the board" % (waiting(work), aside, board.entries()))
            return
        with open(os.path.join(work, reps[0] + ".txt")) as f:
            reason = f.read()
        if not reason.startswith("422 ") or "the board refused the game" not in g.err or g.status != 0:
            ctx.fail("refused: reason %r, status %d, %r" % (reason, g.status, g.err))
        sent = proxy.requests
        ctx.game(work, "rechazada_despues", conf=conf, play=False)
        if proxy.requests != sent or len(listing(os.path.join(work, "pendientes"))) != 2:
            ctx.fail("refused: sent again at the next start (%d requests)" % (proxy.requests - sent))
    finally:
        board.stop()
        shutil.rmtree(base, ignore_errors=True)


def case_swept(ctx):
    """Temporaries of writes whose process died are gone at the next start; a running one's stay."""
    base, work = ctx.folder("barrido")
    board = Board(ctx.server, base)
    try:
        dead = subprocess.Popen(["true"])
        dead.wait()
        live = os.getpid()
        aside = os.path.join("pendientes", "rechazadas")
        os.makedirs(os.path.join(work, aside))
        planted = {
            os.path.join("pendientes", "000000000001-1-1-.rep.%d.tmp" % dead.pid): False,
            os.path.join(aside, "000000000001-1-1-.rep.txt.%d.tmp" % dead.pid): False,
            os.path.join("pendientes", "000000000002-1-1-.rep.%d.tmp" % live): True,
            os.path.join(aside, "000000000002-1-1-.rep.txt.%d.tmp" % live): True,
            os.path.join("pendientes", "notas.tmp"): True,  # not one of the game's
        }
        for f in planted:
            with open(os.path.join(work, f), "wb") as h:
                h.write(b"VORN")
        conf = settings(base, "tablero=%s\n" % board.url)
        g = ctx.game(work, "barrido", conf=conf, play=False)
        for f, kept in planted.items():
            if os.path.exists(os.path.join(work, f)) != kept:
                ctx.fail("swept: %s %s" % (f, "removed" if kept else "left"))
        if board.entries() or g.status != 0:
            ctx.fail("swept: %r on the board, status %d" % (board.entries(), g.status))
    finally:
        board.stop()
        shutil.rmtree(base, ignore_errors=True)


def case_read_only(ctx):
    """No folder can keep the game and the board is down."""
    base, work = ctx.folder("solo_lectura")
    port = free_port()
    conf = settings(base, "tablero=http://127.0.0.1:%d\n" % port)
    user = NADIE if os.getuid() == 0 else None
    os.chmod(base, 0o755)
    os.chmod(os.path.join(base, "conf"), 0o755)
    os.chmod(work, 0o555)
    try:
        g = ctx.game(work, "solo_lectura", conf=conf, as_user=user)
        ctx.check_line(g, "TABLERO: SIN CONEXION, NO SE HA PODIDO GUARDAR")
        if "nor kept to send later" not in g.err or g.status != 0:
            ctx.fail("read-only: status %d, %r" % (g.status, g.err))
    finally:
        os.chmod(work, 0o755)
        shutil.rmtree(base, ignore_errors=True)


def case_bad_settings(ctx):
    """A name outside the set, then an address that is not http(s)."""
    base, work = ctx.folder("ajustes")
    board = Board(ctx.server, base)
    try:
        conf = settings(base, "tablero=%s\nnombre=A+B\n" % board.url)
        g = ctx.game(work, "nombre_malo", conf=conf)
        ctx.check_line(g, "TABLERO: PUESTO 1 DE 1")
        if g.err.count("\n") != 1 or "bad value 'A+B' for nombre" not in g.err:
            ctx.fail("bad name: %r" % g.err)
        if [e["nombre"] for e in board.entries()] != ["-"]:
            ctx.fail("bad name: the board holds %r" % board.entries())
        shutil.rmtree(os.path.join(work, "pendientes"), ignore_errors=True)
        conf = settings(base, "tablero=ftp://127.0.0.1:%d\n" % board.port)
        g = ctx.game(work, "direccion_mala", conf=conf, line=False)
        if g.img is not None and count(g.img, LINE_BAND, CYAN):
            ctx.fail("bad address: a board line")
        if g.err.count("\n") != 1 or "bad value 'ftp://" not in g.err or g.status != 0:
            ctx.fail("bad address: status %d, %r" % (g.status, g.err))
        if os.path.exists(os.path.join(work, "pendientes")) or len(board.entries()) != 1:
            ctx.fail("bad address: something was kept or sent")
    finally:
        board.stop()
        shutil.rmtree(base, ignore_errors=True)


def case_record(ctx):
    """A game that sets a record goes under the name typed there; one typed outside the set, under
    the settings' name."""
    base, work = ctx.folder("record")
    board = Board(ctx.server, base)
    try:
        with open(os.path.join(work, "maxi.pun"), "wb") as f:
            f.write(table_below_zero())
        conf = settings(base, "tablero=%s\nnombre=ana\n" % board.url)
        g = ctx.game(work, "record", conf=conf, record=(["x"], ["z", "q"]))
        ctx.check_line(g, "TABLERO: PUESTO 1 DE 1")
        # A key in play makes this game another than the first.
        g = ctx.game(work, "record_signo", conf=conf, record=([], ["Tab"]), play_keys=["d", "d"])
        if g.status != 0:
            ctx.fail("record: status %d" % g.status)
        names = sorted(e["nombre"] for e in board.entries())
        if names != ["ANA", "ZQ"]:
            ctx.fail("record: the board holds %r" % board.entries())
    finally:
        board.stop()
        shutil.rmtree(base, ignore_errors=True)


def case_options_meanwhile(ctx):
    """The board answering while the options screen is up (the board stopped until the options are
    open): nothing is drawn over the options; back at the table, the line is there, and again after a
    second visit."""
    base, work = ctx.folder("opciones_entretanto")
    board = Board(ctx.server, base)
    seen = {}
    try:
        conf = settings(base, "tablero=%s\n" % board.url)
        # A start with nothing waiting asks the board nothing: it can sleep until the game is sent.
        board.proc.send_signal(signal.SIGSTOP)

        def meanwhile(env, window, kept):
            xdo(env, "key", "--window", window, "F2")
            time.sleep(1)
            seen["opened"] = time.monotonic() - kept  # the game gives the board 15 s
            board.proc.send_signal(signal.SIGCONT)
            until(lambda: len(board.entries()) == 1, 30)
            time.sleep(2)  # its place asked for and drawn, were it drawn
            img = shot(env, window, os.path.join(ctx.out, "opciones_entretanto_opciones.png"))
            seen["options"] = count(img, LINE_BAND, CYAN)
            xdo(env, "key", "--window", window, "Escape")
            time.sleep(1)
            # Once more: the table drawn again shows the line it showed.
            for k in ("F2", "Escape"):
                xdo(env, "key", "--window", window, k)
                time.sleep(0.5)
            time.sleep(0.5)

        g = ctx.game(work, "opciones_entretanto", conf=conf, at_table=meanwhile)
        if seen.get("opened", 99) > 12 or seen.get("options") != 0:
            ctx.fail("meanwhile: the options opened %.1f s after the game over, %r of the line's pixels "
                     "over them" % (seen.get("opened", 99), seen.get("options")))
        ctx.check_line(g, "TABLERO: PUESTO 1 DE 1")
    finally:
        board.proc.send_signal(signal.SIGCONT)
        board.stop()
        shutil.rmtree(base, ignore_errors=True)


def case_options(ctx):
    """The board switched off in the settings file, or in the options screen: the game is neither sent
    nor kept, and there is no line; switched on there with the name edited: sent under that name."""
    runs = {
        # name: the settings file, the keys at the key wait, the file after, the line
        "apagado": ("tablero=%s\nnombre=ana\nenviar=no\n", [], None, None),
        "apagado_opciones": ("tablero=%s\nnombre=ana\n", ["F2"] + ["Down"] * 4 + ["Left", "Escape"],
                             "tablero=%s\nnombre=ana\nenviar=no\n", None),
        "encendido_opciones": ("tablero=%s\nnombre=ana\nenviar=no\n",
                               ["F2"] + ["Down"] * 4 + ["Right", "Down", "Right"] + ["BackSpace"] * 3 +
                               ["z", "o", "e", "Return", "Escape"],
                               "tablero=%s\nnombre=ZOE\nenviar=si\n", "TABLERO: PUESTO 1 DE 1"),
    }

    def run(name, text, keys, after, line):
        base, work = ctx.folder(name)
        board = Board(ctx.server, base)
        try:
            conf = settings(base, text % board.url)
            g = ctx.game(work, name, conf=conf, before_keys=keys, line_seconds=40 if line else 5)
            if line:
                ctx.check_line(g, line)
            elif g.img is None or count(g.img, LINE_BAND, CYAN):
                ctx.fail("%s: a board line with the board off" % name)
            with open(os.path.join(conf, "vorn", "ajustes.txt")) as f:
                kept = f.read()
            want = ["ZOE"] if line else []
            got = [e["nombre"] for e in board.entries()]
            if g.status != 0 or g.err or kept != (after or text) % board.url or got != want:
                ctx.fail("%s: status %d, %r, the file %r, the board holds %r" % (name, g.status, g.err, kept, got))
            if not line and os.path.exists(os.path.join(work, "pendientes")):
                ctx.fail("%s: kept to send with the board off: %r" % (name, listing(work)))
        finally:
            board.stop()
            shutil.rmtree(base, ignore_errors=True)
    with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
        for f in [pool.submit(run, name, *r) for name, r in runs.items()]:
            f.result()


def case_submit_and_replay(ctx, replay):
    """--submit of each kind of file, and --replay of the entry's address."""
    base, work = ctx.folder("submit")
    board = Board(ctx.server, base)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(base, "nada"))
    try:
        good = os.path.join(work, "buena.rep")
        shutil.copy(replay, good)
        with open(replay, "rb") as f:
            data = bytearray(f.read())
        damaged = bytearray(data)
        damaged[70 if len(damaged) > 72 else 20] ^= 0x40
        for name, content in (("mala.rep", damaged), ("miente.rep", claims_more(data))):
            with open(os.path.join(work, name), "wb") as f:
                f.write(content)
        score = verify_score(ctx.vorn, good)
        down = "http://127.0.0.1:%d" % free_port()
        cases = [
            (["buena.rep", "--board", board.url, "--name", "eva"], 0,
             "buena.rep: on the board: place 1 of 1, score %d, level 0 (entry 1)\n" % score, ""),
            (["buena.rep", "--board", board.url], 0,
             "buena.rep: already on the board: place 1 of 1, score %d, level 0 (entry 1)\n" % score, ""),
            (["mala.rep", "--board", board.url], 65, "", "vorn: mala.rep: refused by the board (400): "),
            (["miente.rep", "--board", board.url], 65, "", "vorn: miente.rep: refused by the board (422): "),
            (["buena.rep", "--board", down], 69, "", "vorn: the board at %s cannot be reached\n" % down),
            (["buena.rep"], 64, "", "vorn: --submit needs a board: --board URL, or tablero= in the settings\n"),
        ]
        for args, status, out, err in cases:
            r = subprocess.run([ctx.vorn, "--submit"] + args, cwd=work, env=env, capture_output=True, text=True,
                               timeout=60)
            # A refusal gives the board's reason, which for a game that does not agree is both
            # lines of --verify.
            if r.returncode != status or r.stdout != out or not r.stderr.startswith(err) or \
                    (err == "" and r.stderr) or r.stderr.count("\n") > (2 if status == 65 else 1):
                ctx.fail("--submit %s: status %d, %r, %r" % (" ".join(args), r.returncode, r.stdout, r.stderr))
        if [e["nombre"] for e in board.entries()] != ["EVA"]:
            ctx.fail("--submit: the board holds %r" % board.entries())

        # Watched from the board.
        xvfb, display = start_xvfb()
        try:
            genv = game_env(display, XDG_CONFIG_HOME=os.path.join(base, "nada"))
            proc = subprocess.Popen([ctx.vorn, "--replay", board.url + "/api/v1/partidas/1"], cwd=work, env=genv,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            window = find_window(genv, proc)
            if window is None:
                ctx.fail("--replay URL: no window (status %s, %r)" % (proc.wait(), proc.stderr.read()))
            else:
                end = time.monotonic() + 20
                drawn = False
                while not drawn and time.monotonic() < end:
                    img = shot(genv, window, os.path.join(ctx.out, "replay_url.png"))
                    drawn = any(img[j][i] != img[0][0] for j in range(460, 476) for i in range(50, 600))
                if not drawn:
                    ctx.fail("--replay URL: no status line")
                xdo(genv, "key", "--window", window, "Escape")
                out, err = proc.communicate(timeout=20)
                if proc.returncode != 0 or err or "Fin_" not in out:
                    ctx.fail("--replay URL: status %d, %r" % (proc.returncode, err))
        finally:
            stop(xvfb)
        r = subprocess.run([ctx.vorn, "--replay", board.url + "/api/v1/partidas/99"], cwd=work, env=env,
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 65 or r.stderr.count("\n") != 1:
            ctx.fail("--replay of no entry: status %d, %r" % (r.returncode, r.stderr))
    finally:
        board.stop()
        shutil.rmtree(base, ignore_errors=True)


def case_windows(ctx, exe):
    """The Windows program under wine, its settings file beside it: the same line, its entry on the board."""
    base, work = ctx.folder("windows")
    shutil.copy(exe, work)
    board = Board(ctx.server, base)
    with open(os.path.join(work, "ajustes.txt"), "w") as f:
        f.write("tablero=%s\r\nnombre=win\r\n" % board.url)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SDL_VIDEODRIVER")}
    env.update(WINEPREFIX=os.path.join(base, "wine"), WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", SDL_AUDIODRIVER="dummy")
    xvfb = proc = None
    try:
        subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=600)
        subprocess.run(["wineserver", "-w"], env=env, timeout=600)
        xvfb, env["DISPLAY"] = start_xvfb("1024x768x24")
        proc = subprocess.Popen(["wine", "vorn.exe"], cwd=work, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        window = None
        end = time.monotonic() + 120
        while window is None and proc.poll() is None and time.monotonic() < end:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^SDL2$"], env=env,
                                   capture_output=True, text=True).stdout.split()
            window = found[0] if found else None
            time.sleep(0.2)
        if window is None:
            ctx.fail("windows: no window (status %s)" % proc.poll())
            return
        # No window manager: the pointer over the window and the focus on it, then real key presses.
        geo = dict(l.split("=", 1) for l in xdo(env, "getwindowgeometry", "--shell", window).split())
        xdo(env, "mousemove", str(int(geo["X"]) + 320), str(int(geo["Y"]) + 240), "windowfocus", window)
        path = os.path.join(ctx.out, "windows_over.png")
        end = time.monotonic() + 60
        while not shows(KEY_LINE, GREEN)(shot(env, window, path)) and time.monotonic() < end:
            time.sleep(0.3)
        xdo(env, "key", "Return")
        end = time.monotonic() + 200
        while not os.path.exists(os.path.join(work, "ultima.rep")) and time.monotonic() < end:
            time.sleep(0.3)
        img = shot(env, window, path)
        end = time.monotonic() + 30
        while count(img, LINE_BAND, CYAN) == 0 and time.monotonic() < end:
            time.sleep(0.3)
            img = shot(env, window, path)
        problem = line_problem(img, ctx.data, "TABLERO: PUESTO 1 DE 1")
        if problem:
            ctx.fail("windows: " + problem)
        # Keys let go before the last line are not taken.
        end = time.monotonic() + 30
        while not shows(KEY_LINE, GREEN)(shot(env, window, path)) and time.monotonic() < end:
            time.sleep(0.3)
        entries = board.entries()
        if len(entries) != 1 or entries[0]["nombre"] != "WIN" or entries[0]["generador"] != "windows":
            ctx.fail("windows: the board holds %r" % entries)
        xdo(env, "key", "Escape")
        proc.communicate(timeout=30)
        if proc.returncode != 0 or waiting(work):
            ctx.fail("windows: status %d, waiting %r" % (proc.returncode, waiting(work)))
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        if xvfb is not None:
            stop(xvfb)
        board.stop()
        shutil.rmtree(base, ignore_errors=True)


def case_web(ctx, page, node_modules):
    """The page served by the board (--web) in Chromium: switched on, the name typed in the options, a
    game sent under it, its line, the link to the board, and an entry watched from the board's link."""
    base = tempfile.mkdtemp(prefix="vorn-tablero-web-")
    board = Board(ctx.server, base, ["--web", page])
    try:
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web", "tablero_web.js")
        r = subprocess.run(["node", script, board.url + "/jugar/", ctx.out], env=dict(os.environ, NODE_PATH=node_modules),
                           capture_output=True, text=True, timeout=400)
        print(r.stdout, end="")
        with open(os.path.join(ctx.out, "web.json")) as f:
            doc = json.load(f)
        for c in doc["checks"]:
            if not c["ok"]:
                ctx.fail("web: " + c["que"])
        if doc.get("enlace") != board.url + "/":
            ctx.fail("web: the page links to %r" % doc.get("enlace"))
        # The page's canvas as the browser read it back: 640 x 480, three bytes a pixel.
        for canvas, text, what in (("web_linea.rgb", "TABLERO: PUESTO 1 DE 1", "web"),
                                   ("web_rechazada.rgb", "TABLERO: PARTIDA RECHAZADA", "web, the refused game")):
            with open(os.path.join(ctx.out, canvas), "rb") as f:
                raw = f.read()
            img = [[tuple(raw[(j * 640 + i) * 3:(j * 640 + i) * 3 + 3]) for i in range(640)] for j in range(480)]
            problem = line_problem(img, ctx.data, text)
            if problem:
                ctx.fail("%s: %s" % (what, problem))
        entries = board.entries()
        if len(entries) != 1 or entries[0]["generador"] != "web" or entries[0]["nombre"] != "ZOY":
            ctx.fail("web: the board holds %r" % entries)
    finally:
        board.stop()
        shutil.rmtree(base, ignore_errors=True)


def main():
    vorn, server, data, probe, out = sys.argv[1:6]
    # The Windows program, where the suite built it and wine is there to run it.
    exe = sys.argv[6] if len(sys.argv) > 6 and sys.argv[6] != "-" else ""
    # The page and the browser driver, where the page's test built them.
    page, node_modules = (sys.argv[7], sys.argv[8]) if len(sys.argv) > 8 else ("", "")
    os.makedirs(out, exist_ok=True)
    ctx = Context(vorn, server, data, probe, out)
    # The replay --submit sends: a game of this program's, kept by a first run with no board.
    first_base, first = ctx.folder("primera")
    def submit_case():
        ctx.game(first, "primera", line=False)
        case_submit_and_replay(ctx, os.path.join(first, "ultima.rep"))
    runs = {"sent": lambda: case_sent(ctx), "down": lambda: case_down(ctx), "slow": lambda: case_slow(ctx, False),
            "cut": lambda: case_slow(ctx, True), "read-only": lambda: case_read_only(ctx),
            "settings": lambda: case_bad_settings(ctx), "record": lambda: case_record(ctx), "submit": submit_case,
            "busy": lambda: case_busy(ctx), "refused": lambda: case_refused(ctx), "swept": lambda: case_swept(ctx),
            "options": lambda: case_options(ctx), "options-meanwhile": lambda: case_options_meanwhile(ctx)}
    if exe and os.path.exists(exe) and shutil.which("wine"):
        runs["windows"] = lambda: case_windows(ctx, exe)
    elif exe:
        print("the Windows program's case left out: no %s or no wine" % exe)
    if page and os.path.exists(os.path.join(page, "vorn.wasm")) and os.path.isdir(node_modules):
        runs["web"] = lambda: case_web(ctx, page, node_modules)
    elif page:
        print("the page's case left out: no page in %s or no driver in %s" % (page, node_modules))
    # VORN_TABLERO_CASES="down cut" runs only those, when looking into one.
    only = os.environ.get("VORN_TABLERO_CASES", "").split()
    try:
        with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
            futures = [pool.submit(r) for name, r in runs.items() if not only or name in only]
            for f in futures:
                try:
                    f.result()
                except Exception as e:  # a case that could not run is a failure, the others go on
                    traceback.print_exc()
                    ctx.fail("%s: %s" % (type(e).__name__, e))
    finally:
        shutil.rmtree(first_base, ignore_errors=True)
    for f in ctx.figures:
        print(f)
    for f in ctx.failures:
        print("FAIL:", f)
    print("%d failures" % len(ctx.failures))
    return 1 if ctx.failures else 0


if __name__ == "__main__":
    sys.exit(main())
