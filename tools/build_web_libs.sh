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

# --- source entries -------------------------------------------------------------------------
# apt-get source needs deb-src entries. We copy the machine's own deb entries, so the sources
# come from wherever its binary packages come from.
has_deb_src() {
  grep -qsE '^[[:space:]]*Types:.*\bdeb-src\b' /etc/apt/sources.list.d/*.sources && return 0
  grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}

add_deb_src() {
  local tmp added=0
  tmp=$(mktemp)
  # deb822 files: every enabled stanza whose Types has "deb", again with "Types: deb-src".
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (n && isdeb && enabled) { for (i = 1; i <= n; i++) print buf[i]; print "" }
        n = 0; isdeb = 0; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) isdeb = 1; buf[++n] = "Types: deb-src"; next }
      /^Enabled:[[:space:]]*no/ { enabled = 0 }
      { buf[++n] = $0 }
      END { flush() }' "$f" >> "$tmp"
  done
  if [ -s "$tmp" ]; then
    "${SUDO[@]}" install -m 644 "$tmp" /etc/apt/sources.list.d/vorn-deb-src.sources
    added=1
  fi
  # One-line format: each "deb" line again as "deb-src".
  : > "$tmp"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" >> "$tmp"
  done
  if [ -s "$tmp" ]; then
    "${SUDO[@]}" install -m 644 "$tmp" /etc/apt/sources.list.d/vorn-deb-src.list
    added=1
  fi
  rm -f "$tmp"
  [ $added -eq 1 ] || die "no deb entries found in /etc/apt to copy as deb-src"
}

# The Linux library built from each source package: the page is built from the same sources.
declare -A LINUX_LIB=([libsdl2]=libsdl2-2.0-0 [freetype]=libfreetype6 [harfbuzz]=libharfbuzz0b
  [libsdl2-image]=libsdl2-image-2.0-0 [libsdl2-mixer]=libsdl2-mixer-2.0-0
  [libsdl2-ttf]=libsdl2-ttf-2.0-0)

# Prints "name version" for each source package, from the local package lists.
source_versions() {
  local uris s v installed
  uris=$(apt-get source --only-source --print-uris "${SOURCES[@]}" 2>/dev/null |
         awk '$2 ~ /\.dsc$/ { sub(/\.dsc$/, "", $2); print $2 }') || return 1
  for s in "${SOURCES[@]}"; do
    v=$(sed -n "s/^${s}_//p" <<< "$uris" | head -n1)
    [ -n "$v" ] || return 1
    installed=$(dpkg-query -W -f='${db:Status-Status} ${source:Version}' \
                "${LINUX_LIB[$s]}:$(dpkg --print-architecture)" 2>/dev/null | sed -n 's/^installed //p')
    if [ -n "$installed" ] && [ "$installed" != "$v" ] &&
       apt-get source --only-source --print-uris "$s=$installed" > /dev/null 2>&1; then
      v=$installed
    fi
    echo "$s $v"
  done
}

# Two builds at once (two test runs, say) would wipe each other's prefix: take turns.
exec 9> "${TMPDIR:-/tmp}/vorn-web-libs.lock"
flock 9

if ! has_deb_src; then
  say "adding deb-src entries copied from the machine's deb entries"
  add_deb_src
  "${APT[@]}" update
fi
if ! VERSIONS=$(source_versions); then
  say "source lists missing or stale, updating"
  "${APT[@]}" update
  VERSIONS=$(source_versions) || die "apt-get source cannot find ${SOURCES[*]}"
fi
echo "$VERSIONS" | sed 's/^/  /'

HASH=$( { cat "${BASH_SOURCE[0]}"; emcc --version | head -n1; echo "$VERSIONS"; } | sha256sum | cut -d' ' -f1)
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$HASH" ]; then
  say "up to date in $PREFIX"
  exit 0
fi

# --- fetch and unpack ----------------------------------------------------------------------
rm -rf "$SRC"
mkdir -p "$SRC"
declare -A DIR
while read -r name version; do
  say "fetching $name $version"
  (cd "$SRC" && apt-get source -q --only-source "$name=$version" > "$name.log" 2>&1) ||
    { cat "$SRC/$name.log" >&2; die "apt-get source $name=$version failed"; }
  upstream=${version#*:}; upstream=${upstream%-*}; upstream=${upstream%+dfsg*}
  d=$(find "$SRC" -maxdepth 1 -type d -name "${name}-${upstream}*" | head -n1)
  [ -n "$d" ] || die "no unpacked directory for $name in $SRC"
  DIR[$name]=$d
done <<< "$VERSIONS"

# --- build ------------------------------------------------------------------------------------
mkdir -p "$PREFIX" 2>/dev/null || die "cannot create $PREFIX (set VORN_WEB_PREFIX to a writable place)"
[ -w "$PREFIX" ] || die "$PREFIX is not writable (set VORN_WEB_PREFIX to a writable place)"
# A half-built prefix must never pass for a finished one.
rm -rf "${PREFIX:?}"/{bin,include,lib,share} "$STAMP"

COMMON=(-G Ninja -Wno-dev
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX"
  -DCMAKE_FIND_ROOT_PATH="$PREFIX" -DBUILD_SHARED_LIBS=OFF)

build() {  # build NAME [cmake options...]; returns non-zero on failure, with the log's end shown
  local name=$1; shift
  local b=$SRC/build-$name t0=$SECONDS
  say "building $name"
  if ! { emcmake cmake -S "${DIR[$name]}" -B "$b" "${COMMON[@]}" "$@" &&
         cmake --build "$b" -j "$JOBS" &&
         cmake --install "$b"; } > "$SRC/build-$name.log" 2>&1; then
    tail -n 40 "$SRC/build-$name.log" >&2
    echo "build_web_libs: ERROR: $name failed (full log: $SRC/build-$name.log)" >&2
    return 1
  fi
  say "  $name done in $((SECONDS - t0)) s"
}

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
