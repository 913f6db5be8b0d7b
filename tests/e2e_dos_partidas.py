#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_dos_partidas.py - two copies of the real program in one folder, each setting a record: neither is lost.

Both start on a table whose scores are all below zero, so each first screen asks for a name at once;
both have read the table before either saves. The first saves AAA, then the second BBB: the second's
table screen and the file must hold both (the tie goes to the older entry), and nothing but the table
and the data files may be left in the folder.

Usage: e2e_dos_partidas.py VORN_BINARY DATA_DIR OUTPUT_DIR   (screenshots are left in OUTPUT_DIR)
"""
import os
import struct
import subprocess
import sys
import time

from e2e_menu import DATA, GREEN, KEY_LINE, count, find_window, report, shot, shows, wait_or_fail, x_and_folder, xdo

YELLOW, RED = (255, 255, 0), (255, 0, 0)
PROMPT = (20, 80, 620, 96)          # "ESTAS ENTRE LOS CINCO PRIMEROS ..."
TITLE = (180, 80, 480, 96)          # "MAXIMAS PUNTUACIONES"
ENTRY = (260, 120, 360, 140)        # the name entry box, its text in white
WHITE = (255, 255, 255)


def name_box(r):
    return (200, 160 + 16 * r, 330, 176 + 16 * r)


def until_entry_takes_keys(env, window, path, what, failures, seconds=90):
    """Keys let go in the entry box's first second are thrown away, however long that second lasts
    on a loaded machine: a probe letter is typed until the box shows it, then erased."""
    end = time.monotonic() + seconds
    while count(shot(env, window, path), ENTRY, WHITE) == 0:
        if time.monotonic() > end:
            failures.append("the entry box in %s took no key after %d s" % (what, seconds))
            return
        xdo(env, "type", "x")
        time.sleep(0.3)
    while count(shot(env, window, path), ENTRY, WHITE) > 0:
        if time.monotonic() > end:
            failures.append("the probe letter in %s was not erased after %d s" % (what, seconds))
            return
        xdo(env, "key", "BackSpace")
        time.sleep(0.3)


def main():
    vorn, data, out = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out, exist_ok=True)
    failures = []
    # Wide enough for the two windows side by side.
    with x_and_folder(data, "vorn-e2e-dos-", "1400x600x24") as (env, work):
        games = []
        try:
            with open(os.path.join(work, "maxi.pun"), "wb") as f:
                f.write(struct.pack("<5i", -1, -2, -3, -4, -5) + bytes(48))
            windows = []
            for i in range(2):
                games.append(subprocess.Popen([vorn], cwd=work, env=env, stdout=subprocess.PIPE, text=True))
                window = find_window(env, games[i])
                if window is None:
                    raise RuntimeError("game %d opened no window (status %s)" % (i + 1, games[i].poll()))
                xdo(env, "windowmove", window, str(700 * i), "0")
                windows.append(window)
            for i, window in enumerate(windows):
                wait_or_fail(env, window, os.path.join(out, "dos_%d_prompt.png" % i), shows(PROMPT, YELLOW),
                             "name prompt in game %d" % (i + 1), failures)
            screens = []
            for i, (window, typed) in enumerate(zip(windows, ["aaa", "bbb"])):
                xdo(env, "windowfocus", "--sync", window)
                until_entry_takes_keys(env, window, os.path.join(out, "dos_%d_entry.png" % i), "game %d" % (i + 1),
                                       failures)
                xdo(env, "type", "--delay", "150", typed)
                xdo(env, "key", "Return")
                screens.append(wait_or_fail(env, window, os.path.join(out, "dos_%d_table.png" % i),
                                            shows(TITLE, RED), "table in game %d" % (i + 1), failures))
            # The first game shows its own record; the second the first's too, above its own.
            rows = [[count(img, name_box(r), YELLOW) > 0 for r in range(5)] for img in screens]
            if rows[0] != [True, False, False, False, False]:
                failures.append("first game's table: names in rows %s" % rows[0])
            if rows[1] != [True, True, False, False, False]:
                failures.append("second game's table: names in rows %s, not both records" % rows[1])

            with open(os.path.join(work, "maxi.pun"), "rb") as f:
                table = f.read()
            scores = list(struct.unpack("<5i", table[:20])) if len(table) == 68 else []
            names = ["".join(chr(table[20 + 6 * k + r]) for k in range(3)) for r in range(2)] if scores else []
            if scores != [0, 0, -1, -2, -3] or names != ["AAA", "BBB"]:
                failures.append("maxi.pun holds %s %s, not both records" % (scores, names))

            for i, (window, game) in enumerate(zip(windows, games)):
                wait_or_fail(env, window, os.path.join(out, "dos_%d_end.png" % i), shows(KEY_LINE, GREEN),
                             "key line in game %d" % (i + 1), failures)
                xdo(env, "windowfocus", "--sync", window)
                time.sleep(0.3)
                xdo(env, "key", "Escape")
                try:
                    game.communicate(timeout=15)
                except subprocess.TimeoutExpired:
                    failures.append("Escape did not end a game")
                else:
                    if game.returncode != 0:
                        failures.append("exit status %d" % game.returncode)
            left = sorted(set(os.listdir(work)) - set(DATA) - {"maxi.pun"})
            if left:
                failures.append("left in the folder: %s" % left)
        finally:
            for game in games:
                if game.poll() is None:
                    game.kill()
                    game.wait()
    return report(failures, out)


if __name__ == "__main__":
    sys.exit(main())
