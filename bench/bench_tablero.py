#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""bench_tablero.py - the board server's figures: verified submissions a second against `vorn --verify`
alone on the same files, ranking reads, latencies and memory; bounded in count and time, loopback only.

Ten-minute games: one recorded by the game's loop (partida_larga), made into distinct games by
another count of numbers drawn first, each proven by `vorn --verify`. Then, side by side in one run:
- `vorn --verify` on every file, as many at once as there are cores;
- the server on SQLite, one process, and on PostgreSQL (a cluster of its own), one and two
  processes, with as many verifiers in all as there are cores: CLIENTS clients submitting distinct
  games for SECONDS seconds, then CLIENTS clients reading the top 100 for SECONDS seconds.
Prints a Markdown table for bench/RESULTS.md.

Usage: bench_tablero.py BUILD_DIR [SECONDS] [CLIENTS]   (defaults 8 and 64)
"""
import http.client
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from tablero import PG_BIN, Postgres, Server, VERIFY_LINE, patched, verify  # noqa: E402

CORES = os.cpu_count()
VORN = None
BASE = None


def one_game(k):
    """The base game after k numbers drawn, given the claims it comes to; None when it is no game."""
    out, _ = verify(VORN, patched(BASE, sacados=k, ticks=720000))
    m = VERIFY_LINE.match(out)
    if not m:
        return None
    game = patched(BASE, sacados=k, puntos=int(m.group(1)), nivel=int(m.group(2)), ticks=int(m.group(3)))
    return game if verify(VORN, game)[1] == 0 else None


def init(vorn, base):
    global VORN, BASE
    VORN, BASE = vorn, base


def games(vorn, base, count):
    with multiprocessing.Pool(CORES, init, (vorn, base)) as pool:
        made = [g for g in pool.map(one_game, range(1, count * 11 // 10 + 20)) if g is not None]
    return made[:count]


def verify_alone(vorn, files):
    """`vorn --verify` on every file, CORES at once: files a second."""
    start = time.monotonic()
    subprocess.run(["xargs", "-P", str(CORES), "-n", "1", vorn, "--verify"], input="\n".join(files), text=True,
                   stdout=subprocess.DEVNULL, check=True)
    return len(files) / (time.monotonic() - start)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")


def client(args):
    """One client process: THREADS keep-alive connections, each doing its work until the deadline."""
    ports, work, seconds, threads, first = args
    deadline = time.monotonic() + seconds
    results = []
    lock = threading.Lock()

    def run(t):
        port = ports[(first + t) % len(ports)]
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        mine = work[t::threads] if isinstance(work, list) else None
        i = 0
        while time.monotonic() < deadline and (mine is None or i < len(mine)):
            start = time.monotonic()
            try:
                if mine is None:
                    conn.request("GET", "/api/v1/tabla?limite=100")
                else:
                    conn.request("POST", "/api/v1/partidas?nombre=B%d" % (i % 10000), body=mine[i])
                r = conn.getresponse()
                r.read()
                status = r.status
            except (OSError, http.client.HTTPException):
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
                status = None
            with lock:
                results.append((status, time.monotonic() - start))
            i += 1
        conn.close()

    ts = [threading.Thread(target=run, args=(t,)) for t in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return results


def load(ports, work, seconds, clients, servers):
    """CLIENTS clients in 8 processes; rate of 2xx answers, p50 and p99 in ms, the servers' peak memory."""
    procs = 8
    per = clients // procs
    slices = [work[i::procs] for i in range(procs)] if work is not None else [None] * procs
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            total = 0
            for s in servers:
                with open("/proc/%d/status" % s.proc.pid) as f:
                    total = max(total, next(int(l.split()[1]) for l in f if l.startswith("VmRSS")))
            peak[0] = max(peak[0], total)
            time.sleep(0.2)
    sampler = threading.Thread(target=sample)
    sampler.start()
    start = time.monotonic()
    with multiprocessing.Pool(procs) as pool:
        parts = pool.map(client, [(ports, slices[i], seconds, per, i * per) for i in range(procs)])
    elapsed = time.monotonic() - start
    done.set()
    sampler.join()
    results = [r for p in parts for r in p]
    good = [t for s, t in results if s is not None and 200 <= s < 300]
    other = {}
    for s, _ in results:
        if s is None or s >= 300:
            other[s] = other.get(s, 0) + 1
    return len(good) / elapsed, percentile(good, 0.5) * 1000, percentile(good, 0.99) * 1000, peak[0] // 1024, other


def main():
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 8
    clients = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    vorn = os.path.join(build, "vorn")
    server = os.path.join(build, "server", "vorn-tablero")
    work = tempfile.mkdtemp(prefix="bench-tablero-")
    pg = None
    try:
        base = os.path.join(work, "larga.rep")
        subprocess.run([os.path.join(build, "bench", "partida_larga"), base, "10"], check=True, capture_output=True)
        with open(base, "rb") as f:
            base = f.read()
        # Enough distinct games for the fastest configuration to run out of time, not of games.
        count = int(os.environ.get("VORN_BENCH_GAMES", "6000"))
        made = games(vorn, base, count)
        files = []
        for i, g in enumerate(made):
            files.append(os.path.join(work, "p%05d.rep" % i))
            with open(files[-1], "wb") as f:
                f.write(g)
        print("%d distinct ten-minute games, %d to %d bytes; %d cores" % (len(made), min(map(len, made)),
              max(map(len, made)), CORES), flush=True)
        alone = verify_alone(vorn, files)
        print("| `vorn --verify` alone, %d at once | %.0f files/s | | | |" % (CORES, alone), flush=True)
        pg = Postgres()
        rows = []
        for label, engine, nproc in (("SQLite, 1 process", "sqlite", 1), ("PostgreSQL, 1 process", "pg", 1),
                                     ("PostgreSQL, 2 processes", "pg", 2)):
            if engine == "pg":
                db = pg.url
                pg.run(PG_BIN + "/psql", "-h", "127.0.0.1", "-p", str(pg.port), "-U", "tablero",
                       "-d", "tablero", "-c", "DROP TABLE IF EXISTS partidas, envios, esquema")
            else:
                db = os.path.join(work, "tablero-%d.db" % len(rows))
            servers = [Server(server, db, "--workers", str(max(1, CORES // nproc)), "--queue", "64", "--rate", "0",
                              log_dir=work) for _ in range(nproc)]
            try:
                ports = [s.port for s in servers]
                rate, p50, p99, mem, other = load(ports, made, seconds, clients, servers)
                print("| %s: submissions | %.0f/s (%.0f %% of --verify alone) | %.0f ms | %.0f ms | %d MiB | %s" %
                      (label, rate, 100 * rate / alone, p50, p99, mem, other or ""), flush=True)
                rate, p50, p99, mem, other = load(ports, None, seconds, clients, servers)
                print("| %s: top-100 reads | %.0f/s | %.1f ms | %.1f ms | %d MiB | %s" %
                      (label, rate, p50, p99, mem, other or ""), flush=True)
            finally:
                for s in servers:
                    s.stop()
            rows.append(label)
    finally:
        if pg:
            pg.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
