#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_guardar.py - the real program setting a record where the table can and cannot be saved.

Usage: e2e_guardar.py VORN_BINARY DATA_DIR SHOTS_DIR

Each run starts on its own Xvfb with a table whose fifth score is below zero, so the first screen asks
for a name at once; A, B and Return are typed, the table screen is photographed (kept in SHOTS_DIR),
and Escape ends the run. The folders:
- writable: the file is the one the game has always written, byte for byte, and nothing is said;
- read-only (chmod 555, the game run as an unprivileged user when this runs as root, since root
  writes anyway): the table goes to $XDG_DATA_HOME/vorn/, made then, starting from the working
  folder's table, said once on standard error; a second run reads it back and adds to it;
- read-only with no player's folder to be had: the designed line on standard output, one line on
  standard error naming the file and the reason, and a red line below the table on screen;
- full: a tmpfs just large enough for the data files, filled up (mounted when this runs as root,
  else in a user namespace of its own, else left out): the save fails for want of space.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

from e2e_game import DATA, Xserver, check, failures, table_below_zero
from e2e_menu import copy_data, game_env

NADIE = 65534            # the unprivileged user the read-only runs take when this runs as root
SIN_GUARDAR = (100, 272, 540, 296)   # where the "not saved" line is drawn, in the window


def con_record(tabla, score, nombre):
    """The table after the game's insertion of a record, as its file."""
    scores = [int.from_bytes(tabla[4 * i:4 * i + 4], "little", signed=True) for i in range(5)] + [0]
    names = [[tabla[20 + 6 * k + r] for r in range(6)] for k in range(8)]
    scores[4] = score
    for k in range(8):
        names[k][4] = 0
    for k, ch in enumerate(nombre[:7].encode("latin-1")):
        names[k][4] = ch
    for i in (3, 2, 1, 0):
        if scores[i] < scores[i + 1]:
            scores[5], scores[i], scores[i + 1] = scores[i], scores[i + 1], scores[i]
            for k in range(8):
                names[k][5], names[k][i], names[k][i + 1] = names[k][i], names[k][i + 1], names[k][i]
    return b"".join((s & 0xFFFFFFFF).to_bytes(4, "little") for s in scores[:5]) + bytes(
        names[k][r] for k in range(8) for r in range(6))


def descendientes(pid):
    """The ids of every living descendant of process pid, read from /proc."""
    hijos = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/stat" % d) as f:
                    padre = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            hijos.setdefault(padre, []).append(int(d))
    todos, pendientes = [], [pid]
    while pendientes:
        for h in hijos.get(pendientes.pop(), []):
            todos.append(h)
            pendientes.append(h)
    return todos


class Run:
    def __init__(self, binary, work, x, env_extra=None, como=None):
        self.env = game_env(x.display, **(env_extra or {}))
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen((como or []) + [binary], cwd=work, env=self.env, stdout=self.out,
                                     stderr=self.err)
        self.window = None

    def tool(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, timeout=20).stdout.decode()

    def find_window(self):
        # The window of this run's program, which a wrapper (the full disk's mount) starts as its
        # child: asked for by the process or its descendants, never by name alone, since an earlier
        # run's window may linger on the shared X server. The wait ends when the program does.
        deadline = time.time() + 150
        while time.time() < deadline and self.proc.poll() is None:
            for pid in [self.proc.pid] + descendientes(self.proc.pid):
                ids = self.tool("xdotool", "search", "--all", "--pid", str(pid), "--name", "^SDL2$").split()
                if ids:
                    self.window = ids[0]
                    self.tool("xdotool", "mousemove", "--window", self.window, "100", "100")
                    return True
            time.sleep(0.05)
        return False

    def record(self, shot):
        """Types AB and Return in the entry box, photographs the table, and ends with Escape."""
        if not self.find_window():
            return None
        t0 = time.time()
        for at, key in ((1.5, "a"), (1.8, "b"), (2.1, "Return")):
            time.sleep(max(0.0, t0 + at - time.time()))
            self.tool("xdotool", "key", key)
        time.sleep(max(0.0, t0 + 2.1 + 1.0 - time.time()))
        subprocess.run(["import", "-window", self.window, shot], env=self.env, check=True, timeout=20)
        time.sleep(max(0.0, t0 + 2.1 + 3.6 - time.time()))
        self.tool("xdotool", "key", "Escape")
        try:
            status = self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = None
        return status, Image.open(shot).convert("RGB")

    def texts(self):
        self.out.seek(0)
        self.err.seek(0)
        return self.out.read().decode("latin-1"), self.err.read().decode("latin-1")


def red_line(img):
    x1, y1, x2, y2 = SIN_GUARDAR
    return sum(1 for y in range(y1, y2) for x in range(x1, x2) if img.getpixel((x, y)) == (255, 0, 0))


def preparar(data, base, nombre):
    work = os.path.join(base, nombre)
    os.makedirs(work)
    copy_data(data, work)
    with open(os.path.join(work, "maxi.pun"), "wb") as f:
        f.write(table_below_zero())
    return work


def leer(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def main():
    binary, data, shots = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(shots, exist_ok=True)
    root = os.geteuid() == 0
    como = ["setpriv", "--reuid=%d" % NADIE, "--regid=%d" % NADIE, "--clear-groups"] if root else None
    base = tempfile.mkdtemp(prefix="vorn-guardar-")
    os.chmod(base, 0o755)
    x = Xserver()
    try:
        esperado = con_record(table_below_zero(), 0, "AB")

        # Writable: as always.
        work = preparar(data, base, "escribible")
        casa = os.path.join(base, "casa-escribible")
        os.makedirs(casa)
        r = Run(binary, work, x, {"HOME": casa, "XDG_DATA_HOME": os.path.join(casa, "datos")})
        status, img = r.record(os.path.join(shots, "guardar_escribible.png"))
        out, err = r.texts()
        check(status == 0, "writable: status %r" % status)
        check(leer(os.path.join(work, "maxi.pun")) == esperado, "writable: maxi.pun byte for byte")
        check(sorted(os.listdir(work)) == sorted(DATA + ["maxi.pun"]), "writable: no other file left")
        check(err == "", "writable: nothing on standard error (%r)" % err)
        check("Error archivo MAX.PUN" not in out, "writable: no save error")
        check(not os.path.exists(os.path.join(casa, "datos")), "writable: no player's folder made")
        check(red_line(img) == 0, "writable: no line below the table")

        # Read-only: the player's own folder, made now, starting from the working folder's table.
        work = preparar(data, base, "solo-lectura")
        casa = os.path.join(base, "casa")
        os.makedirs(casa)
        if root:
            os.chown(casa, NADIE, NADIE)
        datos = os.path.join(casa, "datos")
        propio = os.path.join(datos, "vorn", "maxi.pun")
        os.chmod(work, 0o555)
        for vez, nombre in ((1, "AB"), (2, "AB")):
            r = Run(binary, work, x, {"HOME": casa, "XDG_DATA_HOME": datos}, como)
            status, img = r.record(os.path.join(shots, "guardar_propia_%d.png" % vez))
            out, err = r.texts()
            check(status == 0, "read-only, run %d: status %r" % (vez, status))
            dicho = "vorn: the working folder cannot be written; the high scores are kept in %s\n" % propio
            check(err == dicho, "read-only, run %d: said once on standard error (%r)" % (vez, err))
            check("Error archivo MAX.PUN" not in out, "read-only, run %d: saved (%r)" % (vez, out[-80:]))
            check(red_line(img) == 0, "read-only, run %d: no line below the table" % vez)
            check(leer(os.path.join(work, "maxi.pun")) == table_below_zero(),
                  "read-only, run %d: working table untouched" % vez)
            if vez == 2:
                esperado = con_record(esperado, 0, "AB")
            else:
                check(oct(os.stat(os.path.dirname(propio)).st_mode & 0o777) == "0o700", "read-only: folder made private")
            check(leer(propio) == con_record(table_below_zero(), 0, "AB") if vez == 1 else leer(propio) == esperado,
                  "read-only, run %d: the record kept in the player's folder (the second run read the first's)" % vez)
        check(sorted(os.listdir(os.path.dirname(propio))) == ["maxi.pun"], "read-only: only the table there")

        # Read-only and no player's folder: told on standard error and on screen.
        work = preparar(data, base, "sin-carpeta")
        cerrada = os.path.join(base, "cerrada")
        os.makedirs(cerrada)
        os.chmod(cerrada, 0o555)
        os.chmod(work, 0o555)
        r = Run(binary, work, x, {"HOME": cerrada, "XDG_DATA_HOME": os.path.join(cerrada, "datos")}, como)
        status, img = r.record(os.path.join(shots, "guardar_fallido.png"))
        out, err = r.texts()
        check(status == 0, "no folder: status %r" % status)
        check("Error archivo MAX.PUN" in out, "no folder: the designed line on standard output (%r)" % out[-80:])
        check(err == "vorn: the high scores could not be saved in maxi.pun: Permission denied\n",
              "no folder: one line on standard error (%r)" % err)
        check(red_line(img) > 100, "no folder: the line below the table (%d red pixels)" % red_line(img))
        check(leer(os.path.join(work, "maxi.pun")) == table_below_zero(), "no folder: the old table untouched")

        # A full disk.
        lleno = os.path.join(base, "lleno")
        os.makedirs(lleno)
        tabla = os.path.join(base, "tabla.pun")
        with open(tabla, "wb") as f:
            f.write(table_below_zero())
        tam = sum(os.path.getsize(os.path.join(data, f)) for f in DATA) + 64 * 1024
        # The program's own exit status is the script's: the unmount comes after it either way, lazy,
        # as a helper the desktop libraries started may still sit in the folder.
        script = ("set -e; mount -t tmpfs -o size=%d tmpfs '%s'; cd '%s'; cp %s '%s' .; mv tabla.pun maxi.pun; "
                  "dd if=/dev/zero of=relleno bs=4096 2>/dev/null || true; "
                  "s=0; \"$@\" || s=$?; cd /; umount -l '%s' || true; exit $s") % (
                      tam, lleno, lleno, " ".join("'%s'" % os.path.join(data, f) for f in DATA), tabla, lleno)
        envoltorio = ["sh", "-c", script, "sh"] if root else ["unshare", "-Urm", "sh", "-c", script, "sh"]
        if subprocess.run(envoltorio + ["true"], capture_output=True).returncode != 0:
            print("SKIP full disk: no tmpfs can be mounted here")
        else:
            r = Run(binary, base, x, {"HOME": base}, envoltorio)
            status, img = r.record(os.path.join(shots, "guardar_lleno.png"))
            out, err = r.texts()
            check(status == 0, "full disk: status %r" % status)
            check("Error archivo MAX.PUN" in out, "full disk: the designed line on standard output")
            check(err == "vorn: the high scores could not be saved in maxi.pun: No space left on device\n",
                  "full disk: one line on standard error (%r)" % err)
            check(red_line(img) > 100, "full disk: the line below the table")
    finally:
        x.stop()
        for d, _, _ in os.walk(base):
            os.chmod(d, 0o755)
        shutil.rmtree(base, ignore_errors=True)
    print("screenshots in", shots)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
