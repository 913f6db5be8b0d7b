# Cross toolchain for the 32-bit Windows program: Debian's MinGW-w64 GCC with the posix thread model.
# SPDX-License-Identifier: MIT
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VORN_MINGW i686-w64-mingw32)
# The -posix compilers, because GCC 12's win32 thread model has no std::thread or std::mutex.
set(CMAKE_C_COMPILER   ${VORN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER  ${VORN_MINGW}-windres)

# The static SDL libraries live in their own prefix (see tools/build_win32_libs.sh).
if(NOT VORN_WIN32_PREFIX)
  if(DEFINED ENV{VORN_WIN32_PREFIX})
    set(VORN_WIN32_PREFIX "$ENV{VORN_WIN32_PREFIX}")
  else()
    set(VORN_WIN32_PREFIX /opt/vorn-win32)
  endif()
endif()
# try_compile projects read this file again: hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORN_WIN32_PREFIX)

# Look for headers, libraries and CMake packages only in the MinGW tree and our prefix,
# never in the Linux system; programs (generators, tools) come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VORN_MINGW} ${VORN_WIN32_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
