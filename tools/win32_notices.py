#!/usr/bin/python3
# Writes THIRD-PARTY.txt for the Windows zip: the notices of every library the link of vorn.exe took in.
# SPDX-License-Identifier: MIT
"""Usage: win32_notices.py LINK_MAP BUILD_DIR PREFIX OUTPUT

The libraries come from the linker's map (its "Archive member included" list and the object files
it loaded), so the file names what was really linked and nothing else. Files of BUILD_DIR are the
game's own. Archives under PREFIX (the static SDL libraries) are matched to the Debian source
package they were built from by the notes tools/build_win32_libs.sh leaves in
PREFIX/share/vorn-notices/; every other file (the MinGW-w64 and GCC runtime) to its installed
Debian package, whose copyright file holds the text. Stops with an error when a linked file
belongs to neither: a library nobody has looked at must not ship without its notice.
"""
import os
import re
import subprocess
import sys

# Names people know the libraries by; anything else is shown by its source package name.
NOMBRES = {
    "libsdl2": "SDL2",
    "libsdl2-image": "SDL2_image",
    "libsdl2-mixer": "SDL2_mixer",
    "libsdl2-ttf": "SDL2_ttf",
    "freetype": "FreeType",
    "harfbuzz": "HarfBuzz",
    "mingw-w64": "MinGW-w64 runtime",
    "gcc-mingw-w64": "GCC runtime libraries",
}
# Licence texts a copyright file only points to, by source package: Debian's GCC copyright names
# the GPL version 3 (with the runtime library exception it includes) for the runtime libraries
# but refers to the system's copy for the text itself.
TEXTOS_APARTE = {"gcc-mingw-w64": ["/usr/share/common-licenses/GPL-3"]}
# The FreeType licence asks for this credit in the documentation of a product that uses it.
CREDITO_FREETYPE = ("Portions of this software are copyright \u00a9 {anio} The FreeType Project "
                    "(www.freetype.org).  All rights reserved.")
RAYA = "=" * 78


def enlazados(mapa, build):
    """Absolute paths of the archives and object files the link took something from."""
    archivos = []
    seccion = False
    with open(mapa, encoding="utf-8", errors="replace") as f:
        for linea in f:
            linea = linea.rstrip("\n")
            if linea.startswith("Archive member included"):
                seccion = True
                continue
            if seccion and linea and not linea[0].isspace():
                m = re.match(r"(.+?\.a)\(", linea)
                if m:
                    archivos.append(m.group(1))
                elif not linea.startswith("/") and " " in linea:
                    seccion = False   # the next part of the map
            if linea.startswith("LOAD ") and re.search(r"\.(o|obj)$", linea):
                archivos.append(linea[5:])
    vistos = []
    for a in archivos:
        ruta = os.path.realpath(os.path.join(build, a))
        if ruta not in vistos:
            vistos.append(ruta)
    return vistos


def dpkg(*args):
    return subprocess.run(["dpkg-query"] + list(args), check=True, capture_output=True,
                          text=True).stdout


def paquetes_de(rutas):
    """The installed Debian package that owns each of RUTAS (one dpkg call: it is slow to start)."""
    r = subprocess.run(["dpkg-query", "-S"] + rutas, capture_output=True, text=True)
    duenos = {}
    for linea in r.stdout.splitlines():
        paquetes, _, ruta = linea.partition(": ")
        if ruta in rutas:
            duenos[ruta] = paquetes.split(",")[0].split(":")[0].strip()
    return duenos


def version_de(paquete):
    return dpkg("-W", "-f", "${Version}", paquete)


def leer(ruta):
    with open(ruta, encoding="utf-8", errors="replace") as f:
        return f.read().rstrip() + "\n"


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    mapa, build, prefijo, salida = sys.argv[1:]
    build = os.path.realpath(build)
    prefijo = os.path.realpath(prefijo)
    notas = os.path.join(prefijo, "share", "vorn-notices")

    # Which static library came from which source package, as the library build recorded it.
    del_prefijo = {}
    if os.path.isdir(notas):
        for fuente in sorted(os.listdir(notas)):
            with open(os.path.join(notas, fuente, "archives")) as f:
                for a in f.read().split():
                    del_prefijo[os.path.realpath(os.path.join(prefijo, a))] = fuente

    rutas = enlazados(mapa, build)
    fuera = [r for r in rutas if not r.startswith((build + os.sep, prefijo + os.sep))]
    duenos = paquetes_de(fuera) if fuera else {}
    grupos = {}   # source package -> {"titulo", "archivos", "textos": [(path, origin)]}
    for ruta in rutas:
        if ruta.startswith(build + os.sep):
            continue   # the game's own objects and libraries
        if ruta.startswith(prefijo + os.sep):
            fuente = del_prefijo.get(ruta)
            if fuente is None:
                sys.exit("win32_notices: %s was linked but no library build recorded it" % ruta)
            g = grupos.setdefault(fuente, {"archivos": [], "textos": []})
            if not g["textos"]:
                g["version"] = leer(os.path.join(notas, fuente, "version")).strip()
                g["titulo"] = "Debian source package %s %s" % (fuente, g["version"])
                base = os.path.join(notas, fuente)
                rels = [os.path.relpath(os.path.join(raiz, nombre), base)
                        for raiz, _, ficheros in os.walk(base) for nombre in ficheros]
                # Upstream's licence files first, then Debian's file by file account.
                for rel in sorted(set(rels) - {"archives", "version"},
                                  key=lambda r: (r == "debian/copyright", r)):
                    origen = "%s in Debian source package %s %s" % (rel, fuente, g["version"])
                    g["textos"].append((os.path.join(base, rel), origen))
        else:
            binario = duenos.get(ruta)
            if binario is None:
                sys.exit("win32_notices: %s was linked but belongs to no Debian package" % ruta)
            fuente = dpkg("-W", "-f", "${source:Package}", binario)
            g = grupos.setdefault(fuente, {"archivos": [], "textos": [], "binarios": []})
            if binario not in g["binarios"]:
                g["binarios"].append(binario)
                g["titulo"] = "Debian package%s %s (source %s)" % (
                    "s" if len(g["binarios"]) > 1 else "",
                    ", ".join("%s %s" % (b, version_de(b)) for b in g["binarios"]), fuente)
                # The copyright file of the package; packages of one source often share it.
                copia = os.path.realpath("/usr/share/doc/%s/copyright" % binario)
                if not os.path.isfile(copia):
                    sys.exit("win32_notices: package %s has no copyright file" % binario)
                if copia not in [t for t, _ in g["textos"]]:
                    dueno = paquetes_de([copia]).get(copia, binario)
                    g["textos"].append((copia, "%s of Debian package %s %s" % (
                        copia, dueno, version_de(dueno))))
        nombre = os.path.basename(ruta)
        if nombre not in g["archivos"]:
            g["archivos"].append(nombre)

    for fuente, extras in TEXTOS_APARTE.items():
        if fuente in grupos:
            for ruta in extras:
                dueno = paquetes_de([ruta]).get(ruta)
                if dueno is None:
                    sys.exit("win32_notices: no %s to include" % ruta)
                grupos[fuente]["textos"].append((ruta, "%s of Debian package %s %s" % (
                    ruta, dueno, version_de(dueno))))

    # Libraries built here first, in the order the link met them, then the compiler's runtime.
    orden = [f for f in grupos if f in del_prefijo.values()] + \
            [f for f in grupos if f not in del_prefijo.values()]
    partes = [
        "Third-party software in vorn.exe",
        "================================",
        "",
        "vorn.exe is one program file. Besides the game's own code (MIT licence, see LICENSE.txt)",
        "it holds the parts of the libraries below that the game uses. Their copyright notices",
        "and licence texts follow as their authors and Debian's packagers wrote them; each entry",
        "says which library files were linked and where each text was taken from.",
        "",
    ]
    for n, fuente in enumerate(orden, 1):
        g = grupos[fuente]
        partes.append("%d. %s, %s" % (n, NOMBRES.get(fuente, fuente), g["titulo"]))
        partes.append("     linked: " + ", ".join(sorted(g["archivos"])))
        for _, origen in g["textos"]:
            partes.append("     text:   " + origen)
    for n, fuente in enumerate(orden, 1):
        g = grupos[fuente]
        partes += ["", RAYA, "%d. %s" % (n, NOMBRES.get(fuente, fuente)), RAYA]
        if fuente == "freetype":
            # The year of the FreeType release: the end of its copyright years in Debian's file.
            anio = re.search(r"^Copyright: \d{4}-(\d{4})", leer(g["textos"][-1][0]), re.M)
            partes += ["", CREDITO_FREETYPE.format(anio=anio.group(1) if anio else "2022")]
        for ruta, origen in g["textos"]:
            partes += ["", "-" * 78, "From " + origen + ":", "-" * 78, "", leer(ruta).rstrip()]
    with open(salida, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(partes) + "\n")


if __name__ == "__main__":
    main()
