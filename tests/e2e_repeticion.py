#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_repeticion.py - the real program records a whole game, proves it with --verify and shows it with --replay.

A game is started with Return and left to itself until the last life is lost; back at the table the
program is ended with Escape. The folder must then hold ultima.rep, and `vorn --verify ultima.rep`
must print its score and end with status 0, with no window. `vorn --replay ultima.rep` then shows
the game: its pictures are those of the game (the status line of lives 3, then 2), P shows the
pause's word, Escape ends it with status 0 and the exit line, and maxi.pun is neither read nor
written. A damaged copy is refused by both options with one line and status 65, before any window.

Usage: e2e_repeticion.py VORN_BINARY DATA_DIR OUTPUT_DIR   (screenshots are left in OUTPUT_DIR)
"""
import os
import subprocess
import sys
import time

from e2e_menu import GREEN, KEY_LINE, find_window, report, shot, shows, wait_for, wait_or_fail, x_and_folder, xdo

STATUS = (50, 460, 600, 476)        # "PUNTOS=...  VIDAS=...  NIVEL=..."


def status_line_drawn(img):
    """Something other than the window's corner colour where the status line goes."""
    x1, y1, x2, y2 = STATUS
    return any(img[j][i] != img[0][0] for j in range(y1, y2) for i in range(x1, x2))


def moved(a, b):
    """Pixels (every fourth) that differ between two screenshots outside the band across the middle,
    where the countdown's number and the pause's word are drawn: the scene itself moved."""
    return sum(1 for j in range(0, 480, 4) if not 224 <= j < 264 for i in range(0, 640, 4) if a[j][i] != b[j][i])


def contents(path):
    """The file's bytes; none if it is not there."""
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def main():
    vorn, data, out = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out, exist_ok=True)
    failures = []
    with x_and_folder(data, "vorn-e2e-rep-") as (env, work):
        game = None
        try:
            # A whole game, left to itself.
            game = subprocess.Popen([vorn], cwd=work, env=env, stdout=subprocess.PIPE, text=True)
            window = find_window(env, game)
            if window is None:
                failures.append("no window (status %s)" % game.poll())
                return report(failures, out)
            key_line = shows(KEY_LINE, GREEN)
            wait_or_fail(env, window, os.path.join(out, "rep_table.png"), key_line, "first table", failures, 20)
            xdo(env, "key", "--window", window, "Return")
            # The game starts when the table goes; a Return let go while it was still being drawn
            # is swallowed, so it goes again while the table stays.
            wait_for(env, window, os.path.join(out, "rep_game.png"), lambda img: not key_line(img),
                     lambda img: xdo(env, "key", "--window", window, "Return"), 30)
            wait_or_fail(env, window, os.path.join(out, "rep_over.png"), key_line, "table after the game over",
                         failures, 120)
            xdo(env, "key", "--window", window, "Escape")
            game.communicate(timeout=15)
            if not os.path.exists(os.path.join(work, "ultima.rep")):
                failures.append("no ultima.rep after the game over")
                return report(failures, out)
            table = contents(os.path.join(work, "maxi.pun"))

            # Proven without a window: no display at all.
            bare = {k: v for k, v in env.items() if k not in ("DISPLAY", "SDL_VIDEODRIVER")}
            start = time.monotonic()
            v = subprocess.run([vorn, "--verify", "ultima.rep"], cwd=work, env=bare, capture_output=True, text=True,
                               timeout=30)
            took = time.monotonic() - start
            if v.returncode != 0 or not v.stdout.startswith("score 0, level 0, ") or \
                    "file intact; the game agrees with its record" not in v.stdout or v.stderr:
                failures.append("--verify: status %d, %r %r" % (v.returncode, v.stdout, v.stderr))
            print("verified in %.3f s: %s" % (took, v.stdout.strip()))
            # The game held a countdown and a death animation, seconds of waiting when played: none are waited.
            if took > 3:
                failures.append("--verify took %.1f s: it waited for the game's pauses" % took)

            # Watched again in the window.
            game = subprocess.Popen([vorn, "--replay", "ultima.rep"], cwd=work, env=env, stdout=subprocess.PIPE,
                                    text=True)
            window = find_window(env, game)
            if window is None:
                failures.append("no window (status %s)" % game.poll())
                return report(failures, out)
            countdown = wait_or_fail(env, window, os.path.join(out, "rep_replay.png"), status_line_drawn,
                                     "status line in the replay", failures, 15)
            # Play begins when the scene moves: through the countdown only its number changes.
            before = wait_or_fail(env, window, os.path.join(out, "rep_before_pause.png"),
                                  lambda img: moved(countdown, img) > 0, "play in the replay", failures, 30)
            xdo(env, "key", "--window", window, "p")
            # Paused once the word is there and two screenshots in a row are alike; then a second
            # more, in which a replay going on would move a ship or an enemy.
            last = [before]

            def held(img):
                alike, last[0] = img == last[0], img
                return alike and any(img[j][i] != before[j][i] for j in range(232, 248) for i in range(280, 360))

            paused = wait_for(env, window, os.path.join(out, "rep_paused.png"), held, seconds=30)
            time.sleep(1)
            still = shot(env, window, os.path.join(out, "rep_still.png"))
            changed = sum(1 for j in range(0, 480, 4) for i in range(0, 640, 4) if paused[j][i] != still[j][i])
            if changed:
                failures.append("the replay went on while paused (%d pixels changed)" % changed)
            word = sum(1 for j in range(232, 248) for i in range(280, 360) if paused[j][i] != before[j][i])
            if word == 0:
                failures.append("no pause word over the replay")
            xdo(env, "key", "--window", window, "p")
            wait_or_fail(env, window, os.path.join(out, "rep_again.png"), lambda img: moved(paused, img) > 0,
                         "replay going on after the pause", failures, 30)
            xdo(env, "key", "--window", window, "Escape")
            text, _ = game.communicate(timeout=15)
            if game.returncode != 0 or not text.endswith("\n\n") or "Fin_" not in text:
                failures.append("--replay ended with status %s and %r" % (game.returncode, text[-80:]))
            if contents(os.path.join(work, "maxi.pun")) != table:
                failures.append("--replay changed maxi.pun")

            # A damaged copy: one line, status 65, no window wanted.
            with open(os.path.join(work, "ultima.rep"), "rb") as f:
                damaged = bytearray(f.read())
            damaged[70 if len(damaged) > 72 else 20] ^= 0x40
            with open(os.path.join(work, "mala.rep"), "wb") as f:
                f.write(damaged)
            for option in ("--verify", "--replay"):
                r = subprocess.run([vorn, option, "mala.rep"], cwd=work, env=bare, capture_output=True, text=True,
                                   timeout=30)
                if r.returncode != 65 or r.stderr.count("\n") != 1 or not r.stderr.startswith("vorn: mala.rep: "):
                    failures.append("%s of a damaged file: status %d, %r" % (option, r.returncode, r.stderr))
        finally:
            if game is not None and game.poll() is None:
                game.kill()
                game.wait()
    return report(failures, out)


if __name__ == "__main__":
    sys.exit(main())
