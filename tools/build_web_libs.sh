#!/usr/bin/env bash
# Builds the static WebAssembly SDL2 libraries, with FreeType and HarfBuzz, from Debian's sources.
# SPDX-License-Identifier: MIT
#
# Emscripten's own downloadable library ports cannot be fetched here, so SDL2, SDL2_image (PNG and
# JPEG through its bundled stb_image), SDL2_mixer (WAV only), FreeType, HarfBuzz and SDL2_ttf are
# built with emcmake from the Debian sources of the installed Linux libraries, as the Windows build
# does, so that the page draws its text as the Linux program does.
#
# The libraries go to $VORN_WEB_PREFIX (default /opt/vorn-web), outside the repository. A stamp there
# holds a hash of this script, the emscripten version and the source versions; while it matches,
# nothing is rebuilt. Sources are unpacked under $VORN_WEB_SRC (default /tmp/vorn-web-src).
set -euo pipefail

TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PREFIX=${VORN_WEB_PREFIX:-/opt/vorn-web}
SRC=${VORN_WEB_SRC:-${TMPDIR:-/tmp}/vorn-web-src}
JOBS=${VORN_JOBS:-$(nproc)}
STAMP=$PREFIX/.vorn-web-stamp
SOURCES=(libsdl2 freetype harfbuzz libsdl2-image libsdl2-mixer libsdl2-ttf)
# Debian's node does not look where Debian puts emscripten's JavaScript modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
APT=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0)
say() { echo "build_web_libs: $*"; }
die() { echo "build_web_libs: ERROR: $*" >&2; exit 1; }
# shellcheck source=debian_sources.sh
source "$TOOLS/debian_sources.sh"

# --- tools ------------------------------------------------------------------------------------
need=()
for p in emscripten cmake ninja-build dpkg-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  say "installing ${need[*]}"
  "${APT[@]}" update
  "${APT[@]}" install --no-install-recommends "${need[@]}"
fi

# Two builds at once (two test runs, say) would wipe each other's prefix: take turns.
exec 9> "${TMPDIR:-/tmp}/vorn-web-libs.lock"
flock 9

fuentes_a_construir

HASH=$( { cat "${BASH_SOURCE[0]}" "$TOOLS/debian_sources.sh"; emcc --version | head -n1; echo "$VERSIONS"; } | sha256sum | cut -d' ' -f1)
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$HASH" ]; then
  say "up to date in $PREFIX"
  exit 0
fi

# --- fetch and unpack ----------------------------------------------------------------------
desempaquetar_fuentes

# --- build ------------------------------------------------------------------------------------
mkdir -p "$PREFIX" 2>/dev/null || die "cannot create $PREFIX (set VORN_WEB_PREFIX to a writable place)"
[ -w "$PREFIX" ] || die "$PREFIX is not writable (set VORN_WEB_PREFIX to a writable place)"
# A half-built prefix must never pass for a finished one.
rm -rf "${PREFIX:?}"/{bin,include,lib,share} "$STAMP"

COMMON=(-G Ninja -Wno-dev
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX"
  -DCMAKE_FIND_ROOT_PATH="$PREFIX" -DBUILD_SHARED_LIBS=OFF)

# How each library is configured: build(), in tools/debian_sources.sh, runs this with COMMON.
CONFIGURAR=(emcmake cmake)

build freetype -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON || exit 1

# HarfBuzz with only what SDL2_ttf uses of it, shaping on FreeType faces, no threads. It compiles
# as one large file on one core, so it builds beside SDL2, which keeps the other cores busy.
build harfbuzz -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF \
  -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF -DHB_HAVE_GRAPHITE2=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON &
hb_pid=$!
if ! build libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF; then
  kill "$hb_pid" 2>/dev/null; wait "$hb_pid"; exit 1
fi
wait "$hb_pid" || exit 1

# PNG and JPEG through the bundled stb_image, so no libpng or libjpeg is needed.
build libsdl2-image -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
  -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF \
  -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_JPG=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG_SAVE=OFF \
  -DSDL2IMAGE_PNG_SAVE=OFF || exit 1

# The game plays WAV files only.
build libsdl2-mixer -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_SAMPLES=OFF \
  -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF \
  -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON || exit 1

build libsdl2-ttf -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=ON -DSDL2TTF_SAMPLES=OFF || exit 1

for l in libSDL2.a libSDL2_image.a libSDL2_mixer.a libSDL2_ttf.a libfreetype.a libharfbuzz.a; do
  [ -f "$PREFIX/lib/$l" ] || die "$PREFIX/lib/$l was not installed"
done
echo "$HASH" > "$STAMP"
say "installed into $PREFIX"
