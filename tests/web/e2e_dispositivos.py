#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_dispositivos.py - the page on touch screens, with a controller, in two tabs, offline and after a new build, against the Linux program.

Usage: e2e_dispositivos.py PAGE_DIR VORN_BINARY DATA_DIR LIBMARCAS NODE_MODULES OUT_DIR
Serves the built page from 127.0.0.1 (as built, and in a folder whose build is swapped for another
half way), runs dispositivos_web.js, then checks the tables the page saved: byte for byte as the
Linux program writes them, and drawn by it as the page drew them.
"""
import base64
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e_game import check  # noqa: E402
from e2e_web import browser_checks, differing, linux_run, rgb_of_bmp, serve, verdict  # noqa: E402

ARCHIVOS = ["index.html", "vorn.js", "vorn.wasm", "vorn.data", "manifest.json", "icon-64.png", "icon-192.png",
            "icon-512.png", "sw.js"]


class Servidor(http.server.SimpleHTTPRequestHandler):
    # Every answer fresh, as a server does after a deploy, so the browser's own cache keeps nothing.
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *a):
        pass


def marcada(page, dest, marca):
    """The build, told apart by a mark in its page and its script, and a cache name of its own."""
    os.makedirs(dest, exist_ok=True)
    for f in ARCHIVOS:
        shutil.copy(os.path.join(page, f), dest)
    with open(os.path.join(dest, "index.html")) as f:
        html = f.read().replace("<head>", '<head>\n<meta name="vorn-prueba" content="%s">' % marca, 1)
    with open(os.path.join(dest, "index.html"), "w") as f:
        f.write(html)
    with open(os.path.join(dest, "vorn.js")) as f:
        js = f.read()
    with open(os.path.join(dest, "vorn.js"), "w") as f:
        f.write("window.vornPruebaJs = '%s';\n" % marca + js)
    with open(os.path.join(dest, "sw.js")) as f:
        sw = f.read()
    with open(os.path.join(dest, "sw.js"), "w") as f:
        f.write(sw.replace("const CACHE = 'vorn-", "const CACHE = 'vorn-%s-" % marca, 1))


def tabla(puestos):
    """The 68 bytes the Linux program writes for these (score, name) places, best first."""
    b = bytearray(68)
    for i, (score, nombre) in enumerate(puestos):
        b[4 * i:4 * i + 4] = score.to_bytes(4, "little")
        for k, c in enumerate(nombre.encode()):
            b[20 + 6 * k + i] = c
    return bytes(b)


def puestos(maxi):
    return [(int.from_bytes(bytes(maxi[4 * i:4 * i + 4]), "little"),
             bytes(maxi[20 + 6 * k + i] for k in range(8)).rstrip(b"\0").decode("latin-1")) for i in range(5)]


def main():
    page, binary, data, shim, modules, out = sys.argv[1:7]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    tmp = tempfile.mkdtemp(prefix="vorn-web-disp-")
    try:
        root = os.path.join(tmp, "sitio")
        os.makedirs(os.path.join(root, "juego"))
        for f in ARCHIVOS:
            shutil.copy(os.path.join(page, f), os.path.join(root, "juego"))
        marcada(page, os.path.join(root, "nueva"), "A")
        server = serve(root, Servidor)
        base = "http://127.0.0.1:%d/" % server.server_address[1]

        env = dict(os.environ, NODE_PATH=modules)
        nodo = subprocess.Popen(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "dispositivos_web.js"),
                                 base + "juego/", base + "nueva/", os.path.join(tmp, "perfil"), out], env=env)
        # The second build goes up when the script asks, all files at once.
        fin = time.time() + 900
        while nodo.poll() is None and time.time() < fin:
            if os.path.exists(os.path.join(out, "cambiar")) and not os.path.exists(os.path.join(out, "cambiado")):
                marcada(page, os.path.join(root, "nueva-b"), "B")
                os.rename(os.path.join(root, "nueva"), os.path.join(root, "nueva-a"))
                os.rename(os.path.join(root, "nueva-b"), os.path.join(root, "nueva"))
                open(os.path.join(out, "cambiado"), "w").close()
            time.sleep(0.1)
        if nodo.poll() is None:
            nodo.kill()
        nodo.wait()
        check(nodo.returncode == 0, "the browser script ran to its end")
        web = browser_checks(os.path.join(out, "dispositivos.json"))
        tablas = web["tablas"]

        # The record entered by touch: the Linux program's 68 bytes for it, and its table screen.
        if check("tactil" in tablas, "the touch game saved a table"):
            t = tablas["tactil"]
            p = puestos(t)
            check(p[0][1] == "TAC" and p[0][0] > 0 and bytes(t) == tabla([p[0]]),
                  "the name typed by touch is stored as the Linux program stores it: %r" % (p,))
            linux_run(binary, data, shim, os.path.join(tmp, "linux_tactil"), [4], maxi=t)
            lt = rgb_of_bmp(os.path.join(tmp, "linux_tactil", "cuadro_4.bmp"))
            wt = base64.b64decode(web.get("lienzoTactil", ""))
            if check(len(wt) == len(lt), "the touch game's table screen captured"):
                n, worst = differing(wt, lt, 0, (0, 0, 640, 479))
                check(n == 0, "the page shows the table the Linux program draws from that file (%d differ)" % n)

        # Two tabs (after the touch game, in the same browser): both records kept beside the touch
        # game's, in the order of their scores, on screen and for a new tab.
        if check("pestanaA" in tablas, "the two tabs' table was read"):
            p = puestos(tablas["pestanaA"])
            nombres = sorted(n for _, n in p if n)
            check(nombres == ["DOS", "TAC", "UNO"] and all(s > 0 for s, n in p if n) and
                  [s for s, _ in p] == sorted((s for s, _ in p), reverse=True),
                  "two tabs each set a record and both are kept, best first: %r" % (p,))
            check(tablas["pestanaA"] == tablas["pestanaAMemoria"] == tablas.get("nueva"),
                  "the tab that saved last holds the merged table, and a new tab finds the same")
        server.shutdown()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
