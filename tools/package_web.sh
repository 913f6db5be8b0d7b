#!/usr/bin/env bash
# Builds the browser page into build-web/: index.html, vorn.js, vorn.wasm, vorn.data, the offline pieces and vorn-web.zip of them all.
# SPDX-License-Identifier: MIT
#
# Installs emscripten when it is missing, builds the WebAssembly SDL libraries once per machine
# (tools/build_web_libs.sh keeps a stamp) and the program from the same sources as the others.
# Any static web server can serve the four files; tools/play_web.sh serves them here.
# Usage: tools/package_web.sh [OUT_DIR]   (default build-web/ in the source tree)
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
salida="$(mkdir -p "${1:-$raiz/build-web}" && cd "${1:-$raiz/build-web}" && pwd)"
# Debian's node does not look where Debian puts emscripten's JavaScript modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

bash "$raiz/tools/build_web_libs.sh"
emcmake cmake -S "$raiz" -B "$salida/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$salida/cmake"
for f in vorn.js vorn.wasm vorn.data; do
  cp "$salida/cmake/$f" "$salida/$f"
done
cp "$raiz/web/index.html" "$raiz/web/manifest.json" "$salida/"

# The same bytes from the same sources: the data package's id, which emscripten draws at random
# and nothing reads unless the package is cached, becomes one made from the package's bytes; the
# zip gets a fixed order, dates and modes. The installed page's icons are the game's own, scaled by
# whole factors; the service worker's cache is named after the hash of every file it keeps.
/usr/bin/python3 - "$salida" "$raiz" <<'PY'
import hashlib, os, re, sys, uuid, zipfile
from PIL import Image
d, raiz = sys.argv[1], sys.argv[2]
for lado, desde in ((64, 64), (192, 64), (512, 128)):
    icono = Image.open(os.path.join(raiz, "data", "icons", "vorn-%d.png" % desde))
    icono.resize((lado, lado), Image.NEAREST).save(os.path.join(d, "icon-%d.png" % lado), optimize=True)
with open(os.path.join(d, "vorn.data"), "rb") as f:
    ident = str(uuid.UUID(bytes=hashlib.sha256(f.read()).digest()[:16], version=4))
with open(os.path.join(d, "vorn.js"), encoding="utf-8") as f:
    js = f.read()
js, n = re.subn(r'"package_uuid":\s*"[0-9a-f-]+"', '"package_uuid":"%s"' % ident, js)
if n != 1:
    sys.exit("package_web: %d package ids in vorn.js, expected one" % n)
with open(os.path.join(d, "vorn.js"), "w", encoding="utf-8") as f:
    f.write(js)
guardados = ["index.html", "vorn.js", "vorn.wasm", "vorn.data", "manifest.json", "icon-64.png", "icon-192.png",
             "icon-512.png"]
suma = hashlib.sha256()
for n in guardados:
    with open(os.path.join(d, n), "rb") as f:
        suma.update(hashlib.sha256(f.read()).digest())
with open(os.path.join(raiz, "web", "sw.js"), encoding="utf-8") as f:
    sw = f.read()
if sw.count("@HASH@") != 1:
    sys.exit("package_web: sw.js names its cache once, with @HASH@")
with open(os.path.join(d, "sw.js"), "w", encoding="utf-8") as f:
    f.write(sw.replace("@HASH@", suma.hexdigest()[:16]))
with zipfile.ZipFile(os.path.join(d, "vorn-web.zip.tmp"), "w", zipfile.ZIP_DEFLATED) as z:
    for n in guardados + ["sw.js"]:
        i = zipfile.ZipInfo("vorn-web/" + n, date_time=(2023, 1, 1, 0, 0, 0))
        i.compress_type = zipfile.ZIP_DEFLATED
        i.external_attr = 0o644 << 16
        with open(os.path.join(d, n), "rb") as f:
            z.writestr(i, f.read(), compresslevel=9)
os.replace(os.path.join(d, "vorn-web.zip.tmp"), os.path.join(d, "vorn-web.zip"))
PY
echo "package_web: the page is in $salida (and $salida/vorn-web.zip)"
