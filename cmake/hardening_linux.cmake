# hardening_linux.cmake - the protections a Linux distribution expects of the programs it ships.
# SPDX-License-Identifier: MIT
#
# Stack protector, fortified C library calls, control-flow protection where the compiler has it,
# position-independent programs and relocations made read-only once every symbol is bound at start.
include_guard(GLOBAL)
# Not for the browser page either: WebAssembly keeps return addresses out of the program's memory
# and loads no relocatable image.
if(WIN32 OR EMSCRIPTEN)
  return()
endif()
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_compile_options(-fstack-protector-strong)
check_cxx_compiler_flag(-fcf-protection VORN_TIENE_CF_PROTECTION)
if(VORN_TIENE_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()
# Fortified calls need optimisation, so none in Debug; none in the sanitized and fuzz builds
# either, whose instrumentation replaces the same calls; and the packager's own choice
# (dpkg-buildflags puts it in CPPFLAGS) is kept rather than defined a second time.
if(NOT VORN_SANITIZE AND NOT VORN_FUZZ AND NOT "${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(LINKER:-z,relro LINKER:-z,now)
