#!/usr/bin/python3
# concurrir.py - several games saving records into one folder at once, some killed on the way: none may be lost.
# SPDX-License-Identifier: MIT
#
# Runs the saving program (trabajador.h: natively, or under wine) as several processes in one
# directory, each with a series of rising, distinct scores dealt at random, and kills some of them with
# SIGKILL at random moments; a killed process's series goes on in a new one. Meanwhile maxi.pun is read
# again and again and must always be a whole table: 68 bytes, scores in order, each name the one made
# from its score. At the end one more record is saved (which also sweeps the files of killed saves),
# and the file must hold exactly the five best of the records whose saves completed, plus any whose
# save was cut by the kill (it may or may not have got in), and the directory nothing else.
#   concurrir.py PROCESSES SAVES KILLS SEED KEEP -- COMMAND...
# KEEP: the files that stay besides maxi.pun, comma-separated ("" for none). It runs in a new
# temporary directory, removed afterwards.
import os
import random
import selectors
import signal
import struct
import subprocess
import sys
import tempfile
import time

procesos, guardados, muertes, semilla, quedan = sys.argv[1:6]
procesos, guardados, muertes = int(procesos), int(guardados), int(muertes)
orden = sys.argv[sys.argv.index("--") + 1 :]
azar = random.Random(int(semilla))
fallos = []


def nombre_de(score):
    return "".join(chr(ord("A") + (score // 26**k) % 26) for k in range(6))


def tabla(datos):
    """The five (score, name) places of a file, or None when it is not a whole table."""
    if len(datos) != 68:
        return None
    puntos = struct.unpack("<5i", datos[:20])
    nombres = []
    for r in range(5):
        celdas = bytes(datos[20 + 6 * k + r] for k in range(8))
        nombres.append(celdas.split(b"\0")[0].decode("latin-1"))
    return list(zip(puntos, nombres))


def comprobar_entera(datos, cuando):
    t = tabla(datos)
    if t is None:
        fallos.append(f"{cuando}: maxi.pun of {len(datos)} bytes")
        return None
    if [p for p, _ in t] != sorted((p for p, _ in t), reverse=True):
        fallos.append(f"{cuando}: scores out of order {t}")
    for p, n in t:
        if p != 0 and n != nombre_de(p):
            fallos.append(f"{cuando}: name {n!r} beside score {p}")
    return t


# Rising scores, all different, dealt at random to the series.
series = [[] for _ in range(procesos)]
for i in range(guardados):
    series[azar.randrange(procesos)].append(i * 8 + azar.randrange(8) + 1)

limpieza = tempfile.TemporaryDirectory(prefix="vorn-concurrir-")
directorio = limpieza.name
archivo = os.path.join(directorio, "maxi.pun")
sel = selectors.DefaultSelector()
hechos, cortados = set(), set()  # saves that completed; saves a kill cut short
empezados = arrancados = matados = lecturas = 0
corte = sorted(azar.sample(range(1, guardados), min(muertes, guardados - 1)))


def arrancar(serie):
    global arrancados
    p = subprocess.Popen(orden + [str(s) for s in serie], cwd=directorio, stdout=subprocess.PIPE,
                         stdin=subprocess.DEVNULL)
    arrancados += 1
    os.set_blocking(p.stdout.fileno(), False)
    sel.register(p.stdout, selectors.EVENT_READ, {"p": p, "serie": serie, "hecho": 0, "resto": b"",
                                                  "en_curso": None, "matado": False})


for s in series:
    if s:
        arrancar(s)

inicio = time.monotonic()
while sel.get_map():
    for clave, _ in sel.select(timeout=1):
        e = clave.data
        datos = os.read(clave.fileobj.fileno(), 65536)
        if datos:
            lineas = (e["resto"] + datos).split(b"\n")
            e["resto"] = lineas.pop()
            for l in lineas:
                partes = l.split()
                if len(partes) >= 2 and partes[0] == b"B":
                    e["en_curso"] = int(partes[1])
                    e["hecho"] += 1
                    empezados += 1
                elif len(partes) == 3 and partes[0] == b"D":
                    if partes[2] != b"1":
                        fallos.append(f"the save of {int(partes[1])} failed")
                    hechos.add(int(partes[1]))
                    e["en_curso"] = None
                    if corte and len(hechos) >= corte[0]:
                        corte.pop(0)
                        # A random running process, a moment later: mostly in the middle of a save.
                        vivos = [c.data for c in sel.get_map().values() if not c.data["matado"]]
                        v = azar.choice(vivos)
                        time.sleep(azar.random() * 0.002)
                        v["p"].send_signal(signal.SIGKILL)
                        v["matado"] = True
            continue
        sel.unregister(clave.fileobj)
        estado = e["p"].wait()
        clave.fileobj.close()
        if e["matado"] and estado == -signal.SIGKILL:
            matados += 1
            if e["en_curso"] is not None:
                cortados.add(e["en_curso"])
            if e["hecho"] < len(e["serie"]):
                arrancar(e["serie"][e["hecho"]:])
        elif estado != 0:
            fallos.append(f"a saving process ended with status {estado}")
    try:
        with open(archivo, "rb") as f:
            comprobar_entera(f.read(), "during the run")
        lecturas += 1
    except FileNotFoundError:
        if hechos:
            fallos.append("maxi.pun missing after a save")
duracion = time.monotonic() - inicio

# One last record above all, saved by a process that is not killed: it finds the killed ones' files.
ultimo = guardados * 8 + 9
r = subprocess.run(orden + [str(ultimo)], cwd=directorio, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
if r.returncode != 0 or f"D {ultimo} 1".encode() not in r.stdout:
    fallos.append(f"the last save failed: {r.stdout!r}")
hechos.add(ultimo)

with open(archivo, "rb") as f:
    final = comprobar_entera(f.read(), "at the end")
esperado = sorted(hechos | (cortados & {p for p, _ in final or []}), reverse=True)[:5]
obtenido = [p for p, _ in final] if final else []
perdidos = [p for p in esperado if p not in obtenido]
if obtenido != esperado:
    fallos.append(f"the table holds {obtenido}, the five best saved are {esperado}")
sobran = sorted(set(os.listdir(directorio)) - {"maxi.pun"} - set(filter(None, quedan.split(","))))
if sobran:
    fallos.append(f"left in the directory: {sobran}")

print(f"{arrancados} processes ({procesos} at a time), {empezados + 1} saves begun, {len(hechos)} completed, "
      f"{matados} killed, {len(cortados)} cut short ({len(cortados & set(obtenido))} of them in the table), "
      f"{lecturas} reads of maxi.pun while saving, {len(perdidos)} records lost, {duracion:.1f} s")
for f in fallos[:20]:
    print("FAIL", f)
limpieza.cleanup()
sys.exit(1 if fallos else 0)
