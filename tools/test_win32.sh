#!/usr/bin/env bash
# Builds, packs and really runs the 32-bit Windows program under wine, beside the Linux program.
# SPDX-License-Identifier: MIT
#
# Phases (each timed): packages, static SDL libraries, vorn.exe, PE checks (hardening flags,
# icon, version details, manifest), zip (with the notices of every library in the link map), a
# second build that must give the same exe and zip, wine prefix, then runs on a private Xvfb.
# Each run starts a program in a fresh folder (the unpacked zip for
# Windows, the data files for Linux) with a prepared maxi.pun, waits for the whole high-score
# screen, saves it and ends the program with a real Escape key press, expecting status 0 and the
# exit line on standard output (a pipe). Checks:
#   - window titled "SDL2", 640x480; screen painted in the colours of its four kinds of line;
#   - the Windows and the Linux screens identical pixel for pixel, on the same maxi.pun;
#   - a name typed into each program (the file lets a score of 0 in) writes the same 68 bytes;
#   - each program shows the file the other one wrote exactly as the other one showed it;
#   - started from another folder, vorn.exe uses the files beside it; with its background
#     missing it shows the message in a box, and ends with status 2 once the box is closed;
#   - without a sound device vorn-sin-sonido.cmd starts the game (--noaudio) from its folder;
#   - in a read-only folder (as root: a read-only mount) the table goes to %LOCALAPPDATA%\vorn\.
#   - on a 1920x1080 X screen: --scale auto in a wine virtual desktop that size, F1 in play there
#     and on the bare screen, each picture the Linux or the Windows one scaled, black around.
# Everything lands in $VORN_WIN32_BUILD/wine-test (default build-win32/wine-test).
# Environment: VORN_LINUX_EXE (default build/vorn, built when missing), VORN_DATA_DIR (data/).
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VORN_WIN32_BUILD:-$ROOT/build-win32}
DATA=${VORN_DATA_DIR:-$ROOT/data}
LINUX_EXE=${VORN_LINUX_EXE:-$ROOT/build/vorn}
OUT=$BUILD/wine-test
export VORN_WIN32_BUILD=$BUILD VORN_DATA_DIR=$DATA
: "${HOME:=/root}"; export HOME

say() { echo "test_win32: $*"; }
fail() { echo "test_win32: FAILED: $*" >&2; exit 1; }

# --- timings ------------------------------------------------------------------------------------
TIMINGS=()
PHASE=""; PHASE_T0=0
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
phase() {  # phase NAME: ends the running phase and starts the next
  local now ms; now=$(now_ms)
  if [ -n "$PHASE" ]; then
    ms=$((now - PHASE_T0))
    TIMINGS+=("$(printf '%-12s %4d.%d s' "$PHASE" $((ms / 1000)) $((ms % 1000 / 100)))")
  fi
  PHASE=$1; PHASE_T0=$now
  [ "$PHASE" = end ] || say "--- $PHASE"
}
print_timings() {
  say "timings:"
  local t; for t in "${TIMINGS[@]}"; do echo "  $t"; done
}

# --- processes we start, and their end on any exit --------------------------------------------
XVFB_PID=""; GAME_PID=""; CAT_PID=""; MONTADO=""
cleanup() {
  local rc=$?
  [ -n "$MONTADO" ] && umount "$MONTADO" 2>/dev/null
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null
  # The wineserver of our own prefix, and with it any wine process left in that prefix.
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  [ -n "$CAT_PID" ] && kill "$CAT_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  [ ${#TIMINGS[@]} -gt 0 ] && [ "$PHASE" != end ] && { phase end; print_timings; }
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- build --------------------------------------------------------------------------------------
phase packages
bash "$ROOT/tools/win32_deps.sh" || fail "installing packages"

phase libraries
bash "$ROOT/tools/build_win32_libs.sh" || fail "building the static SDL libraries"

phase program
export VORN_WIN32_READY=1   # packages and libraries are done: the package script skips them
bash "$ROOT/tools/package_win32.sh" --build-only || fail "building vorn.exe"
EXE=$BUILD/vorn.exe
EXE_SIZE=$(stat -c %s "$EXE")
if [ ! -x "$LINUX_EXE" ]; then
  say "no Linux program at $LINUX_EXE: building it"
  cmake -S "$ROOT" -B "$ROOT/build" -G Ninja > /dev/null && cmake --build "$ROOT/build" --target vorn ||
    fail "building the Linux program"
fi

phase pe-checks
dump=$(i686-w64-mingw32-objdump -p "$EXE") || fail "objdump cannot read $EXE"
grep -q 'file format pei-i386' <<< "$dump" || fail "vorn.exe is not a 32-bit x86 PE file"
grep -qE '^Magic[[:space:]]+010b' <<< "$dump" || fail "vorn.exe optional header magic is not 010b (PE32)"
grep -qE '^Subsystem[[:space:]]+0+2[[:space:]]' <<< "$dump" ||
  fail "vorn.exe subsystem is not 2 (Windows GUI): $(grep '^Subsystem' <<< "$dump")"
# Entered through SDL2main: its WinMain calls our main, renamed SDL_main by SDL.h.
syms=$(i686-w64-mingw32-nm "$EXE")
grep -q ' T _WinMain@16$' <<< "$syms" || fail "vorn.exe has no WinMain (SDL2main not linked)"
grep -q ' T _SDL_main$' <<< "$syms" || fail "vorn.exe has no SDL_main (main.cpp not seen through SDL.h)"
# Linked -static: nothing but DLLs that every Windows has.
SYSTEM_DLLS=" kernel32.dll user32.dll gdi32.dll winmm.dll imm32.dll ole32.dll oleaut32.dll "
SYSTEM_DLLS+=" version.dll setupapi.dll shell32.dll advapi32.dll msvcrt.dll dinput8.dll "
SYSTEM_DLLS+=" winhttp.dll "   # the score board's HTTP, part of Windows since 2000
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<< "$dump" | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || fail "no import list in vorn.exe"
for dll in $imports; do
  [[ "$SYSTEM_DLLS" == *" $dll "* ]] || fail "vorn.exe imports $dll, which Windows does not ship"
done
# Hardening: Windows may load the image at any address (it keeps its relocations for that) and
# never executes its data; the game's functions check a stack canary, served by libssp.
dllchar=$(sed -n 's/^DllCharacteristics[[:space:]]*//p' <<< "$dump")
(( 0x${dllchar:-0} & 0x40 )) || fail "vorn.exe is not DYNAMIC_BASE (DllCharacteristics ${dllchar:-none})"
(( 0x${dllchar:-0} & 0x100 )) || fail "vorn.exe is not NX_COMPAT (DllCharacteristics ${dllchar:-none})"
grep -qE '^ +[0-9]+ \.reloc ' <<< "$(i686-w64-mingw32-objdump -h "$EXE")" ||
  fail "vorn.exe has no relocations: Windows cannot move it"
grep -q ' T ___stack_chk_fail$' <<< "$syms" || fail "vorn.exe has no stack protector (no __stack_chk_fail)"
grep -q '___stack_chk_guard$' <<< "$(i686-w64-mingw32-nm -u "$BUILD/libjuego.a")" ||
  fail "the game's code does not check the stack canary"
# The resources as Windows reads them (decompiled by windres): the ship as the icon in four
# sizes, 256 pixels among them (stored as width 0); the version details with the project's
# version; the manifest for Windows 7 to 11, with the player's rights and no DPI awareness.
res=$(i686-w64-mingw32-windres -i "$EXE" -O rc) || fail "windres cannot read the resources of vorn.exe"
icons=$(sed -n '/RT_GROUP_ICON/,/^END/s/^ *"\\\([0-7]*\)\\.*Element no.*/\1/p' <<< "$res" | sort | tr '\n' ' ')
[ "$icons" = "000 020 040 060 " ] || fail "vorn.exe icon sizes (octal, 000 = 256) are '$icons', not 16, 32, 48, 256"
version=$(sed -n 's/^project(vorn VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
for v in "ProductName\", \"VORN" "FileVersion\", \"$version" "ProductVersion\", \"$version" \
         "OriginalFilename\", \"vorn.exe" "LegalCopyright\", \"Copyright (c) 2026 The vorn developers" \
         "FileDescription\", \"VORN - "; do
  grep -qF "VALUE \"$v" <<< "$res" || fail "vorn.exe version resource lacks $v"
done
grep -qE "^ FILEVERSION ${version//./, }, 0$" <<< "$res" || fail "vorn.exe FILEVERSION is not $version"
manifest=$(sed -n '/RT_MANIFEST/,/^END/p' <<< "$res")
for id in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
          1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  grep -qF "<supportedOS Id=\"\"{$id}\"\"/>" <<< "$manifest" || fail "vorn.exe manifest lacks supportedOS $id"
done
grep -qF 'requestedExecutionLevel level=""asInvoker""' <<< "$manifest" || fail "vorn.exe manifest is not asInvoker"
grep -qE '<(dpiAware|dpiAwareness)[ >]' <<< "$manifest" && fail "vorn.exe manifest declares DPI awareness"
say "PE32 i386, GUI, WinMain from SDL2main, DllCharacteristics $dllchar, icon 16-256 px," \
    "version $version, manifest; $EXE_SIZE bytes, imports: $(echo $imports)"

phase zip
bash "$ROOT/tools/package_win32.sh" || fail "making the zip"
ZIP=$BUILD/vorn-win32.zip
listing=$(unzip -Z1 "$ZIP") || fail "unreadable $ZIP"
for want in vorn/vorn.exe vorn/vorn-sin-sonido.cmd vorn/LEEME.txt vorn/README.txt vorn/LICENSE.txt vorn/THIRD-PARTY.txt vorn/ajustes.txt; do
  grep -qx "$want" <<< "$listing" || fail "$ZIP lacks $want"
done
# The settings beside the exe ask for the largest window, in lines Notepad shows as lines.
unzip -p "$ZIP" vorn/ajustes.txt | grep -qx $'escala=auto\r' || fail "ajustes.txt in the zip does not ask for escala=auto"
cmp <(unzip -p "$ZIP" vorn/LICENSE.txt | tr -d '\r') "$ROOT/LICENSE" || fail "LICENSE.txt in the zip is not LICENSE"
for doc in LEEME README; do
  for f in LICENSE.txt THIRD-PARTY.txt; do
    grep -qF "$f" <<< "$(unzip -p "$ZIP" "vorn/$doc.txt")" || fail "$doc.txt does not point to $f"
  done
done
# Every library the link took something from (its map: archives with members included, object
# files loaded) has its entry in THIRD-PARTY.txt, and every entry holds a copyright notice.
notices=$(unzip -p "$ZIP" vorn/THIRD-PARTY.txt | tr -d '\r')
linked=$(awk '/^Archive member included/ { a = 1; next } /^Discarded input sections/ { a = 0 }
              a && /^[^ \t].*\.a\(/ { sub(/\(.*/, ""); print }
              /^LOAD .*\.(o|obj)$/ { print $2 }' "$BUILD/vorn.map" | grep '^/' | sort -u)
[ -n "$linked" ] || fail "no third-party libraries found in $BUILD/vorn.map"
for lib in $linked; do
  grep -qE "^     linked: (.*, )?$(basename "$lib" | sed 's/[.+]/\\&/g')(,|$)" <<< "$notices" ||
    fail "THIRD-PARTY.txt has no entry for $lib, which the link of vorn.exe took in"
done
entries=$(grep -cE '^[0-9]+\. .*, Debian ' <<< "$notices")
awk -v n="$entries" '/^=+$/ && length($0) == 78 { getline t; if (t ~ /^[0-9]+\. /) { k++; name[k] = t; getline } next }
     k && /[Cc]opyright/ { ok[k] = 1 }
     END { if (k != n) { print "THIRD-PARTY.txt lists " n " entries but holds " k; exit 1 }
           for (i = 1; i <= k; i++) if (!ok[i]) { print "no copyright notice under " name[i]; exit 1 } }' \
  <<< "$notices" || fail "THIRD-PARTY.txt is incomplete"
say "THIRD-PARTY.txt: $entries entries covering the $(wc -w <<< "$linked") third-party files of the link"
# A linked file that the notices cannot account for stops the packaging instead of going
# unmentioned: an archive in the prefix that no library build recorded, a file of no package.
fake=$BUILD/notices-check
rm -rf "$fake"; mkdir -p "$fake/build" "$fake/prefix/lib" "$fake/prefix/share/vorn-notices/uno"
echo lib/libuno.a > "$fake/prefix/share/vorn-notices/uno/archives"
echo 1.0-1 > "$fake/prefix/share/vorn-notices/uno/version"
touch "$fake/prefix/lib/libuno.a" "$fake/prefix/lib/libotro.a" "$fake/suelto.o"
for c in "$fake/prefix/lib/libotro.a(otro.o)|no library build recorded it" \
         "LOAD $fake/suelto.o|belongs to no Debian package"; do
  printf 'Archive member included to satisfy reference by file (symbol)\n\n%s\n' "${c%%|*}" > "$fake/map"
  /usr/bin/python3 "$ROOT/tools/win32_notices.py" "$fake/map" "$fake/build" "$fake/prefix" "$fake/out.txt" \
    2> "$fake/err.txt" && fail "the notices script accepted an unknown linked file: ${c%%|*}"
  grep -qF "${c#*|}" "$fake/err.txt" || fail "the notices script failed otherwise on ${c%%|*}: $(cat "$fake/err.txt")"
done

# A second build from scratch in another folder gives the same vorn.exe and the same zip.
phase again
rm -rf "$BUILD/again"
VORN_WIN32_BUILD=$BUILD/again bash "$ROOT/tools/package_win32.sh" > "$BUILD/again.log" 2>&1 ||
  { cat "$BUILD/again.log" >&2; fail "the second build failed"; }
cmp "$EXE" "$BUILD/again/vorn.exe" || fail "two builds of vorn.exe differ"
cmp "$ZIP" "$BUILD/again/vorn-win32.zip" || fail "two builds of vorn-win32.zip differ"
say "two builds alike: vorn.exe $(sha256sum < "$EXE" | cut -c1-16), zip $(sha256sum < "$ZIP" | cut -c1-16)"
for f in "$DATA"/*.png "$DATA"/*.jpg "$DATA"/*.ttf "$DATA"/*.wav; do
  grep -qx "vorn/$(basename "$f")" <<< "$listing" || fail "$ZIP lacks $(basename "$f")"
done

# --- wine prefix: fresh, 32-bit, made with no display ------------------------------------------
phase wine-prefix
rm -rf "$OUT"
mkdir -p "$OUT"
export WINEPREFIX=$OUT/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
env -u DISPLAY wineboot -i > "$OUT/wineboot.log" 2>&1 || { cat "$OUT/wineboot.log" >&2; fail "wineboot -i"; }
wineserver -w
grep -q '^#arch=win32' "$WINEPREFIX/system.reg" || fail "the wine prefix is not a 32-bit one"

# --- the runs -------------------------------------------------------------------------------------
phase runs
export SDL_AUDIODRIVER=dummy   # no sound card here; both programs then still open "audio"
unset SDL_VIDEODRIVER          # the real X11 drivers, not the test suite's dummy one

# A private X server of SIZE on a free display number, well above those people and other tests use.
start_xvfb() {  # start_xvfb WxH
  local n
  for n in $(seq 140 239); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "$1x24" -nolisten tcp -noreset > "$OUT/xvfb.log" 2>&1 &
    XVFB_PID=$!
    # Up when its socket is there; gone at once when someone took the number meanwhile.
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && xwininfo -root -display ":$n" > /dev/null 2>&1 && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$XVFB_PID" 2>/dev/null && xwininfo -root -display ":$n" > /dev/null 2>&1; then
      export DISPLAY=:$n
      break
    fi
    kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; XVFB_PID=""
  done
  [ -n "$XVFB_PID" ] || { cat "$OUT/xvfb.log" >&2; fail "could not start Xvfb on any display from :140 to :239"; }
  say "Xvfb $DISPLAY, $1 (pid $XVFB_PID)"
}
stop_xvfb() { kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; XVFB_PID=""; }
start_xvfb 1024x768

# maxi.pun: 5 little-endian int32 scores, then 8 rows x 6 columns of name bytes (row = letter).
write_pun() {  # write_pun FILE "score name" x5
  local file=$1; shift
  local bytes=() names=() r k v entry name
  for r in 0 1 2 3 4; do
    entry=$1; shift
    v=$(( ${entry%% *} & 0xFFFFFFFF ))
    bytes+=($((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))
    name=${entry#* }
    for ((k = 0; k < 7 && k < ${#name}; k++)); do
      names[k * 6 + r]=$(printf '%d' "'${name:k:1}")
    done
  done
  for ((k = 0; k < 48; k++)); do bytes+=("${names[k]:-0}"); done
  : > "$file"
  for v in "${bytes[@]}"; do printf "\\$(printf '%03o' "$v")" >> "$file"; done
  [ "$(stat -c %s "$file")" = 68 ] || fail "write_pun made $(stat -c %s "$file") bytes"
}

# A fresh folder for one run: the unpacked zip for Windows, the data files for Linux.
fresh_dir() {  # fresh_dir KIND NAME PUN -> prints the folder
  local dir=$OUT/$2
  rm -rf "$dir"; mkdir -p "$dir"
  if [ "$1" = win ]; then
    unzip -q "$ZIP" -d "$dir.zip" && mv "$dir.zip/vorn"/* "$dir/" && rm -rf "$dir.zip"
  else
    cp "$DATA"/*.png "$DATA"/*.jpg "$DATA"/*.ttf "$DATA"/*.wav "$dir/"
  fi
  [ -n "$3" ] && cp "$3" "$dir/maxi.pun"
  echo "$dir"
}

# Starts a program in DIR with standard output into a pipe, as a player's launcher would give it.
# The Windows program can be started from another folder FROM, as a shortcut or the Run dialog does.
# GAME_ARGS go to the program; with WINE_DESKTOP (WxH) wine shows it in a virtual desktop that size.
GAME_ARGS=(); WINE_DESKTOP=""
start_game() {  # start_game KIND DIR [FROM]
  local kind=$1 dir=$2 from=${3:-} wine=(wine)
  [ -n "$WINE_DESKTOP" ] && wine=(wine explorer "/desktop=vorn,$WINE_DESKTOP")
  mkfifo "$dir/stdout.pipe"
  cat "$dir/stdout.pipe" > "$dir/stdout.txt" &
  CAT_PID=$!
  if [ "$kind" = win ] && [ -n "$from" ]; then
    (cd "$from" && exec "${wine[@]}" "$dir/vorn.exe" "${GAME_ARGS[@]}") < /dev/null > "$dir/stdout.pipe" 2> "$dir/stderr.txt" &
  elif [ "$kind" = win ]; then
    (cd "$dir" && exec "${wine[@]}" vorn.exe "${GAME_ARGS[@]}") < /dev/null > "$dir/stdout.pipe" 2> "$dir/stderr.txt" &
  else
    (cd "$dir" && exec "$LINUX_EXE" "${GAME_ARGS[@]}") < /dev/null > "$dir/stdout.pipe" 2> "$dir/stderr.txt" &
  fi
  GAME_PID=$!
  RUN_T0=$SECONDS
}

# Waits for the game's window (a visible one titled SDL2) and sets WIN and WIN_X, WIN_Y, WIN_W, WIN_H.
WIN=""; GEOM=""
find_window() {
  WIN=""
  for _ in $(seq 300); do
    WIN=$(xdotool search --onlyvisible --name '^SDL2$' 2>/dev/null | head -n1)
    [ -n "$WIN" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || fail "$RUN exited before showing a window ($(tail -n3 "$RUN_DIR/stderr.txt"))"
    sleep 0.2
  done
  [ -n "$WIN" ] || fail "$RUN: no visible window titled SDL2 after 60 s"
  placement "$WIN"
}
placement() {  # placement XWINDOW: sets WIN_X, WIN_Y, WIN_W, WIN_H
  local info
  info=$(xwininfo -id "$1")
  WIN_W=$(sed -n 's/^ *Width: //p' <<< "$info"); WIN_H=$(sed -n 's/^ *Height: //p' <<< "$info")
  WIN_X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info")
  WIN_Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")
}

# Waits for the game's window, checks its size, and gives it the keyboard.
wait_window() {
  find_window
  [ "$WIN_W" = 640 ] && [ "$WIN_H" = 480 ] || fail "$RUN: window is ${WIN_W}x${WIN_H}, not 640x480"
  GEOM=640x480+$WIN_X+$WIN_Y
  # No window manager here: point at the window and give it the focus so keys go there.
  xdotool mousemove $((WIN_X + 320)) $((WIN_Y + 240)) windowfocus "$WIN" 2>/dev/null
}

wait_box() {  # wait_box WHAT: sets BOX and GEOM to the game's message box, shown within 30 s
  BOX=""
  for _ in $(seq 150); do
    BOX=$(xdotool search --onlyvisible --name '^vorn$' 2>/dev/null | head -n1)
    [ -n "$BOX" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || fail "$RUN ended without a message box"
    sleep 0.2
  done
  [ -n "$BOX" ] || fail "$RUN: no message box $1 after 30 s"
  sleep 1
  local info
  info=$(xwininfo -id "$BOX")
  GEOM="$(sed -n 's/^ *Width: //p' <<< "$info")x$(sed -n 's/^ *Height: //p' <<< "$info")"
  GEOM+="+$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info")+$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")"
}

shot() {  # shot FILE: the window's 640x480 from a screenshot of the whole screen
  import -window root "$OUT/root.png" && convert "$OUT/root.png" -crop "$GEOM" +repage "$1"
}
count_colour() {  # count_colour FILE '#rrggbb': pixels of exactly that colour
  convert "$1" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}

# Waits until the picture shows COLOUR (the last line of a screen to appear), then lets it settle.
wait_colour() {  # wait_colour FILE '#rrggbb' WHAT
  local n=0
  for _ in $(seq 60); do
    kill -0 "$GAME_PID" 2>/dev/null || fail "$RUN exited while showing $3"
    shot "$1" && n=$(count_colour "$1" "$2") && [ "$n" -gt 0 ] && break
    sleep 0.5
  done
  [ "$n" -gt 0 ] || fail "$RUN: $3 never appeared (see $1)"
  sleep 0.5
  shot "$1"
}

# The table screen: title and rows at once, the hint after 1.2 s, the last line after 3.0 s.
wait_table() {  # wait_table FILE
  local t
  sleep 3.5
  wait_colour "$1" '#00FF00' "the high-score screen"
  for t in '#FF0000:title' '#FFFF00:rows' '#FF0064:hint line' '#00FF00:last line'; do
    [ "$(count_colour "$1" "${t%%:*}")" -ge 20 ] || fail "$RUN: high-score screen lacks its ${t#*:} (see $1)"
  done
}

# Sends real key presses (XTEST) to the focused window; lower case, as Shift would be a key too.
keys() { xdotool key --delay 150 "$@"; }

# Ends the run with Escape: status 0, and standard output ends with the exit line.
finish() {  # finish BANNER_TAG
  keys Escape
  for _ in $(seq 100); do kill -0 "$GAME_PID" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$GAME_PID" 2>/dev/null && fail "$RUN did not end within 20 s of Escape"
  wait "$GAME_PID"; local rc=$?
  GAME_PID=""
  wait "$CAT_PID"; CAT_PID=""
  [ "$rc" -eq 0 ] || fail "$RUN ended with status $rc"
  local last
  last=$(tr -d '\r' < "$RUN_DIR/stdout.txt" | grep -v '^$' | tail -n1)
  [[ "$last" == "Fin_VORN $1 "* ]] ||
    fail "$RUN: standard output does not end with 'Fin_VORN $1 ...' but with '$last'"
  say "$RUN: status 0 after $((SECONDS - RUN_T0)) s, last line '$last'"
}

run_begin() {  # run_begin KIND NAME PUN
  RUN="$1/$2"; RUN_KIND=$1
  RUN_DIR=$(fresh_dir "$1" "$2" "$3")
  start_game "$1" "$RUN_DIR"
  wait_window
}
tag() { [ "$1" = win ] && echo SDL1_2023_ || echo SDL2_2023_; }

# Shows the table of PUN and saves it to OUT/NAME.png.
run_table() {  # run_table KIND NAME PUN
  run_begin "$@"
  wait_table "$OUT/$2.png"
  finish "$(tag "$1")"
}

# The file lets a score of 0 in: the first screen asks for a name, typed here, then shows the
# table (OUT/NAME.png) and writes maxi.pun, copied to OUT/NAME.pun.
run_entry() {  # run_entry KIND NAME PUN TYPED_KEYS...
  local kind=$1 name=$2 pun=$3; shift 3
  run_begin "$kind" "$name" "$pun"
  wait_colour "$OUT/$name-prompt.png" '#FFFF00' "the name prompt"
  sleep 1.5   # the entry box ignores keys for its first second
  keys "$@" Return
  wait_table "$OUT/$name.png"
  finish "$(tag "$kind")"
  [ "$(stat -c %s "$RUN_DIR/maxi.pun")" = 68 ] || fail "$RUN wrote a maxi.pun of $(stat -c %s "$RUN_DIR/maxi.pun") bytes"
  cp "$RUN_DIR/maxi.pun" "$OUT/$name.pun"
}

same_picture() {  # same_picture A B WHAT
  local n
  n=$(compare -metric AE "$OUT/$1.png" "$OUT/$2.png" "$OUT/diff-$1-$2.png" 2>&1)
  [ "$n" = 0 ] || fail "$3: $1.png and $2.png differ in $n pixels (see diff-$1-$2.png)"
  say "$3: $1.png = $2.png, all 640x480 pixels alike"
}

# A full table, and one whose fifth score is negative so that the first screen's score of 0
# earns a place: the name is typed on the first screen, no game needs playing. The fourth score
# stays above 0, so the file written then lets no 0 in and the other program shows its table.
write_pun "$OUT/tabla.pun" "4200 ANA" "3100 BORIS" "2000 CELIA" "950 DANI" "80 EVA"
write_pun "$OUT/entrada.pun" "4200 ANA" "3100 BORIS" "2000 CELIA" "15 DANI" "-7 EVA"

run_table linux tabla-linux "$OUT/tabla.pun"
run_table win   tabla-win   "$OUT/tabla.pun"
same_picture tabla-linux tabla-win "same maxi.pun, same screen"

run_entry linux entrada-linux "$OUT/entrada.pun" c r u c e
run_entry win   entrada-win   "$OUT/entrada.pun" c r u c e
same_picture entrada-linux-prompt entrada-win-prompt "name prompt"
same_picture entrada-linux entrada-win "table after the name entry"
cmp "$OUT/entrada-linux.pun" "$OUT/entrada-win.pun" ||
  fail "the two programs wrote different maxi.pun files for the same entry"
say "both programs wrote the same 68 bytes of maxi.pun"

# Each program reads the file the other one wrote.
run_table win   cruce-win   "$OUT/entrada-linux.pun"
run_table linux cruce-linux "$OUT/entrada-win.pun"
same_picture entrada-linux cruce-win "Windows reading the Linux file"
same_picture entrada-win cruce-linux "Linux reading the Windows file"

# Started from another folder, the Windows program moves to its own and uses the files there,
# maxi.pun included: the same screen as when started in its folder.
mkdir -p "$OUT/elsewhere"
RUN="win/from-elsewhere"; RUN_DIR=$(fresh_dir win from-elsewhere "$OUT/tabla.pun")
start_game win "$RUN_DIR" "$OUT/elsewhere"
wait_window
wait_table "$OUT/from-elsewhere.png"
finish "$(tag win)"
same_picture tabla-win from-elsewhere "started from another folder"
[ -z "$(ls -A "$OUT/elsewhere")" ] || fail "the program started elsewhere left files there: $(ls "$OUT/elsewhere")"

# Its files in neither place: the designed message in a message box as well as on standard output,
# then the designed status once the box is closed.
RUN="win/no-background"; RUN_DIR=$(fresh_dir win no-background "")
rm "$RUN_DIR/vorn0.jpg"
start_game win "$RUN_DIR" "$OUT/elsewhere"
wait_box "titled vorn"
shot "$OUT/no-background-box.png"
[ "$(convert "$OUT/no-background-box.png" -format %k info:)" -gt 2 ] ||
  fail "$RUN: the message box shows nothing (see no-background-box.png)"
# The run ends with the box: the game's window, which nothing would paint any more, is gone first.
[ -z "$(xdotool search --onlyvisible --name '^SDL2$' 2>/dev/null)" ] ||
  fail "$RUN: the game's window is still up behind its failure box"
say "$RUN: message box $GEOM alone, saved as no-background-box.png"
xdotool windowfocus "$BOX" key Return 2>/dev/null
for _ in $(seq 100); do kill -0 "$GAME_PID" 2>/dev/null || break; sleep 0.2; done
kill -0 "$GAME_PID" 2>/dev/null && fail "$RUN did not end once its message box was closed"
wait "$GAME_PID"; rc=$?; GAME_PID=""
wait "$CAT_PID"; CAT_PID=""
[ "$rc" -eq 2 ] || fail "$RUN ended with status $rc, not 2"
grep -q '^Error al cargar vorn0.jpg' <(tr -d '\r' < "$RUN_DIR/stdout.txt") ||
  fail "$RUN: standard output lacks the message ($(tr -d '\r' < "$RUN_DIR/stdout.txt"))"
say "$RUN: message box closed, status 2, the message on standard output too"

# No sound device (a driver SDL does not have): vorn-sin-sonido.cmd, started from another folder as
# a double-click in Explorer does, shows the game, which Escape ends; no message box on the way.
RUN="win/sin-sonido"; RUN_DIR=$(fresh_dir win sin-sonido "$OUT/tabla.pun")
(cd "$OUT/elsewhere" && SDL_AUDIODRIVER=nonexistent exec wine cmd /c "$(winepath -w "$RUN_DIR/vorn-sin-sonido.cmd")") \
  < /dev/null > "$RUN_DIR/cmd.txt" 2>&1 || fail "$RUN: cmd /c vorn-sin-sonido.cmd failed ($(cat "$RUN_DIR/cmd.txt"))"
WIN=""
for _ in $(seq 150); do
  WIN=$(xdotool search --onlyvisible --name '^SDL2$' 2>/dev/null | head -n1)
  [ -n "$WIN" ] && break
  [ -n "$(xdotool search --onlyvisible --name '^vorn$' 2>/dev/null)" ] && fail "$RUN: a message box instead of the game"
  sleep 0.2
done
[ -n "$WIN" ] || fail "$RUN: no game window after 30 s"
placement "$WIN"
GEOM=640x480+$WIN_X+$WIN_Y
xdotool mousemove $((WIN_X + 320)) $((WIN_Y + 240)) windowfocus "$WIN" 2>/dev/null
# The game started by cmd's start, with the option the file gives it.
GAME_PID=$(pgrep -f -- 'sin-sonido.vorn\.exe --noaudio' | head -n1)
[ -n "$GAME_PID" ] || fail "$RUN: no vorn.exe --noaudio running"
wait_table "$OUT/sin-sonido.png"
same_picture tabla-win sin-sonido "started by vorn-sin-sonido.cmd without a sound device"
keys Escape
for _ in $(seq 100); do kill -0 "$GAME_PID" 2>/dev/null || break; sleep 0.2; done
kill -0 "$GAME_PID" 2>/dev/null && fail "$RUN: still running 20 s after Escape"
GAME_PID=""
[ -z "$(ls -A "$OUT/elsewhere")" ] || fail "$RUN left files in the folder it was started from"
say "$RUN: the game without sound, ended by Escape"

# A folder that cannot be written (a read-only mount, which even root cannot write; as under
# "Program Files" for a player): the table goes to %LOCALAPPDATA%\vorn\, said in a box the first
# time; the name typed is kept there, and the working folder's table is where it started from.
if [ "$(id -u)" = 0 ]; then
  RUN="win/solo-lectura"; RUN_DIR=$(fresh_dir win solo-lectura "$OUT/entrada.pun")
  PROPIA=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local 2>/dev/null | head -n1)/vorn
  rm -rf "$PROPIA"
  # The game's folder beside the run's own files, which stay writable.
  JUEGO=$RUN_DIR/juego
  mkdir "$JUEGO" && find "$RUN_DIR" -maxdepth 1 -type f -exec mv {} "$JUEGO/" \;
  mount --bind "$JUEGO" "$JUEGO" && mount -o remount,bind,ro "$JUEGO" || fail "$RUN: no read-only mount"
  MONTADO=$JUEGO
  mkfifo "$RUN_DIR/stdout.pipe"
  cat "$RUN_DIR/stdout.pipe" > "$RUN_DIR/stdout.txt" &
  CAT_PID=$!
  (cd "$JUEGO" && exec wine vorn.exe) < /dev/null > "$RUN_DIR/stdout.pipe" 2> "$RUN_DIR/stderr.txt" &
  GAME_PID=$!
  RUN_T0=$SECONDS
  wait_box "about the player's folder"
  shot "$OUT/solo-lectura-box.png"
  xdotool windowfocus "$BOX" key Return 2>/dev/null
  wait_window
  wait_colour "$OUT/solo-lectura-prompt.png" '#FFFF00' "the name prompt"
  sleep 1.5
  keys c r u c e Return
  wait_table "$OUT/solo-lectura.png"
  finish "$(tag win)"
  umount "$MONTADO"; MONTADO=""
  grep -qxF 'vorn: the working folder cannot be written; the high scores are kept in '"$(winepath -w "$PROPIA")"'\maxi.pun' \
    <(tr -d '\r' < "$RUN_DIR/stderr.txt") || fail "$RUN: standard error does not say where ($(grep -v ALSA "$RUN_DIR/stderr.txt"))"
  cmp "$JUEGO/maxi.pun" "$OUT/entrada.pun" || fail "$RUN: the working folder's table changed"
  [ "$(ls "$JUEGO" | grep -c maxi)" = 1 ] || fail "$RUN: files left in the read-only folder"
  cmp "$PROPIA/maxi.pun" "$OUT/entrada-win.pun" ||
    fail "$RUN: $PROPIA/maxi.pun is not the table the writable folder got for the same entry"
  same_picture entrada-win solo-lectura "table kept in the player's folder"
  say "$RUN: box shown (solo-lectura-box.png), the record in $PROPIA"
else
  say "win/solo-lectura: skipped, a read-only mount needs root"
fi
# --- replays: a game recorded by each program, proven and played back by the other --------------
phase replays
# One game each, with a few keys, left to lose its lives; the game over keeps it as ultima.rep. The
# table's fifth score is higher than such a game makes, so no name is asked for.
run_replay() {  # run_replay KIND NAME
  run_begin "$1" "$2" "$OUT/tabla.pun"
  wait_table "$OUT/$2-table.png"
  keys Return
  sleep 7
  keys Right d d Up d d Down d F4 d Left d
  for _ in $(seq 600); do [ -f "$RUN_DIR/ultima.rep" ] && break; sleep 0.2; done
  [ -f "$RUN_DIR/ultima.rep" ] || fail "$RUN: no ultima.rep after its game"
  wait_table "$OUT/$2-over.png"
  finish "$(tag "$1")"
  cp "$RUN_DIR/ultima.rep" "$OUT/$2.rep"
}
run_replay linux rep-linux
run_replay win rep-win
# Each replay verified by both programs, without a window: status 0 and the same line from both.
for rep in rep-linux rep-win; do
  linea_linux=$(cd "$OUT" && env -u DISPLAY "$LINUX_EXE" --verify "$rep.rep") ||
    fail "the Linux program does not prove $rep.rep: $linea_linux"
  linea_win=$(cd "$OUT" && env -u DISPLAY wine "$BUILD/vorn.exe" --verify "$rep.rep" 2>/dev/null | tr -d '\r') ||
    fail "the Windows program does not prove $rep.rep: $linea_win"
  [ "$linea_linux" = "$linea_win" ] || fail "$rep.rep: Linux says '$linea_linux', Windows '$linea_win'"
  say "$rep.rep proven by both programs: $linea_linux"
done
# And each program plays the other's replay in its window to the end of the countdown, then ends.
for pair in "linux rep-win" "win rep-linux"; do
  kind=${pair%% *}; rep=${pair#* }
  RUN="$kind/replay-$rep"; RUN_DIR=$(fresh_dir "$kind" "replay-$rep" "")
  cp "$OUT/$rep.rep" "$RUN_DIR/"
  mkfifo "$RUN_DIR/stdout.pipe"
  cat "$RUN_DIR/stdout.pipe" > "$RUN_DIR/stdout.txt" &
  CAT_PID=$!
  if [ "$kind" = win ]; then
    (cd "$RUN_DIR" && exec wine vorn.exe --replay "$rep.rep") < /dev/null > "$RUN_DIR/stdout.pipe" 2> "$RUN_DIR/stderr.txt" &
  else
    (cd "$RUN_DIR" && exec "$LINUX_EXE" --replay "$rep.rep") < /dev/null > "$RUN_DIR/stdout.pipe" 2> "$RUN_DIR/stderr.txt" &
  fi
  GAME_PID=$!
  RUN_T0=$SECONDS
  wait_window
  sleep 7
  shot "$OUT/replay-$rep-$kind.png"
  # The scene has the background's hundreds of colours; the menus a handful.
  [ "$(convert "$OUT/replay-$rep-$kind.png" -format %k info:)" -gt 100 ] ||
    fail "$RUN: the replay shows no scene (see replay-$rep-$kind.png)"
  finish "$(tag "$kind")"
  [ ! -e "$RUN_DIR/maxi.pun" ] || fail "$RUN: watching a replay wrote maxi.pun"
  [ ! -e "$RUN_DIR/ultima.rep" ] || fail "$RUN: watching a replay kept it as the last game"
done

# --- scaling: the picture on a 1920 x 1080 display -----------------------------------------------
phase scaling
stop_xvfb
DESK_W=1920; DESK_H=1080
start_xvfb ${DESK_W}x${DESK_H}

# SHOT (a screenshot of a WxH surface) must be PICTURE scaled by the largest whole factor, centred,
# with black all around it.
same_scaled() {  # same_scaled PICTURE SHOT WxH WHAT
  local line
  line=$(/usr/bin/python3 "$ROOT/tests/escala_ref.py" "$OUT/$1.png" "$OUT/$2.png" "$3" 2>&1) ||
    fail "$4: $2.png is not $1.png scaled ($line)"
  say "$4: $line"
}
wait_size() {  # wait_size XWINDOW WxH WHAT: until X shows that window at that size, then a moment more
  for _ in $(seq 50); do
    placement "$1"
    [ "${WIN_W}x${WIN_H}" = "$2" ] && { sleep 1; return; }
    kill -0 "$GAME_PID" 2>/dev/null || fail "$RUN ended while waiting for $3"
    sleep 0.2
  done
  fail "$RUN: $3 is ${WIN_W}x${WIN_H}, not $2"
}
# Return starts a game; P pauses it once its countdown is over, so that the picture holds still.
pause_in_play() {
  keys Return
  sleep 7
  keys p
  sleep 1
}
# In a virtual desktop wine draws the windows' frames itself, inside the window X sees: the picture
# is its client area, n times 640 x 480 for the one n that leaves a frame of a few pixels across and
# a title bar down. Sets SCALE_N, FRAME_W and FRAME_H (what the frame adds), and GEOM.
client_area() {
  local n side
  SCALE_N=0
  for n in 1 2 3 4 5 6 7 8; do
    FRAME_W=$((WIN_W - 640 * n)); FRAME_H=$((WIN_H - 480 * n))
    (( FRAME_W >= 0 && FRAME_W <= 16 && FRAME_H >= FRAME_W && FRAME_H <= 64 )) && { SCALE_N=$n; break; }
  done
  [ "$SCALE_N" -gt 0 ] || fail "$RUN: its ${WIN_W}x${WIN_H} window frames no whole scale of 640x480"
  side=$((FRAME_W / 2))
  GEOM=$((640 * SCALE_N))x$((480 * SCALE_N))+$((WIN_X + side))+$((WIN_Y + FRAME_H - side))
}

# --scale auto in a 1920 x 1080 virtual desktop (no taskbar: all of it is usable): the largest whole
# scale whose framed window fits, showing the same high-score screen as the Linux program, scaled.
# A virtual desktop offers the standard sizes up to the X screen's, 640 x 480 among them, so full
# screen in play switches the desktop to that, and the picture fills it unscaled; F1 again gives back
# the desktop and the scaled window.
RUN=win/escala-auto; RUN_DIR=$(fresh_dir win escala-auto "$OUT/tabla.pun")
WINE_DESKTOP=${DESK_W}x${DESK_H}; GAME_ARGS=(--scale auto)
start_game win "$RUN_DIR"
WINE_DESKTOP=""; GAME_ARGS=()
find_window
client_area
want=1
for n in 2 3 4 5 6 7 8; do
  (( 640 * n + FRAME_W <= DESK_W && 480 * n + FRAME_H <= DESK_H )) && want=$n
done
[ "$SCALE_N" = "$want" ] ||
  fail "$RUN: --scale auto opened ${GEOM%%+*} (scale $SCALE_N), not scale $want (its frame adds ${FRAME_W}x${FRAME_H})"
xdotool mousemove $((WIN_X + WIN_W / 2)) $((WIN_Y + WIN_H / 2)) windowfocus "$WIN" 2>/dev/null
SCALED=${GEOM%%+*}
wait_table "$OUT/escala-auto.png"
same_scaled tabla-linux escala-auto "$SCALED" "--scale auto, the window in the ${DESK_W}x${DESK_H} desktop"
pause_in_play
shot "$OUT/escala-auto-pausa.png"
DESK=$(xdotool search --name '^vorn - Wine desktop$' 2>/dev/null | head -n1)
[ -n "$DESK" ] || fail "$RUN: no X window for wine's desktop"
keys F1
wait_size "$DESK" 640x480 "the desktop in full screen"
wait_size "$WIN" 640x480 "the game's window in full screen"
[ "$WIN_X,$WIN_Y" = 0,0 ] || fail "$RUN: in full screen the window is at $WIN_X,$WIN_Y, not 0,0 of the desktop"
GEOM=640x480+0+0
shot "$OUT/escala-auto-completa.png"
same_scaled escala-auto-completa escala-auto-pausa "$SCALED" "paused in play, the window before F1"
keys F1
wait_size "$DESK" ${DESK_W}x${DESK_H} "the desktop after full screen"
placement "$WIN"
client_area
[ "${GEOM%%+*}" = "$SCALED" ] || fail "$RUN: after full screen the window is ${GEOM%%+*}, not $SCALED"
shot "$OUT/escala-auto-vuelta.png"
same_scaled escala-auto-completa escala-auto-vuelta "$SCALED" "F1 again, the window"
finish "$(tag win)"
# A program started while the virtual desktop's wine server still runs stays 640 x 480 in full
# screen: the next run starts with a server of its own.
wineserver -w

# Without a virtual desktop the X screen's own size is the display's only mode: full screen keeps
# it, and the game scales its picture onto it, black around.
# --scale 1: the zip's ajustes.txt, in the run's folder, asks for auto.
GAME_ARGS=(--scale 1)
run_begin win escala-f1 "$OUT/tabla.pun"
GAME_ARGS=()
wait_table "$OUT/escala-f1-tabla.png"
pause_in_play
shot "$OUT/escala-f1-ventana.png"
keys F1
wait_size "$WIN" ${DESK_W}x${DESK_H} "the game's window in full screen"
import -window root "$OUT/escala-f1.png"
same_scaled escala-f1-ventana escala-f1 ${DESK_W}x${DESK_H} "paused in play, F1: full screen on a display without a 640x480 mode"
keys F1
wait_size "$WIN" 640x480 "the game's window after full screen"
GEOM=640x480+$WIN_X+$WIN_Y
shot "$OUT/escala-f1-vuelta.png"
same_picture escala-f1-ventana escala-f1-vuelta "F1 again, the plain window"
finish "$(tag win)"

stop_xvfb
phase end
print_timings
say "vorn.exe: $EXE_SIZE bytes; vorn-win32.zip: $(stat -c %s "$ZIP") bytes"
say "all checks passed"
