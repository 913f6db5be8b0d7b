#!/usr/bin/env bash
# Debian source packages for the static library builds: deb-src entries, versions, fetching, building.
# SPDX-License-Identifier: MIT
#
# Sourced by tools/build_win32_libs.sh and tools/build_web_libs.sh, which build the same sources
# for Windows and for the browser. The caller sets SOURCES (source package names), SRC (where to
# unpack), APT and SUDO (how to call apt-get and install), the functions say and die, and for build
# CONFIGURAR (the configure command), COMMON (its options for every library) and JOBS.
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

# The Linux library built from each source package. The other builds take the source of the
# installed Linux ones, when the lists still have it, so that every program draws alike.
declare -A LINUX_LIB=([libsdl2]=libsdl2-2.0-0 [freetype]=libfreetype6 [harfbuzz]=libharfbuzz0b
  [libsdl2-image]=libsdl2-image-2.0-0 [libsdl2-mixer]=libsdl2-mixer-2.0-0
  [libsdl2-ttf]=libsdl2-ttf-2.0-0)

# Prints "name version" for each source package, from the local package lists.
source_versions() {
  local uris s v installed
  # Lines are "'URI' FILE SIZE HASH"; the .dsc file name is NAME_VERSION.dsc (the newest).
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

# Sets VERSIONS to the "name version" lines of SOURCES, adding deb-src entries and updating the
# lists when they are missing or stale, and prints them.
fuentes_a_construir() {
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
}

# Fetches and unpacks every source in VERSIONS into a fresh SRC; DIR[name] is its folder.
desempaquetar_fuentes() {
  local name version upstream d
  rm -rf "$SRC"
  mkdir -p "$SRC"
  declare -gA DIR
  while read -r name version; do
    say "fetching $name $version"
    (cd "$SRC" && apt-get source -q --only-source "$name=$version" > "$name.log" 2>&1) ||
      { cat "$SRC/$name.log" >&2; die "apt-get source $name=$version failed"; }
    upstream=${version#*:}; upstream=${upstream%-*}; upstream=${upstream%+dfsg*}
    d=$(find "$SRC" -maxdepth 1 -type d -name "${name}-${upstream}*" | head -n1)
    [ -n "$d" ] || die "no unpacked directory for $name in $SRC"
    DIR[$name]=$d
  done <<< "$VERSIONS"
}

# build NAME [cmake options...]: configures, builds and installs one unpacked source; returns
# non-zero on failure, with the end of its log shown.
build() {
  local name=$1; shift
  local b=$SRC/build-$name t0=$SECONDS
  say "building $name"
  if ! { "${CONFIGURAR[@]}" -S "${DIR[$name]}" -B "$b" "${COMMON[@]}" "$@" &&
         cmake --build "$b" -j "$JOBS" &&
         cmake --install "$b"; } > "$SRC/build-$name.log" 2>&1; then
    tail -n 40 "$SRC/build-$name.log" >&2
    say "ERROR: $name failed (full log: $SRC/build-$name.log)" >&2
    return 1
  fi
  say "  $name done in $((SECONDS - t0)) s"
}
