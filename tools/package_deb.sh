#!/usr/bin/env bash
# Builds the Debian package from a fresh Release build with Debian's build flags, the same bytes every time.
# SPDX-License-Identifier: MIT
#
# Usage: bash tools/package_deb.sh [BUILD_DIR]   (default build-deb/); prints the package's path.
# The compiler and linker flags are dpkg-buildflags' (CPPFLAGS, CXXFLAGS, LDFLAGS), the project's
# hardening comes on top. Every time stamp in the package is the last commit's (SOURCE_DATE_EPOCH,
# unless the caller set one), and the paths of the source and build directories are mapped away,
# so two builds of one commit in any two directories give the same file.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$raiz/build-deb}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
say() { echo "package_deb: $*" >&2; }
die() { echo "package_deb: ERROR: $*" >&2; exit 1; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$raiz" log -1 --format=%ct 2>/dev/null)" ||
    die "no git history to date the package: set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH

# dpkg-buildflags maps the directory it runs in; the build directory is mapped here as well.
cd "$raiz"
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) -ffile-prefix-map=$build=."
ldflags="$(dpkg-buildflags --get LDFLAGS)"

# CMAKE_BUILD_TYPE None: the optimisation and debug flags are dpkg-buildflags', none of CMake's.
cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; die "configuring $build failed"; }
objetivos=(vorn vorn_documentos)
grep -q '^vorn-tablero:' <(cmake --build "$build" --target help 2>/dev/null) && objetivos+=(vorn-tablero)
cmake --build "$build" --target "${objetivos[@]}" -j "${VORN_JOBS:-4}" >"$build/build.log" 2>&1 ||
  { cat "$build/build.log" >&2; die "building failed"; }
rm -f "$build"/vorn_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log" >&2; die "cpack failed"; }
deb="$(ls "$build"/vorn_*.deb)"
say "$(basename "$deb"): $(stat -c %s "$deb") bytes"
echo "$deb"
