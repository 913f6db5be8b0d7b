#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_sin_sonido.py - the real program on a machine whose sound device cannot be opened, under Xvfb: started without a terminal (as from the desktop's menu) it says so in a message box as well, which draws at once; from a terminal only on standard error.

Usage: e2e_sin_sonido.py VORN_BINARY DATA_DIR OUTPUT_DIR   (the box's screenshot is left in OUTPUT_DIR)
Needs Xvfb, xdotool, xwininfo, ImageMagick's import, script (util-linux) and Python's PIL.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

from e2e_game import check, failures
from e2e_menu import copy_data, game_env, start_xvfb, stop, wait_or_kill

LINE = b"vorn: no sound device could be opened; 'vorn --noaudio' plays without sound\n"


def box(env, proc, seconds):
    """The id of a top-level window titled "vorn" (SDL's message box gives no process id), or None."""
    end = time.monotonic() + seconds
    while proc.poll() is None and time.monotonic() < end:
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True).stdout
        # The name, not the class: the game's own window ("SDL2") has the class "vorn" too.
        ids = [line.split()[0] for line in tree.splitlines() if line.split()[1:2] == ['"vorn":']]
        if ids:
            return ids[0]
        time.sleep(0.05)
    return None


def size(env, window):
    info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
    return int(info.split("Width:")[1].split()[0]), int(info.split("Height:")[1].split()[0])


def main():
    binary, data, shots = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(shots, exist_ok=True)
    xvfb, display = start_xvfb("1024x768x24")
    work = copy_data(data, tempfile.mkdtemp(prefix="vorn-sin-sonido-"))
    env = game_env(display, SDL_AUDIODRIVER="no-such-driver", XDG_CONFIG_HOME=work)
    try:
        # No terminal: standard error goes to a file, as the desktop's menu sends it nowhere.
        with open(os.path.join(work, "err.txt"), "w+b") as err:
            proc = subprocess.Popen([binary], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=err)
            w = box(env, proc, 60)
            if check(w is not None, "without a terminal, a message box"):
                # Looked at right away, before anything could have moved or uncovered it.
                path = os.path.join(shots, "sin-sonido.png")
                subprocess.run(["import", "-window", w, path], env=env, check=True, timeout=30)
                img = Image.open(path).convert("L")
                bright = sum(1 for p in img.getdata() if p > 180)
                check(bright > 500, "the box shows its text at once (%d bright pixels)" % bright)
                check(size(env, w)[0] <= 1024, "the box fits the screen's width")
                bw, bh = size(env, w)
                subprocess.run(["xdotool", "mousemove", "--window", w, str(bw // 2), str(bh - 30), "click", "1"],
                               env=env, timeout=10)
            status = wait_or_kill(proc, 20)
            err.seek(0)
            said = err.read()
        check(status == 1, "the box's OK ends it with status 1 (%r)" % status)
        check(said == LINE, "standard error: %r" % said)

        # From a terminal the line there is enough: no box, and the program ends at once.
        command = "cd %s && exec %s" % (shlex.quote(work), shlex.quote(binary))
        t0 = time.monotonic()
        proc = subprocess.Popen(["script", "-qec", command, "/dev/null"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        w = box(env, proc, 60)
        out = proc.communicate(timeout=30)[0]
        check(w is None, "from a terminal, no box")
        check(proc.returncode == 1, "status 1 (%r)" % proc.returncode)
        check(LINE.rstrip() in out, "the line on the terminal: %r" % out[-200:])
        print("from a terminal it ended after %.1f s" % (time.monotonic() - t0))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        stop(xvfb)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
