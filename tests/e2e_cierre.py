#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""e2e_cierre.py - the real program asked to end in each of its waits: by its window's close button and by SIGTERM.

Usage: e2e_cierre.py VORN_BINARY DATA_DIR

For each wait a fresh run on its own Xvfb: the program is driven there with xdotool, then asked to end
as a desktop asks it, with the WM_DELETE_WINDOW message a window manager sends for the close button, or
with SIGTERM as at logout; in some of them the window is destroyed by another program instead. The exit line with its banner must follow within 300 ms, then status 0, and
the high-score file must be what the run leaves: untouched, or the record with the name typed so far.

The runs are without sound (--noaudio): with a sound device, ending SDL waits for the audio thread,
which lets two of its 4096-sample buffers drain (371 ms at 22050 Hz) after the one it is playing; that
is the same for Escape. Two runs with sound show it, against that longer limit.
"""
import ctypes
import ctypes.util
import os
import signal
import sys
import threading
import time

from e2e_game import Game, Xserver, table_below_zero

LIMITE = 0.300          # seconds from the request to the exit line
CIERRE_SONIDO = 3 * 4096 / 22050    # ending SDL with a sound device open: up to three buffers


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def cerrar_ventana(display, window):
    """What a window manager does for the close button: WM_PROTOCOLS / WM_DELETE_WINDOW to the window."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        raise RuntimeError("no display " + display)
    e = XEvent()
    e.xclient.type = 33                     # ClientMessage
    e.xclient.window = int(window)
    e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    e.xclient.format = 32
    e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    e.xclient.data[1] = 0                   # CurrentTime
    x.XSendEvent(d, int(window), 0, 0, ctypes.byref(e))
    x.XFlush(d)
    x.XCloseDisplay(d)


def teclas_seguidas(game, hasta):
    """Key releases every 80 ms, which keep the key wait's drain going."""
    while time.time() < hasta and game.proc.poll() is None:
        game.key("x")
        time.sleep(0.08)


# Each wait: what to do after the window is up, and the seconds from then to the request. The game
# starts with Return at 4 s, its countdown ends about 5.1 s later; standing still, the ship is hit about
# 3.2 s after that (the first wave is the same in every run), the animation lasts 4.4 s, then 0.3 s and
# 1.5 s of pause, and the wave's countdown again.
PARTIDA = 4.0
MUERTE = PARTIDA + 5.1 + 3.2
CASOS = [
    ("table", [], 0.6, None),
    ("drain", [(2.9, "drain")], 3.5, None),
    ("key_wait", [], 4.5, None),
    ("countdown", [(PARTIDA, "Return")], PARTIDA + 2.5, None),
    ("play", [(PARTIDA, "Return")], PARTIDA + 6.0, None),
    ("pause", [(PARTIDA, "Return"), (PARTIDA + 6.0, "p")], PARTIDA + 6.6, None),
    ("death_animation", [(PARTIDA, "Return")], MUERTE + 2.0, None),
    ("pause_after_a_death", [(PARTIDA, "Return")], MUERTE + 4.4 + 1.0, None),
    ("countdown_after_a_death", [(PARTIDA, "Return")], MUERTE + 4.4 + 1.8 + 2.5, None),
    # A table whose fifth score is below zero: the first screen asks for a name at once.
    ("name_entry", [(1.5, "a"), (1.8, "b")], 2.4, "AB"),
]

DESTRUIDA = ("key_wait", "countdown", "play", "pause", "death_animation", "name_entry")


def correr(binary, data, caso, modo, resultados, sonido=False):
    nombre, pasos, cuando, guardado = caso
    limite = LIMITE + (CIERRE_SONIDO if sonido else 0)
    if sonido:
        nombre += " (sound)"
    x = Xserver()
    game = None
    try:
        game = Game(binary, data, x, args=() if sonido else ("--noaudio",))
        tabla = table_below_zero() if guardado is not None else bytes(68)
        with open(os.path.join(game.dir, "maxi.pun"), "wb") as f:
            f.write(tabla)
        if not game.find_window():
            resultados.append((nombre, modo, None, "no window"))
            return
        t0 = time.time()
        for at, tecla in pasos:
            time.sleep(max(0.0, t0 + at - time.time()))
            if tecla == "drain":
                hilo = threading.Thread(target=teclas_seguidas, args=(game, t0 + cuando + 1.0))
                hilo.start()
            else:
                game.key(tecla)
        time.sleep(max(0.0, t0 + cuando - time.time()))
        if game.proc.poll() is not None:
            resultados.append((nombre, modo, None, "ended before the request"))
            return
        pedido = time.time()
        if modo == "close":
            cerrar_ventana(x.display, game.window)
        elif modo == "destroyed":
            game.tool("xdotool", "windowclose", game.window)
        else:
            game.proc.send_signal(signal.SIGTERM)
        linea = None
        while time.time() < pedido + 5:
            if linea is None and "Fin_VORN" in game.output():
                linea = time.time() - pedido
            if game.proc.poll() is not None:
                break
            time.sleep(0.002)
        if linea is None and "Fin_VORN" in game.output():
            linea = time.time() - pedido
        estado = game.wait(5)
        fin = time.time() - pedido
        problemas = []
        if linea is None:
            problemas.append("no exit line")
        elif linea > limite:
            problemas.append("exit line after %.0f ms" % (linea * 1000))
        if estado != 0:
            problemas.append("status %r" % estado)
        out = game.output()
        if not out.endswith("Fin_VORN SDL2_2023_ estudio@vorn.example\n\n"):
            problemas.append("output ends %r" % out[-60:])
        with open(os.path.join(game.dir, "maxi.pun"), "rb") as f:
            ahora = f.read()
        if guardado is None and ahora != tabla:
            problemas.append("maxi.pun changed")
        if guardado is not None:
            esperado = (0).to_bytes(4, "little") + tabla[4:20]
            nombre_guardado = bytes(ahora[20 + 6 * k] for k in range(8)).rstrip(b"\0").decode("latin-1")
            if len(ahora) != 68 or ahora[:20] != esperado or nombre_guardado != guardado:
                problemas.append("maxi.pun holds %r" % ahora)
        resultados.append((nombre, modo, (linea, fin), "; ".join(problemas)))
    finally:
        if game is not None:
            game.stop()
        x.stop()


def main():
    binary, data = sys.argv[1], sys.argv[2]
    resultados = []
    hilos = []
    # A few runs side by side, each on its own X server: the cases take up to 20 s each.
    trabajos = [(c, m, False) for c in CASOS for m in ("close", "sigterm")]
    trabajos += [(CASOS[0], "sigterm", True), (CASOS[4], "close", True)]
    # The window destroyed by another program, as xdotool windowclose does it: every later request on
    # it fails, and the run must still end as a close ends it.
    trabajos += [(c, "destroyed", False) for c in CASOS if c[0] in DESTRUIDA]
    for i in range(0, len(trabajos), 5):
        hilos = [threading.Thread(target=correr, args=(binary, data, c, m, resultados, s))
                 for c, m, s in trabajos[i:i + 5]]
        for h in hilos:
            h.start()
        for h in hilos:
            h.join()
    fallos = 0
    for nombre, modo, tiempos, problemas in sorted(resultados):
        if tiempos is None:
            print("FAIL %-24s %-8s %s" % (nombre, modo, problemas))
            fallos += 1
            continue
        linea, fin = tiempos
        texto = "exit line %s ms, process ended %.0f ms" % ("-" if linea is None else "%.0f" % (linea * 1000), fin * 1000)
        print("%s %-24s %-8s %s %s" % ("FAIL" if problemas else "ok  ", nombre, modo, texto, problemas))
        fallos += bool(problemas)
    if len(resultados) != len(trabajos):
        print("FAIL: %d of %d runs reported" % (len(resultados), len(trabajos)))
        fallos += 1
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
