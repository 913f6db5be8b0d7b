#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""fault_tablero.py - the board server under faults: killed while clients submit, its database stopped
under load, hostile replays, its verifiers killed in the middle of a game.

- kill -9 of the server while four clients submit forty games, then a restart on the same database:
  every game that got a 201 is there, and after the unanswered ones are sent again every game is on
  the board exactly once (SQLite, and PostgreSQL when asked for).
- PostgreSQL stopped while clients submit: 503s with Retry-After and estado 503, then started again:
  the clients' retries go in, no acknowledged entry lost, none twice.
- the longest game the reader takes (720,000 ticks after 100,000,000 numbers drawn) played out and
  refused while the server goes on answering; a game's process stopped (SIGSTOP) dropped at the
  verifier's time limit; a worker killed mid-game, and a game's process killed: that submission's
  422, and the next one is taken; a memory limit too small to play in: 422, not a crash.

Usage: fault_tablero.py VORN_TABLERO VORN sqlite|postgres [SANITIZED]   (ON: a build with AddressSanitizer)
"""
import os
import signal
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tablero import Postgres, Server, children, corpus, distinct_games, ten_hours  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def board(srv):
    status, _, body = srv.request("GET", "/api/v1/tabla?limite=1000")
    return body["entradas"] if status == 200 else None


def send_all(srv, games, names, results, retry_503=False, stop=None):
    """Submits each game in turn from one client; results[name] = (status, id)."""
    for game, name in zip(games, names):
        while True:
            status, hdrs, body = srv.submit(game, name)
            if status == 503 and retry_503 and not (stop and stop.is_set()):
                time.sleep(min(int(hdrs.get("retry-after", "1")), 1) * 0.5)
                continue
            break
        results[name] = (status, body.get("id") if isinstance(body, dict) else None)
        if stop and stop.is_set() and not retry_503:
            return


def every_game_once(srv, games, names, results, label):
    """Acknowledged entries all there; the rest sent again; each game on the board exactly once."""
    entries = board(srv)
    by_name = {}
    for e in entries:
        by_name.setdefault(e["nombre"], []).append(e)
    lost = [n for n, (s, i) in results.items() if s == 201 and [e["id"] for e in by_name.get(n, [])] != [i]]
    check(not lost, "%s: acknowledged entries missing: %s" % (label, lost))
    check(all(len(v) == 1 for v in by_name.values()), "%s: an entry twice" % label)
    for game, name in zip(games, names):
        if results.get(name, (None,))[0] != 201:
            status, _, body = srv.submit(game, name)
            check(status in (201, 409), "%s: %s sent again: %s %s" % (label, name, status, body))
    entries = board(srv)
    got = sorted(e["nombre"] for e in entries if e["nombre"] in names)
    check(got == sorted(names), "%s: every game once on the board (%d of %d)" % (label, len(got), len(names)))


def killed_server(server_bin, db, games, work):
    names = ["K%04d" % i for i in range(len(games))]
    srv = Server(server_bin, db, "--workers", "4", "--queue", "16", "--rate", "0", log_dir=work)
    results = {}
    threads = [threading.Thread(target=send_all, args=(srv, games[i::4], names[i::4], results)) for i in range(4)]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 30
    while sum(1 for s, _ in results.values() if s == 201) < len(games) // 3 and time.monotonic() < deadline:
        time.sleep(0.005)
    srv.kill()
    for t in threads:
        t.join()
    acked = sum(1 for s, _ in results.values() if s == 201)
    check(0 < acked < len(games), "kill -9 came in the middle: %d of %d acknowledged" % (acked, len(games)))
    srv = Server(server_bin, db, "--workers", "4", "--rate", "0", log_dir=work)
    try:
        every_game_once(srv, games, names, results, "after kill -9")
    finally:
        srv.stop()


def database_stopped(server_bin, pg, games, work):
    names = ["D%04d" % i for i in range(len(games))]
    srv = Server(server_bin, pg.url, "--workers", "4", "--queue", "16", "--rate", "0", log_dir=work)
    try:
        results = {}
        threads = [threading.Thread(target=send_all, args=(srv, games[i::4], names[i::4], results, True))
                   for i in range(4)]
        for t in threads:
            t.start()
        while sum(1 for s, _ in results.values() if s == 201) < 5:
            time.sleep(0.005)
        pg.stop()
        time.sleep(0.5)
        status, hdrs, body = srv.request("GET", "/api/v1/estado")
        check(status == 503 and "retry-after" in hdrs, "estado with the database stopped: %s %s" % (status, body))
        status, hdrs, body = srv.submit(games[0], "DOWN")
        check(status == 503 and body.get("error") == "base" and hdrs.get("retry-after", "").isdigit(),
              "a submission with the database stopped: %s %s" % (status, body))
        time.sleep(1)
        pg.start()
        for t in threads:
            t.join()
        status, _, _ = srv.request("GET", "/api/v1/estado")
        check(status == 200, "estado once the database is back: %s" % status)
        check(all(s in (201, 409) for s, _ in results.values()), "every client's retries went in: %s" % results)
        every_game_once(srv, games, names, results, "after the database came back")
    finally:
        srv.stop()


def grandchildren(srv):
    kids = []
    for w in srv.workers():
        try:
            kids += children(w)
        except OSError:
            pass
    return kids


def during_long_game(srv, act):
    """Submits the longest game and, once its game's process runs, does act(); the submission's answer."""
    answer = []
    t = threading.Thread(target=lambda: answer.append(srv.submit(ten_hours(), "LARGA")))
    t.start()
    deadline = time.monotonic() + 5
    while not grandchildren(srv) and time.monotonic() < deadline:
        time.sleep(0.002)
    check(grandchildren(srv), "the long game's process seen running")
    act()
    t.join()
    return answer[0]


def hostile(server_bin, db, good, other, work, sanitized):
    srv = Server(server_bin, db, "--workers", "1", "--queue", "4", "--rate", "0", log_dir=work)
    try:
        # The longest game the reader takes: played out within its limits, refused, and the server
        # answers meanwhile.
        statuses = []
        status, _, body = during_long_game(srv, lambda: statuses.append(srv.request("GET", "/api/v1/estado")[0]))
        check(status == 422 and body["error"] == "no_conforme" and "720000 ticks" in body["motivo"],
              "the longest game the reader takes: %s %s" % (status, body))
        check(statuses == [200], "estado while it plays: %s" % statuses)

        workers = srv.workers()
        status, _, body = during_long_game(srv, lambda: [os.kill(w, signal.SIGKILL) for w in srv.workers()])
        check(status == 422 and body["error"] == "sin_veredicto" and "verifier stopped" in body["motivo"],
              "a worker killed mid-game: %s %s" % (status, body))
        check(len(srv.workers()) == len(workers) and srv.workers() != workers, "the killed worker is replaced")

        status, _, body = during_long_game(srv, lambda: [os.kill(g, signal.SIGKILL) for g in grandchildren(srv)])
        check(status == 422 and body["error"] == "sin_veredicto" and "died" in body["motivo"],
              "a game's process killed: %s %s" % (status, body))

        status, _, body = srv.submit(good, "BIEN")
        check(status == 201, "a good game after all that: %s %s" % (status, body))
    finally:
        srv.stop()

    # A game's process that stops answering is dropped at twice its CPU limit on the clock.
    srv = Server(server_bin, db, "--workers", "1", "--rate", "0", "--cpu-limit", "1", log_dir=work)
    try:
        def stop_game():
            for g in grandchildren(srv):
                os.kill(g, signal.SIGSTOP)
        start = time.monotonic()
        status, _, body = during_long_game(srv, stop_game)
        took = time.monotonic() - start
        check(status == 422 and body["error"] == "sin_veredicto" and "time limit" in body["motivo"] and took < 6,
              "a game's process that hangs: %s %s after %.1f s" % (status, body, took))
    finally:
        srv.stop()

    # AddressSanitizer's build plays without the memory limit (its shadow needs the address space).
    if sanitized:
        return
    srv = Server(server_bin, db, "--workers", "1", "--rate", "0", "--memory-limit", "32", log_dir=work)
    try:
        status, _, body = srv.submit(other, "POCA")
        check(status == 422 and body["error"] == "sin_veredicto", "too little memory to play in: %s %s" % (status, body))
        check(srv.request("GET", "/api/v1/estado")[0] == 200, "the server lives on")
    finally:
        srv.stop()


def main():
    server_bin, vorn, engine = sys.argv[1:4]
    sanitized = len(sys.argv) > 4 and sys.argv[4].upper() in ("ON", "1", "TRUE")
    work = tempfile.mkdtemp(prefix="fault-tablero-")
    pg = None
    try:
        games = distinct_games(vorn, corpus("partida_linux"), 81)
        if engine == "postgres":
            pg = Postgres()
            db = pg.url
        else:
            db = os.path.join(work, "tablero.db")
        killed_server(server_bin, db, games[:40], work)
        if pg:
            database_stopped(server_bin, pg, games[40:], work)
        hostile(server_bin, db, corpus("partida_windows"), games[80], work, sanitized)
    finally:
        if pg:
            pg.close()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
