# web.cmake - the browser build: static SDL libraries from tools/build_web_libs.sh and the page's link options.
# SPDX-License-Identifier: MIT
#
# Included from the top CMakeLists.txt when configured with emcmake (tools/package_web.sh does it).
# The libraries are linked by path: a -lSDL2_mixer would silently pick emscripten's own port.
include_guard(GLOBAL)
set(VORN_WEB_PREFIX "$ENV{VORN_WEB_PREFIX}" CACHE PATH "Prefix of the WebAssembly SDL libraries")
if(NOT VORN_WEB_PREFIX)
  set(VORN_WEB_PREFIX /opt/vorn-web CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${VORN_WEB_PREFIX}/.vorn-web-stamp")
  message(FATAL_ERROR "No WebAssembly SDL libraries in ${VORN_WEB_PREFIX}: run tools/build_web_libs.sh first.")
endif()

add_library(vorn_sdl_web INTERFACE)
target_include_directories(vorn_sdl_web INTERFACE "${VORN_WEB_PREFIX}/include/SDL2"
                                                  "${VORN_WEB_PREFIX}/include")
# The satellites first, what they use after them.
foreach(l SDL2_ttf SDL2_mixer SDL2_image SDL2 harfbuzz freetype)
  target_link_libraries(vorn_sdl_web INTERFACE "${VORN_WEB_PREFIX}/lib/lib${l}.a")
endforeach()
set(VORN_SDL_LIBS vorn_sdl_web)

# vorn_web_program(target): links the target as vorn.js beside vorn.wasm and vorn.data. The
# options go through a response file because Ninja would mangle the $ in them.
function(vorn_web_program target)
  target_sources(juego PRIVATE "${PROJECT_SOURCE_DIR}/game/web.cpp")
  set(rsp "${PROJECT_BINARY_DIR}/vorn-web-link.rsp")
  set(datos)
  foreach(f IN LISTS VORN_ARCHIVOS_DATOS)
    string(APPEND datos " --preload-file \"${PROJECT_SOURCE_DIR}/data/${f}@/vorn/${f}\"")
  endforeach()
  # ASYNCIFY lets SDL_Delay wait without blocking the browser, so the game's own blocking loops
  # run unchanged; its default stack is too small for them. The two library functions are needed
  # for SDL's audio to open and to start on the first key. The runtime exits with the program, so
  # the page learns that it ended. SDL's wait and its present are replaced by game/web.cpp's, and every sound
  # started goes through it first.
  file(WRITE "${rsp}.in"
    "-sASYNCIFY -sASYNCIFY_STACK_SIZE=131072 -sALLOW_MEMORY_GROWTH -sEXIT_RUNTIME "
    "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=['$autoResumeAudioContext','$dynCall'] "
    "-sEXPORTED_RUNTIME_METHODS=['FS'] -sENVIRONMENT=web -lidbfs.js -Wl,--wrap=SDL_Delay -Wl,--wrap=Emscripten_UpdateWindowFramebuffer -Wl,--wrap=Mix_PlayChannel "
    "--pre-js \"${PROJECT_SOURCE_DIR}/web/pre.js\"${datos}\n")
  configure_file("${rsp}.in" "${rsp}" COPYONLY)
  target_link_options(${target} PRIVATE "@${rsp}")
  set_target_properties(${target} PROPERTIES SUFFIX ".js" LINK_DEPENDS
    "${rsp};${PROJECT_SOURCE_DIR}/web/pre.js")
endfunction()
