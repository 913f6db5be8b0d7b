#!/usr/bin/env bash
# Builds the static 32-bit Windows SDL2 libraries, with FreeType and HarfBuzz, from Debian's sources.
# SPDX-License-Identifier: MIT
#
# Each library is built from the same Debian source as the installed Linux one (the newest in the
# package lists when that one is gone or not installed), and SDL2_ttf gets HarfBuzz as on Debian's
# Linux build: without it SDL2_ttf places the glyphs of a line by another rule, and text with
# kerning or fractional advances comes out a pixel apart here and there.
#
# The libraries go to $VORN_WIN32_PREFIX (default /opt/vorn-win32), outside the repository. A stamp
# there holds a hash of this script, the toolchain file and the source versions; while it matches,
# nothing is rebuilt. Sources are unpacked under $VORN_WIN32_SRC (default /tmp/vorn-win32-src).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PREFIX=${VORN_WIN32_PREFIX:-/opt/vorn-win32}
SRC=${VORN_WIN32_SRC:-${TMPDIR:-/tmp}/vorn-win32-src}
TOOLCHAIN=$ROOT/cmake/toolchain-i686-w64-mingw32.cmake
JOBS=${VORN_JOBS:-$(nproc)}
STAMP=$PREFIX/.vorn-win32-stamp
SOURCES=(libsdl2 freetype harfbuzz libsdl2-image libsdl2-mixer libsdl2-ttf)

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
APT=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0)
say() { echo "build_win32_libs: $*"; }
die() { echo "build_win32_libs: ERROR: $*" >&2; exit 1; }
# shellcheck source=debian_sources.sh
source "$ROOT/tools/debian_sources.sh"

# Two builds at once (two test runs, say) would wipe each other's prefix: take turns.
exec 9> "${TMPDIR:-/tmp}/vorn-win32-libs.lock"
flock 9

fuentes_a_construir

HASH=$( { cat "${BASH_SOURCE[0]}" "$ROOT/tools/debian_sources.sh" "$TOOLCHAIN"; echo "$VERSIONS"; } | sha256sum | cut -d' ' -f1)
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$HASH" ]; then
  say "up to date in $PREFIX"
  exit 0
fi

# --- fetch and unpack ----------------------------------------------------------------------
desempaquetar_fuentes

# --- build ------------------------------------------------------------------------------------
# Everything static, so that vorn.exe needs only the DLLs that come with Windows.
mkdir -p "$PREFIX" 2>/dev/null || die "cannot create $PREFIX (set VORN_WIN32_PREFIX to a writable place)"
[ -w "$PREFIX" ] || die "$PREFIX is not writable (set VORN_WIN32_PREFIX to a writable place)"
# A half-built prefix must never pass for a finished one.
rm -rf "${PREFIX:?}"/{bin,include,lib,share} "$STAMP"

COMMON=(-G Ninja -Wno-dev
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVORN_WIN32_PREFIX="$PREFIX"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX"
  -DBUILD_SHARED_LIBS=OFF
  # SDL's asserts keep their source file names: relative ones, so the exe is the same whatever
  # folder the sources were unpacked in.
  "-DCMAKE_C_FLAGS=-ffile-prefix-map=$SRC/=" "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$SRC/=")

# How each library is configured: build(), in tools/debian_sources.sh, runs this with COMMON.
CONFIGURAR=(cmake)

# FreeType for SDL2_ttf and HarfBuzz: only the font engine, none of the optional
# compressed-font helpers.
build freetype -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON || exit 1

# HarfBuzz with only what SDL2_ttf uses of it, shaping on FreeType faces, and Windows' own
# locks instead of winpthread. It compiles as one large file on one core, so it builds
# beside SDL2, which keeps the other cores busy.
build harfbuzz -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF \
  -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF -DHB_HAVE_GRAPHITE2=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON &
hb_pid=$!
if ! build libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF; then
  kill "$hb_pid" 2>/dev/null; wait "$hb_pid"; exit 1
fi
wait "$hb_pid" || exit 1

# PNG and JPEG through the bundled stb_image, so no libpng or libjpeg is needed.
build libsdl2-image -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_BACKEND_WIC=OFF \
  -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_SAMPLES=OFF \
  -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
  -DSDL2IMAGE_JPG=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG_SAVE=OFF -DSDL2IMAGE_PNG_SAVE=OFF || exit 1

# The game plays WAV files only.
build libsdl2-mixer -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_SAMPLES=OFF \
  -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF \
  -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON || exit 1

build libsdl2-ttf -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=ON -DSDL2TTF_SAMPLES=OFF || exit 1

# Fix-ups of the installed files, so that a consumer needs no workarounds of its own:
# SDL2_image's config asks for the JPEG and PNG packages even though stb_image decodes both;
# those lookups are skipped when the stb backend is on.
cfg=$PREFIX/lib/cmake/SDL2_image/SDL2_imageConfig.cmake
sed -i -e 's/^if(SDL2IMAGE_JPG AND NOT SDL2IMAGE_VENDORED/if(SDL2IMAGE_JPG AND NOT SDL2IMAGE_BACKEND_STB AND NOT SDL2IMAGE_VENDORED/' \
       -e 's/^if(SDL2IMAGE_PNG AND NOT SDL2IMAGE_VENDORED/if(SDL2IMAGE_PNG AND NOT SDL2IMAGE_BACKEND_STB AND NOT SDL2IMAGE_VENDORED/' "$cfg"
[ "$(grep -c 'AND NOT SDL2IMAGE_BACKEND_STB AND NOT SDL2IMAGE_VENDORED' "$cfg")" -eq 2 ] ||
  die "could not drop the JPEG/PNG lookups from $cfg"
# sdl2-config of a static CMake build names /usr/lib/libSDL2.a; nothing should ever use it.
rm -f "$PREFIX/bin/sdl2-config"

# What each library's licence asks to be passed on with the program: its upstream licence files
# and Debian's copyright file, with the source version and the archives it installed, so that the
# package can name exactly what the link took in (tools/win32_notices.py reads them).
declare -A LICENCE_FILES=([libsdl2]=LICENSE.txt [freetype]="LICENSE.TXT docs/FTL.TXT"
  [harfbuzz]=COPYING [libsdl2-image]=LICENSE.txt [libsdl2-mixer]=LICENSE.txt [libsdl2-ttf]=LICENSE.txt)
while read -r name version; do
  notes=$PREFIX/share/vorn-notices/$name
  for f in ${LICENCE_FILES[$name]} debian/copyright; do
    install -D -m 644 "${DIR[$name]}/$f" "$notes/$f" || die "$name has no $f"
  done
  echo "$version" > "$notes/version"
  sed -n "s|^$PREFIX/\(.*\\.a\)\$|\\1|p" "$SRC/build-$name/install_manifest.txt" > "$notes/archives"
  [ -s "$notes/archives" ] || die "$name installed no static library"
done <<< "$VERSIONS"

echo "$HASH" > "$STAMP"
say "installed into $PREFIX"
