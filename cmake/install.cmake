# install.cmake - what an install on Linux puts where, and the Debian package CPack makes of it.
# SPDX-License-Identifier: MIT
#
# The layout is the one Debian gives games: the launcher in games/, the program itself in
# lib/games/vorn/, its data in share/games/vorn/, plus the desktop entry, icons, AppStream metainfo,
# manual page and the package's documents. Every path is relative to the prefix, and the launcher
# finds the others from its own place, so an install works in any prefix.
include_guard(GLOBAL)
if(WIN32)
  return() # the Windows program is packaged by tools/build_win32_libs.sh and its zip script
endif()

set(VORN_INSTALL_LAUNCHERDIR "games" CACHE STRING "Launcher directory, relative to the prefix")
set(VORN_INSTALL_PROGRAMDIR "lib/games/vorn" CACHE STRING "Program directory, relative to the prefix")
set(VORN_INSTALL_DATADIR "share/games/vorn" CACHE STRING "Data directory, relative to the prefix")
set(VORN_APP_ID "example.vorn.Vorn")

# The files the program opens in its working directory; the launcher links exactly these.
set(VORN_ARCHIVOS_DATOS vorn0.jpg vorn.png tirel.ttf
    acomer4.wav adisparo.wav amuerte.wav avolver.wav aover.wav abeep.wav)
if(EMSCRIPTEN)
  return() # the page preloads the data files into its own file system and installs nothing
endif()
set(VORN_TAMANOS_ICONO 32 48 64 128)
set(_empaque "${PROJECT_SOURCE_DIR}/packaging")
set(_gen "${PROJECT_BINARY_DIR}/packaging")

# Whatever the umask of the one who builds, the package's directories must be 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- The launcher, told the way from its own directory to the program and the data ---------------
file(RELATIVE_PATH VORN_REL_PROGRAMA "/p/${VORN_INSTALL_LAUNCHERDIR}" "/p/${VORN_INSTALL_PROGRAMDIR}/vorn")
file(RELATIVE_PATH VORN_REL_DATOS "/p/${VORN_INSTALL_LAUNCHERDIR}" "/p/${VORN_INSTALL_DATADIR}")
string(JOIN " " VORN_LISTA_DATOS ${VORN_ARCHIVOS_DATOS})
configure_file("${_empaque}/vorn.sh.in" "${_gen}/vorn" @ONLY)

# --- The AppStream metainfo, with the screenshots once they have a public address ----------------
# Software centres fetch screenshots over the web, and the game has no public home yet: the
# pictures of docs/ are only referenced when the address that serves them is given.
set(VORN_SCREENSHOTS_URL "" CACHE STRING "Public web address of the docs/ folder, for the screenshots")
set(VORN_METAINFO_FUENTE "${_empaque}/${VORN_APP_ID}.metainfo.xml")
set(VORN_METAINFO_SALIDA "${_gen}/${VORN_APP_ID}.metainfo.xml")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VORN_METAINFO_FUENTE}"
             "${PROJECT_SOURCE_DIR}/cmake/metainfo.cmake")
include("${PROJECT_SOURCE_DIR}/cmake/metainfo.cmake")

# --- Compressed documents, as Debian wants them ----------------------------------------------------
find_program(VORN_GZIP gzip REQUIRED)
set(_comprimidos)
foreach(par "vorn.6;vorn.6.gz" "vorn-tablero.6;vorn-tablero.6.gz" "changelog;changelog.Debian.gz")
  list(GET par 0 origen)
  list(GET par 1 destino)
  get_filename_component(sin_gz "${destino}" NAME_WLE)
  # -n keeps name and time out of the archive, so the same sources give the same package.
  add_custom_command(OUTPUT "${_gen}/${destino}"
    COMMAND ${CMAKE_COMMAND} -E copy "${_empaque}/${origen}" "${_gen}/${sin_gz}"
    COMMAND ${VORN_GZIP} -9nf "${_gen}/${sin_gz}"
    DEPENDS "${_empaque}/${origen}" VERBATIM)
  list(APPEND _comprimidos "${_gen}/${destino}")
endforeach()
add_custom_target(vorn_documentos ALL DEPENDS ${_comprimidos})

# --- Install rules ---------------------------------------------------------------------------------
install(TARGETS vorn RUNTIME DESTINATION "${VORN_INSTALL_PROGRAMDIR}")
# A stripped program (the package's) loses the compilers' notes too, as Debian's own programs do.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VORN_INSTALL_PROGRAMDIR}/vorn\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(PROGRAMS "${_gen}/vorn" DESTINATION "${VORN_INSTALL_LAUNCHERDIR}")
# The score-board server, where its libraries were there to build it.
if(TARGET vorn-tablero)
  install(TARGETS vorn-tablero RUNTIME DESTINATION "${VORN_INSTALL_LAUNCHERDIR}")
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VORN_INSTALL_LAUNCHERDIR}/vorn-tablero\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
  install(FILES "${_gen}/vorn-tablero.6.gz" DESTINATION share/man/man6)
endif()
list(TRANSFORM VORN_ARCHIVOS_DATOS PREPEND "${PROJECT_SOURCE_DIR}/data/" OUTPUT_VARIABLE _datos)
install(FILES ${_datos} DESTINATION "${VORN_INSTALL_DATADIR}")
install(FILES "${_empaque}/${VORN_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${_gen}/${VORN_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
foreach(lado IN LISTS VORN_TAMANOS_ICONO)
  install(FILES "${PROJECT_SOURCE_DIR}/data/icons/vorn-${lado}.png"
          DESTINATION "share/icons/hicolor/${lado}x${lado}/apps" RENAME vorn.png)
endforeach()
install(FILES "${_gen}/vorn.6.gz" DESTINATION share/man/man6)
install(FILES "${_empaque}/copyright" "${_gen}/changelog.Debian.gz" DESTINATION share/doc/vorn)
install(FILES "${_empaque}/lintian-overrides" DESTINATION share/lintian/overrides RENAME vorn)

# --- The Debian package ----------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VENDOR "Vorn developers")
set(CPACK_PACKAGE_CONTACT "Vorn developers <estudio@vorn.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small side-scrolling shooter")
# One string, wrapped for dpkg; CMake would take a semicolon in it for a list separator.
set(CPACK_PACKAGE_DESCRIPTION "Steer your ship with the arrow keys through waves of fourteen enemies flying in
from the right, and shoot them down. Every enemy is worth one point, and one
that touches the ship costs one of three lives. Each cleared wave brings faster
enemies. The five best scores are kept with their holders' names. The texts of
the game are in Spanish.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read off the libraries the program links (dpkg-shlibdeps), never hand-kept.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded, not linked, and only for the score board: recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4")
include(CPack)
