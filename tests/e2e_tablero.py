#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_tablero.py - the board server over HTTP on loopback, on SQLite or on a PostgreSQL of its own.

Real replays are submitted: a ten-minute Linux game played here by the game's own loop (partida_larga),
one recorded by the Windows program, and games made from a real one; every refusal the interface
names is asked for and its JSON checked; the ranking's order, ties and paging; one entry and its
replay's bytes; the page without script, its names escaped and its links; the page build under
/jugar/; a client that trickles its request dropped at the deadline; the keeper's --list and
--remove; the command line; a newer schema refused; HTTPS. On PostgreSQL, two server processes on one database show one ranking.

Usage: e2e_tablero.py VORN_TABLERO VORN PARTIDA_LARGA sqlite|postgres
"""
import http.client
import json
import os
import re
import shutil
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tablero import Postgres, Server, corpus, distinct_games, made, patched, ten_hours, verify  # noqa: E402

ISO = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
MAX_REPLAY = 64 + 512 * 1024 + 4


class Run:
    def __init__(self):
        self.failures = []
        self.addresses = 0

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print("FAIL:", what, flush=True)
        return ok

    def address(self):
        """A client address of its own for each submission, so that the rate limit stays out of the way."""
        self.addresses += 1
        return "10.0.%d.%d" % (self.addresses // 250, self.addresses % 250 + 1)


def accepted(run, srv, vorn, cases):
    """Each replay taken: 201, the entry's fields as the game plays it, and the entry read back."""
    entries = []
    for label, replay, name, nombre, generador in cases:
        status, hdrs, body = srv.submit(replay, name, run.address())
        if not run.check(status == 201, "%s: status %s %s" % (label, status, body)):
            continue
        out, _ = verify(vorn, replay)
        score, level, ticks = (int(x) for x in re.match(r"score (\d+), level (\d+), (\d+) ticks", out).groups())
        run.check(body["nombre"] == nombre and body["puntos"] == score and body["nivel"] == level and
                  body["ticks"] == ticks and body["generador"] == generador and ISO.match(body["cuando"]) and
                  body["puesto"] >= 1, "%s: the entry %s" % (label, body))
        run.check(hdrs.get("location") == "/api/v1/partidas/%d" % body["id"], "%s: Location %s" % (label, hdrs))
        status, _, again = srv.request("GET", "/api/v1/partidas/%d" % body["id"])
        run.check(status == 200 and {k: v for k, v in again.items() if k != "puesto"} ==
                  {k: v for k, v in body.items() if k != "puesto"}, "%s: read back %s" % (label, again))
        status, hdrs, data = srv.request("GET", "/api/v1/partidas/%d/repeticion" % body["id"])
        run.check(status == 200 and data == replay and hdrs["content-type"] == "application/octet-stream",
                  "%s: its replay's bytes" % label)
        entries.append(body)
    return entries


def refused(run, srv, vorn, first):
    """Every refusal: its status, its code, its reason, and nothing stored."""
    short = corpus("partida_linux")
    altered = bytearray(short)
    altered[70] ^= 1
    disagreeing = patched(short, puntos=3)
    cases = [
        ("a small letter", short, "abc", 400, "nombre"),
        ("seven characters", short, "ABCDEFG", 400, "nombre"),
        ("not UTF-8", short, "A%FF", 400, "nombre"),
        ("a tab", short, "A%09", 400, "nombre"),
        ("beyond Latin-1", short, "A%E2%82%AC", 400, "nombre"),
        ("an overlong encoding", short, "A%C0%81", 400, "nombre"),
        ("a surrogate", short, "A%ED%A0%80", 400, "nombre"),
        ("a broken escape", short, "A%4", 400, "peticion"),
        ("truncated", short[:50], "X", 400, "danada", "truncated"),
        ("altered", bytes(altered), "X", 400, "danada", "checksum does not match: the file was altered or damaged"),
        ("not a replay", b"hello, board! " * 8, "X", 400, "danada", "not a replay file"),
        ("the game disagrees", disagreeing, "X", 422, "no_conforme", verify(vorn, disagreeing)[0].rstrip("\n")),
        ("a quit game", made([(0, 13)], 0, 2), "X", 422, "abandonada"),
        ("the same bytes again", first[1], "X", 409, "repetida"),
        ("the same game, another holder's cells", patched(first[1], names=b"OTRO"), "X", 409, "repetida"),
        ("one byte over the largest replay", b"\0" * (MAX_REPLAY + 1), "X", 413, "demasiado_grande"),
    ]
    status, _, before = srv.request("GET", "/api/v1/tabla?limite=1000")
    for label, replay, name, want, code, *why in cases:
        status, hdrs, body = srv.submit(replay, name, run.address())
        ok = status == want and isinstance(body, dict) and body.get("error") == code and body.get("motivo")
        run.check(ok, "%s: %s %s, wanted %s %s" % (label, status, body, want, code))
        if ok and why:
            run.check(body["motivo"] == why[0], "%s: the reason %r, wanted %r" % (label, body["motivo"], why[0]))
        if ok and code == "repetida":
            run.check(body.get("id") == first[0], "%s: names entry %s, wanted %s" % (label, body.get("id"), first[0]))
    _, _, after = srv.request("GET", "/api/v1/tabla?limite=1000")
    run.check(after == before, "refused submissions left the ranking as it was")

    # A stated length past the limit is answered before the body is sent at all.
    with socket.create_connection(("127.0.0.1", srv.port), timeout=10) as s:
        s.sendall(b"POST /api/v1/partidas HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n")
        answer = s.recv(4096)
    run.check(answer.startswith(b"HTTP/1.1 413"), "a large Content-Length: %r" % answer[:40])

    # The rate limit: the fourth submission of one address in a minute.
    statuses = [srv.submit(b"x", "X", "10.200.0.1")[0] for _ in range(4)]
    run.check(statuses == [400, 400, 400, 429], "one address's four submissions: %s" % statuses)

    # Both verifiers busy and no queue: the next submission is told to come back.
    slow = ten_hours()
    results = []
    threads = [threading.Thread(target=lambda: results.append(srv.submit(slow, "X", run.address())[0]))
               for _ in range(2)]
    for t in threads:
        t.start()
    time.sleep(0.3)
    status, hdrs, body = srv.submit(short, "X", run.address())
    for t in threads:
        t.join()
    run.check(status == 503 and body.get("error") == "ocupado" and hdrs.get("retry-after", "").isdigit(),
              "a submission while every verifier is busy: %s %s %s" % (status, hdrs.get("retry-after"), body))
    run.check(sorted(results) == [422, 422], "the longest game the reader takes, played out: %s" % results)


def ranking(run, srv, entries):
    """By score, an equal score below the earlier entry; paging; bad parameters refused."""
    status, _, body = srv.request("GET", "/api/v1/tabla")
    table = body["entradas"]
    order = sorted(table, key=lambda e: (-e["puntos"], e["id"]))
    run.check(status == 200 and table == order and len(table) == len(entries), "the ranking's order: %s" % table)
    run.check([e["puesto"] for e in table] == list(range(1, len(table) + 1)), "places 1, 2, ...")
    run.check(all(srv.request("GET", "/api/v1/partidas/%d" % e["id"])[2]["puesto"] == e["puesto"] for e in table),
              "each entry's own place as in the ranking")
    ties = [e for e in table if e["puntos"] == 2]
    run.check(len(ties) >= 3 and [e["id"] for e in ties] == sorted(e["id"] for e in ties),
              "equal scores in the order they came: %s" % ties)
    status, _, page = srv.request("GET", "/api/v1/tabla?limite=2&desde=1")
    run.check(page["entradas"] == table[1:3] and page["desde"] == 1, "a page of the ranking: %s" % page)
    run.check(body["total"] == page["total"] == len(entries), "the whole board's size beside each page: %s, %s"
              % (body["total"], page["total"]))
    for q in ("limite=0", "limite=1001", "limite=abc", "desde=-1", "limite="):
        status, _, body = srv.request("GET", "/api/v1/tabla?" + q)
        run.check(status == 400 and body["error"] == "peticion", "tabla?%s: %s %s" % (q, status, body))
    for method, path, want in (("GET", "/api/v1/partidas/999999", 404), ("GET", "/api/v1/partidas/abc", 404),
                               ("GET", "/api/v1/partidas/0/repeticion", 404), ("GET", "/nada", 404),
                               ("GET", "/api/v1/partidas", 405), ("DELETE", "/api/v1/partidas/1", 405)):
        status, _, body = srv.request(method, path)
        run.check(status == want and "error" in body, "%s %s: %s %s" % (method, path, status, body))
    status, _, body = srv.request("GET", "/api/v1/estado")
    run.check(status == 200, "estado: %s %s" % (status, body))
    return table


def page(run, srv, table, web):
    """The board as HTML: every name escaped, each replay's link, each watch link into /jugar/."""
    status, hdrs, html = srv.request("GET", "/")
    html = html.decode()
    run.check(status == 200 and hdrs["content-type"].startswith("text/html") and "<script" not in html,
              "the page: %s %s" % (status, hdrs))
    run.check("&lt;B&gt;&amp;&#39;" in html and "<B>&'" not in html, "the name <B>&' escaped on the page")
    run.check("ÑOÑO" in html, "a Latin-1 name on the page")
    for e in table:
        run.check('href="/api/v1/partidas/%d/repeticion"' % e["id"] in html, "the page links entry %d's replay" % e["id"])
        run.check('href="/jugar/?repeticion=/api/v1/partidas/%d/repeticion"' % e["id"] in html,
                  "the page links entry %d into the page build" % e["id"])
    with open(os.path.join(web, "index.html"), "rb") as f:
        index = f.read()
    for path, want, body in (("/jugar/", 200, index), ("/jugar/index.html", 200, index), ("/jugar/vorn.wasm", 200, b"\0asm"),
                             ("/jugar/..%2F..%2Fetc%2Fpasswd", 404, None), ("/jugar/../tablero.py", 404, None),
                             ("/jugar/.oculto", 404, None)):
        status, hdrs, data = srv.request("GET", path)
        run.check(status == want and (body is None or data == body), "%s: %s" % (path, status))
    status, hdrs, _ = srv.request("GET", "/jugar/vorn.wasm")
    run.check(hdrs.get("content-type") == "application/wasm", "the page build's wasm served as such")


def trickle(run, srv):
    """A client that sends a byte every half second is dropped at the request's deadline (2 s here)."""
    s = socket.create_connection(("127.0.0.1", srv.port), timeout=10)
    start = time.monotonic()
    dropped = None
    try:
        for ch in b"GET /api/v1/estado HTTP/1.1\r\nHost: x\r\nX-Lento: " + b"y" * 40:
            s.sendall(bytes([ch]))
            time.sleep(0.5)
            if time.monotonic() - start > 8:
                break
    except OSError:
        dropped = time.monotonic() - start
    s.close()
    run.check(dropped is not None and dropped < 4, "a trickling client dropped after %s s" % dropped)


def keeper(run, server_bin, db, table):
    """--list prints every entry, --remove takes one away (and says so when there is none)."""
    r = subprocess.run([server_bin, "--db", db, "--list"], capture_output=True, text=True, timeout=30)
    lines = r.stdout.splitlines()
    run.check(r.returncode == 0 and len(lines) == len(table) and
              [int(l.split("\t")[1]) for l in lines] == [e["id"] for e in table], "--list: %s" % r.stdout)
    gone = table[-1]["id"]
    r = subprocess.run([server_bin, "--db", db, "--remove", str(gone)], capture_output=True, text=True, timeout=30)
    run.check(r.returncode == 0, "--remove: %s %s" % (r.returncode, r.stderr))
    r = subprocess.run([server_bin, "--db", db, "--remove", str(gone)], capture_output=True, text=True, timeout=30)
    run.check(r.returncode == 65 and "no entry %d" % gone in r.stderr, "--remove again: %s %s" % (r.returncode, r.stderr))
    return gone


def schema_and_tls(run, server_bin, work, replay):
    """A database of a newer schema is refused at start; HTTPS with --cert and --key."""
    newer = os.path.join(work, "nueva.db")
    with sqlite3.connect(newer) as db:
        db.execute("CREATE TABLE esquema (version INTEGER NOT NULL)")
        db.execute("INSERT INTO esquema VALUES (99)")
    r = subprocess.run([server_bin, "--db", newer, "--list"], capture_output=True, text=True, timeout=30)
    run.check(r.returncode == 1 and "version 99" in r.stderr, "a newer schema: %s %s" % (r.returncode, r.stderr))

    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=60)
    srv = Server(server_bin, os.path.join(work, "tls.db"), "--cert", cert, "--key", key, "--workers", "1",
                 log_dir=work)
    try:
        context = ssl.create_default_context(cafile=cert)
        c = http.client.HTTPSConnection("127.0.0.1", srv.port, context=context, timeout=30)
        c.request("POST", "/api/v1/partidas?nombre=TLS", body=replay)
        r = c.getresponse()
        body = json.loads(r.read())
        run.check(r.status == 201 and body["nombre"] == "TLS", "a submission over HTTPS: %s %s" % (r.status, body))
        c.close()
        status, _, _ = srv.request("GET", "/api/v1/estado")
        run.check(status is None, "plain HTTP on the HTTPS port gets no answer: %s" % status)
    finally:
        srv.stop()


def command_line(run, server_bin, work):
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    busy = "127.0.0.1:%d" % taken.getsockname()[1]
    db = os.path.join(work, "linea.db")
    for args, status, text in ((["--db", db, "--listen", busy], 1, "cannot listen on " + busy),
                               (["--db", "/nonexistent/folder/t.db", "--list"], 1, "the database cannot be used"),
                               (["--help"], 0, "--listen ADDR:PORT"), (["--version"], 0, "vorn-tablero 1.0.0"),
                               (["--bogus"], 64, "unknown option"), (["--listen", "nowhere"], 64, "--listen"),
                               (["--workers", "0"], 64, "--workers"), (["stray"], 64, "unexpected argument"),
                               (["--cert", "x.pem"], 64, "--cert and --key")):
        r = subprocess.run([server_bin] + args, capture_output=True, text=True, timeout=30)
        run.check(r.returncode == status and text in r.stdout + r.stderr,
                  "%s: status %s, %r" % (" ".join(args), r.returncode, r.stdout + r.stderr))
    taken.close()


def two_servers(run, server_bin, vorn, url, first):
    """A second process on the same PostgreSQL: submissions to both at once, one ranking seen from both."""
    other = Server(server_bin, url, "--workers", "2", "--rate", "0")
    try:
        games = distinct_games(vorn, corpus("partida_linux"), 8, start=1000)
        statuses = [None] * len(games)
        addresses = [run.address() for _ in games]

        def send(i):
            statuses[i] = (first if i % 2 else other).submit(games[i], "P%d" % i, addresses[i])[0]
        # Four at a time, two to each: the first server has two verifiers and no queue.
        for batch in range(0, len(games), 4):
            threads = [threading.Thread(target=send, args=(i,)) for i in range(batch, min(batch + 4, len(games)))]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        run.check(statuses == [201] * len(games), "submissions to two servers at once: %s" % statuses)
        a = first.request("GET", "/api/v1/tabla?limite=1000")[2]
        b = other.request("GET", "/api/v1/tabla?limite=1000")[2]
        run.check(a == b and sum(1 for e in a["entradas"] if e["nombre"].startswith("P")) == len(games),
                  "both servers show one ranking")
        status, _, body = other.submit(games[1], "Q", "10.250.0.1")
        run.check(status == 409, "a game stored through one server is a repeat at the other: %s %s" % (status, body))
    finally:
        other.stop()


def main():
    server_bin, vorn, larga, engine = sys.argv[1:5]
    run = Run()
    work = tempfile.mkdtemp(prefix="e2e-tablero-")
    pg = None
    try:
        long_game = os.path.join(work, "larga.rep")
        subprocess.run([larga, long_game, "10"], check=True, capture_output=True, timeout=300)
        with open(long_game, "rb") as f:
            long_game = f.read()
        web = os.path.join(work, "web")
        os.makedirs(web)
        with open(os.path.join(web, "index.html"), "wb") as f:
            f.write(b"<!DOCTYPE html><title>page build</title>")
        with open(os.path.join(web, "vorn.wasm"), "wb") as f:
            f.write(b"\0asm")
        if engine == "postgres":
            pg = Postgres()
            db = pg.url
        else:
            db = os.path.join(work, "tablero.db")
        args = ["--workers", "2", "--queue", "0", "--rate", "3", "--behind-proxy", "--web", web, "--timeout", "2"]
        srv = Server(server_bin, db, *args, log_dir=work)
        try:
            short = corpus("partida_linux")
            cases = [
                ("a ten-minute Linux game played here", long_game, "VORN", "VORN", "linux"),
                ("a game recorded by the Windows program", corpus("partida_windows"), "", "-", "windows"),
                ("a short Linux game, no name", short, None, "-", "linux"),
                ("the same inputs, the sound off", patched(short, banderas=1), "%C3%91O%C3%91O", "ÑOÑO", "linux"),
                ("the same inputs, the ship's frame", patched(short, banderas=2), "%3CB%3E%26%27", "<B>&'", "linux"),
                ("blanks and signs", patched(short, banderas=3), "A+B-1%21", "A B-1!", "linux"),
            ]
            entries = accepted(run, srv, vorn, cases)
            if run.check(len(entries) == len(cases), "every good replay taken"):
                refused(run, srv, vorn, (entries[2]["id"], short))
                table = ranking(run, srv, entries)
                page(run, srv, table, web)
                trickle(run, srv)
                if engine == "postgres":
                    two_servers(run, server_bin, vorn, db, srv)
                    table = srv.request("GET", "/api/v1/tabla?limite=1000")[2]["entradas"]
                run.check(srv.stop() == 0, "the server ends with status 0 on SIGTERM")
                gone = keeper(run, server_bin, db, table)
                srv = Server(server_bin, db, *args, log_dir=work)
                status, _, _ = srv.request("GET", "/api/v1/partidas/%d" % gone)
                run.check(status == 404, "a removed entry is gone after a restart: %s" % status)
                status, _, body = srv.request("GET", "/api/v1/partidas/%d" % table[0]["id"])
                run.check(status == 200 and body["id"] == table[0]["id"], "entries kept across a restart")
            if engine == "sqlite":
                schema_and_tls(run, server_bin, work, corpus("partida_windows"))
            command_line(run, server_bin, work)
        finally:
            srv.stop()
            if run.failures:
                print(srv.stderr()[-3000:])
    finally:
        if pg:
            pg.close()
        shutil.rmtree(work, ignore_errors=True)
    if run.failures:
        print("%d failure(s)" % len(run.failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
