#!/usr/bin/env bash
# Builds vorn.exe for 32-bit Windows and packs it with the data files, notices and readmes into vorn-win32.zip.
# SPDX-License-Identifier: MIT
#
# Usage: bash tools/package_win32.sh [--build-only]
# The build directory is $VORN_WIN32_BUILD (default build-win32/); the zip is written there.
# Inside the zip everything lies in one folder, vorn/, because the game reads its pictures,
# font and sounds from its working directory: double-clicking vorn.exe there starts it right.
# The same commit gives the same vorn.exe and the same zip, byte for byte: every file in the zip
# carries the time of the last commit ($SOURCE_DATE_EPOCH when set), in a fixed order and mode.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VORN_WIN32_BUILD:-$ROOT/build-win32}
DATA=${VORN_DATA_DIR:-$ROOT/data}
ZIP=$BUILD/vorn-win32.zip
say() { echo "package_win32: $*"; }
die() { echo "package_win32: ERROR: $*" >&2; exit 1; }

# Packages and libraries first (both return at once when done), unless the caller just did them.
if [ "${VORN_WIN32_READY:-0}" != 1 ]; then
  bash "$ROOT/tools/win32_deps.sh"
  bash "$ROOT/tools/build_win32_libs.sh"
fi

# GCC reads it for __DATE__ and __TIME__; the zip takes its file times from it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=315532800
fi
export SOURCE_DATE_EPOCH

t0=$SECONDS
mkdir -p "$BUILD"
cmake -S "$ROOT" -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVORN_WERROR=ON > "$BUILD/configure.log" 2>&1 ||
  { cat "$BUILD/configure.log" >&2; die "configuring $BUILD failed"; }
cmake --build "$BUILD" --target vorn || die "building vorn.exe failed"
say "vorn.exe built in $((SECONDS - t0)) s: $(stat -c %s "$BUILD/vorn.exe") bytes"
[ "${1:-}" = --build-only ] && exit 0

t0=$SECONDS
stage=$BUILD/package
rm -rf "$stage" "$ZIP"
mkdir -p "$stage/vorn"
# The player gets the program without its symbol table: same code, a fifth smaller. strip writes
# a time into the header again, $SOURCE_DATE_EPOCH's: the commit's, the same on every build.
i686-w64-mingw32-strip -o "$stage/vorn/vorn.exe" "$BUILD/vorn.exe"
shopt -s nullglob
for kind in png jpg ttf wav; do
  files=("$DATA"/*."$kind")
  [ ${#files[@]} -gt 0 ] || die "no data/*.$kind to pack (looked in $DATA)"
  cp "${files[@]}" "$stage/vorn/"
done
# Windows line ends, so that any text editor there shows the lines.
sed 's/$/\r/' "$ROOT/tools/win32-LEEME.txt" > "$stage/vorn/LEEME.txt"
sed 's/$/\r/' "$ROOT/tools/win32-README.txt" > "$stage/vorn/README.txt"
sed 's/$/\r/' "$ROOT/LICENSE" > "$stage/vorn/LICENSE.txt"
# For a machine without a sound device: double-clicked, it starts vorn.exe --noaudio beside it.
sed 's/$/\r/' "$ROOT/tools/win32-vorn-sin-sonido.cmd" > "$stage/vorn/vorn-sin-sonido.cmd"
# The player's settings, beside the exe: a comfortable window from the first double click.
sed 's/$/\r/' "$ROOT/tools/win32-ajustes.txt" > "$stage/vorn/ajustes.txt"
# The notices of what the link really took in, read from its map.
/usr/bin/python3 "$ROOT/tools/win32_notices.py" "$BUILD/vorn.map" "$BUILD" \
  "${VORN_WIN32_PREFIX:-/opt/vorn-win32}" "$stage/vorn/THIRD-PARTY.txt" || die "writing THIRD-PARTY.txt failed"
# Same times, modes and order on every build; zip writes local time, so in UTC, and -X leaves
# out the owner and the other Unix extras.
chmod 755 "$stage/vorn"
chmod 644 "$stage"/vorn/*
find "$stage/vorn" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$stage" && { echo vorn; find vorn -type f | LC_ALL=C sort; } | TZ=UTC zip -q -X -@ "$ZIP") ||
  die "zip failed"
say "$ZIP: $(stat -c %s "$ZIP") bytes, $(unzip -Z1 "$ZIP" | grep -vc '/$') files, in $((SECONDS - t0)) s"
