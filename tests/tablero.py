# SPDX-License-Identifier: MIT
"""tablero.py - what the board server's tests share: replays made to order, the server, a PostgreSQL.

Replays: a real game's file with its claims and checksum rewritten; distinct games that the board must
accept, each proven first by the game's own `vorn --verify`. The server is started on a free loopback
port and read its port from its first line. A PostgreSQL cluster is made in a temporary folder with
Debian's binaries and run as an unprivileged user (postgres when the test runs as root).
"""
import http.client
import json
import os
import pwd
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import zlib

PG_BIN = "/usr/lib/postgresql/15/bin"
OFFSETS = {"banderas": (11, "<B"), "sacados": (28, "<I"), "ticks": (32, "<I"), "puntos": (36, "<i"),
           "nivel": (40, "<i"), "fin": (44, "<B")}


def with_crc(b):
    b = bytes(b[:-4])
    return b + struct.pack("<I", zlib.crc32(b))


def patched(replay, names=None, **fields):
    """The replay with some header fields (and the name cells) rewritten, its checksum made right."""
    b = bytearray(replay)
    for k, v in fields.items():
        off, fmt = OFFSETS[k]
        struct.pack_into(fmt, b, off, v)
    if names is not None:
        b[48:56] = names.ljust(8, b"\0")[:8]
    return with_crc(b)


def corpus(name):
    """A replay of the fuzz corpus (whose first byte is the fuzzer's choices)."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "fuzz", "corpus", "repeticion", name), "rb") as f:
        return f.read()[1:]


VERIFY_LINE = re.compile(r"score (-?\d+), level (-?\d+), (\d+) ticks")


def verify(vorn, replay):
    """What `vorn --verify` prints for these bytes, and its status."""
    with tempfile.NamedTemporaryFile(suffix=".rep") as f:
        f.write(replay)
        f.flush()
        r = subprocess.run([vorn, "--verify", f.name], capture_output=True, text=True, timeout=60)
    return r.stdout, r.returncode


def distinct_games(vorn, base, count, start=1):
    """`count` games the board must take: the base game's inputs after another count of numbers drawn
    first, played out by --verify and given the score, level and ticks it came to."""
    games = []
    k = start
    while len(games) < count:
        trial = patched(base, sacados=k, ticks=720000)
        out, _ = verify(vorn, trial)
        k += 1
        m = VERIFY_LINE.match(out)
        if not m:
            continue
        game = patched(base, sacados=k - 1, puntos=int(m.group(1)), nivel=int(m.group(2)), ticks=int(m.group(3)))
        if verify(vorn, game)[1] == 0:
            games.append(game)
    return games


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def children(pid):
    """A process's children, whichever of its threads started them."""
    kids = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                kids += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return sorted(kids)


class Server:
    """vorn-tablero on a free loopback port, its output kept in a log file."""

    def __init__(self, binary, db, *args, log_dir=None):
        self.log = tempfile.NamedTemporaryFile(prefix="tablero-", suffix=".log", dir=log_dir, delete=False)
        self.proc = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--db", db, *args],
                                     stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.proc.wait(10)
            raise RuntimeError("the server did not start: %r, %s" % (line, self.stderr()))
        self.port = int(m.group(1))

    def stderr(self):
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def workers(self):
        """The server's worker processes."""
        return children(self.proc.pid)

    def kill(self):
        self.proc.kill()
        self.proc.wait(10)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.kill()
        return self.proc.returncode

    def request(self, method, path, body=None, headers=None, timeout=30):
        """Status, headers and body; the body as JSON where it is JSON. No answer: status None."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            data = r.read()
            hdrs = {k.lower(): v for k, v in r.getheaders()}
        except (OSError, http.client.HTTPException) as e:
            return None, {}, "no answer: %s" % e
        finally:
            c.close()
        if hdrs.get("content-type", "").startswith("application/json"):
            data = json.loads(data)
        return r.status, hdrs, data

    def submit(self, replay, name=None, address=None):
        path = "/api/v1/partidas" + ("" if name is None else "?nombre=" + name)
        return self.request("POST", path, replay, {"X-Real-IP": address} if address else None)


class Postgres:
    """A PostgreSQL cluster of its own in a temporary folder, on a free loopback port."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tablero-pg-")
        self.data = os.path.join(self.dir, "datos")
        self.port = free_port()
        self.user = None
        if os.geteuid() == 0:
            # The server will not run as root.
            self.user = "postgres"
            pw = pwd.getpwnam(self.user)
            os.chown(self.dir, pw.pw_uid, pw.pw_gid)
        self.run(PG_BIN + "/initdb", "-D", self.data, "-U", "tablero", "-A", "trust", "-E", "UTF8",
                 "--no-instructions")
        self.start()
        self.run(PG_BIN + "/createdb", "-h", "127.0.0.1", "-p", str(self.port), "-U", "tablero", "tablero")
        self.url = "postgresql://tablero@127.0.0.1:%d/tablero" % self.port

    def run(self, *cmd):
        if self.user:
            cmd = ("runuser", "-u", self.user, "--") + cmd
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120,
                       cwd=self.dir)

    def start(self):
        self.run(PG_BIN + "/pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "-o",
                 "-c listen_addresses=127.0.0.1 -c unix_socket_directories='' -p %d -c max_connections=200"
                 % self.port, "start")

    def stop(self):
        self.run(PG_BIN + "/pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")

    def close(self):
        try:
            self.stop()
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)


def replay_file(data, count, ticks, ends, generator=1, score=0, level=0, drawn=0, version=b""):
    """A replay from its input bytes (`count` entries) and its header's claims, its checksum made right."""
    h = bytearray(64)
    h[0:8] = b"VORN-REP"
    h[8] = 1
    h[10] = generator
    h[12:12 + len(version)] = version
    struct.pack_into("<IIiiB", h, 28, drawn, ticks, score, level, ends)
    struct.pack_into("<II", h, 56, count, len(data))
    return with_crc(bytes(h) + bytes(data) + b"\0\0\0\0")


def made(inputs, ticks, ends, generator=1, score=0, level=0, drawn=0):
    """A replay written from its parts: inputs as (tick step, code) pairs of steps under 15."""
    data = bytes((step << 4) | code for step, code in inputs)
    return replay_file(data, len(inputs), ticks, ends, generator, score, level, drawn, version=b"1.0.0")


def ten_hours():
    """The longest game the reader takes: 720,000 ticks, after 100,000,000 numbers drawn, the wave set up
    again (F4) every 20 ticks so that the ship lives on."""
    data = bytearray()
    n = 0
    for _ in range(0, 720000 - 20, 20):
        data += bytes([15 << 4 | 8, 20 - 15])
        n += 1
    return replay_file(data, n, 720000, 1, drawn=100000000)
