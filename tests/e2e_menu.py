#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_menu.py - the real program on its own X server: the first screen, Return starts a game, Escape ends it.

Usage: e2e_menu.py VORN_BINARY DATA_DIR OUTPUT_DIR   (screenshots are left in OUTPUT_DIR)

Its helpers (the X server, a folder with the data files, the program's environment, screenshots and
waits, the report) serve the other end-to-end scripts as well.
"""
import atexit
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

DATA = ["vorn0.jpg", "vorn.png", "tirel.ttf", "acomer4.wav", "adisparo.wav", "amuerte.wav",
        "avolver.wav", "aover.wav", "abeep.wav"]

GREEN = (0, 255, 0)
KEY_LINE = (170, 410, 520, 434)     # "Press any key   ESC(Exit)", the first screen's last line

# Where each text of the first screen starts, how far it may reach, and its colour.
REGIONS = [
    ("title", (180, 80, 480, 96), (255, 0, 0)),
    ("underline", (180, 96, 480, 112), (255, 0, 0)),
] + [("score row %d" % (r + 1), (358, 160 + 16 * r, 380, 176 + 16 * r), (255, 255, 0)) for r in range(5)] + [
    ("hint line", (160, 360, 520, 384), (255, 0, 100)),
    ("key line", KEY_LINE, GREEN),
]


def start_xvfb(screen="800x600x24"):
    """An Xvfb on a display it picks itself: (its process, the display's name).

    -noreset: by default the server starts itself afresh whenever its last client leaves, and a
    client that connects just then is refused. The tests' own xdotool calls come and go while the
    program under test connects, so on a loaded machine the program was sometimes refused its
    display ("x11 not available", status 1) and the test failed for no fault of the game."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not report a display")
        number += chunk
    os.close(r)
    return xvfb, ":" + number.decode().strip()


def stop(proc):
    """Ends a process this script started: asked to, then killed if it is still there after 5 s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wait_or_kill(proc, seconds):
    """The exit status of a process this script started once it ends, killed if it has not within
    `seconds`."""
    try:
        return proc.wait(seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def copy_data(data, work, missing=()):
    """The folder `work`, with the game's data files from `data` copied in but those in `missing`."""
    for f in DATA:
        if f not in missing:
            shutil.copy(os.path.join(data, f), work)
    return work


_no_settings = []


def game_env(display, **extra):
    """The environment of the program under test on `display`, with `extra` on top: X11, no sound
    device unless the test's own environment names one, and no settings file unless `extra` says
    where: the settings of whoever runs the tests (a scale, full screen) must not reach the program."""
    if not _no_settings:
        _no_settings.append(tempfile.mkdtemp(prefix="vorn-sin-ajustes-"))
        os.chmod(_no_settings[0], 0o755)  # some runs are another, unprivileged user's
        atexit.register(shutil.rmtree, _no_settings[0], True)
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", XDG_CONFIG_HOME=_no_settings[0])
    env.update(extra)
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    return env


@contextlib.contextmanager
def x_and_folder(data, prefix="vorn-e2e-", screen="800x600x24"):
    """An Xvfb and a fresh folder holding the data files: (the program's environment on that display,
    the folder). Afterwards the folder is removed and the server ended."""
    xvfb, display = start_xvfb(screen)
    try:
        work = tempfile.mkdtemp(prefix=prefix)
        try:
            yield game_env(display), copy_data(data, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    finally:
        stop(xvfb)


def xdo(env, *args):
    return subprocess.run(["xdotool"] + list(args), env=env, check=True, capture_output=True, text=True).stdout


def find_window(env, proc, name="^SDL2$", seconds=150):
    """The id of the window titled `name` that the process `proc` opened; None if it ends first.

    Asked for by the process's id, so that a window a program that has just ended left behind (the X
    server takes it down when it gets round to it) is never taken for the new one. No fixed time: on
    a loaded machine the window comes when the program gets there, which took tens of seconds for the
    sanitized build, so the wait ends when the process ends, and after `seconds` only as a last
    resort. xdotool ends with an error when a window goes away while it looks: it looks again."""
    end = time.monotonic() + seconds
    while proc.poll() is None and time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--all", "--pid", str(proc.pid), "--name", name], env=env,
                               capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.05)
    return None


def shot(env, window, path):
    """The window's pixels as rows of (r, g, b), taken from a screenshot of the root window.

    On a machine loaded by other tests a grab has been seen to come out unreadable once; it is taken
    again then, and the last error is shown if it never reads."""
    for attempt in range(3):
        subprocess.run(["import", "-window", "root", path], env=env, check=True)
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, check=True,
                             capture_output=True, text=True).stdout
        g = dict(line.split("=", 1) for line in geo.split())
        x, y = int(g["X"]), int(g["Y"])
        done = subprocess.run(["convert", path, "-crop", "640x480+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                              capture_output=True)
        raw = done.stdout
        if done.returncode == 0 and len(raw) == 640 * 480 * 3:
            break
        print("screenshot %s unreadable (attempt %d): %s" % (path, attempt + 1, done.stderr.decode(errors="replace")))
        time.sleep(0.5)
    else:
        raise RuntimeError("no readable screenshot of the window")
    return [[tuple(raw[(j * 640 + i) * 3:(j * 640 + i) * 3 + 3]) for i in range(640)] for j in range(480)]


def count(img, box, colour):
    x1, y1, x2, y2 = box
    return sum(1 for j in range(y1, y2) for i in range(x1, x2) if img[j][i] == colour)


def black(img):
    return sum(1 for row in img for p in row if p == (0, 0, 0))


def wait_for(env, window, path, ready, again=None, seconds=90):
    """Screenshots of the window until `ready` holds for one, which it returns (or the last).

    `again`, when given, is called every few seconds with the latest screenshot while waiting."""
    end = time.monotonic() + seconds
    next_again = time.monotonic() + 3
    while True:
        img = shot(env, window, path)
        if ready(img) or time.monotonic() > end:
            return img
        if again is not None and time.monotonic() > next_again:
            again(img)
            next_again = time.monotonic() + 3
        time.sleep(0.2)


def shows(box, colour):
    """A test of a screenshot: some pixel in the box has the colour."""
    return lambda img: count(img, box, colour) > 0


def wait_or_fail(env, window, path, ready, what, failures, seconds=90):
    """wait_for, and a failure noted when `ready` never held: the last screenshot."""
    img = wait_for(env, window, path, ready, seconds=seconds)
    if not ready(img):
        failures.append("no %s after %d s" % (what, seconds))
    return img


def main():
    vorn, data, out = sys.argv[1], sys.argv[2], sys.argv[3]
    failures = []
    with x_and_folder(data) as (env, work):
        game = None
        key_line = shows(KEY_LINE, GREEN)
        try:
            err = tempfile.TemporaryFile("w+")  # shown when something fails
            game = subprocess.Popen([vorn], cwd=work, env=env, stdout=subprocess.PIPE, stderr=err, text=True)
            window = find_window(env, game)
            if window is None:
                err.seek(0)
                failures.append("no window (the program %s; on standard error %r)" % (
                    "ended with status %s" % game.poll() if game.poll() is not None else "still runs",
                    err.read()[-3000:]))
                return report(failures, out)
            # The first screen is whole once its last line, the key line, is there: 3 s after the start
            # on an idle machine, later on a loaded one.
            first = wait_for(env, window, os.path.join(out, "e2e_first_screen.png"), key_line)
            for name, box, colour in REGIONS:
                if count(first, box, colour) == 0:
                    failures.append("first screen: no %s in %s" % (name, colour))
            # Nothing but the texts: the names are empty on a first run.
            if count(first, (200, 160, 350, 240), (255, 255, 0)) != 0:
                failures.append("first screen: yellow where the empty names are")

            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=False)
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)

            def again(img):
                # A key let go while the program was still drawing the screen is swallowed: while the
                # first screen is up, Return goes again.
                if key_line(img):
                    subprocess.run(["xdotool", "key", "Return"], env=env, check=True)

            playing = wait_for(env, window, os.path.join(out, "e2e_game.png"),
                               lambda img: black(img) <= 640 * 480 // 2, again)
            if black(playing) > 640 * 480 // 2:
                failures.append("after Return: %d of %d pixels black, no game scene" % (black(playing), 640 * 480))

            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            try:
                # At once, or after the animation and the countdown if an enemy got the ship first.
                stdout, _ = game.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                failures.append("Escape did not end the program")
            else:
                if game.returncode != 0:
                    failures.append("exit status %d" % game.returncode)
                if "Fin_VORN SDL2_2023_ " not in stdout or not stdout.endswith("\n\n"):
                    failures.append("exit line missing: %r" % stdout[-120:])
            if failures:
                err.seek(0)
                print("the program's standard error: %r" % err.read()[-3000:])
        finally:
            if game is not None and game.poll() is None:
                game.kill()
                game.wait()
    return report(failures, out)


def report(failures, out):
    for f in failures:
        print("FAIL:", f)
    print("screenshots in", out)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
