# metainfo.cmake - writes the installed AppStream metainfo, with the screenshots when they have an address.
# SPDX-License-Identifier: MIT
#
# Included by install.cmake; also run alone by the metainfo test:
#   cmake -DVORN_METAINFO_FUENTE=in.xml -DVORN_METAINFO_SALIDA=out.xml -DVORN_SCREENSHOTS_URL=... -P metainfo.cmake
# One row per picture of docs/, its file and caption; the first is the one shown first. All are
# 640 x 480, the window, as the metainfo says.
set(VORN_CAPTURAS
    "screenshot-play.png|A wave of enemies flying in from the right, shots on their way"
    "screenshot-scores.png|The five best scores between games"
    "screenshot-name.png|A new record: the player types a name")
file(READ "${VORN_METAINFO_FUENTE}" _metainfo)
if(VORN_SCREENSHOTS_URL)
  string(REGEX REPLACE "/+$" "" _base "${VORN_SCREENSHOTS_URL}")
  set(_capturas "  <screenshots>\n")
  set(_tipo " type=\"default\"")
  foreach(captura IN LISTS VORN_CAPTURAS)
    string(REPLACE "|" ";" captura "${captura}")
    list(GET captura 0 archivo)
    list(GET captura 1 leyenda)
    string(APPEND _capturas "    <screenshot${_tipo}>\n      <caption>${leyenda}</caption>\n"
           "      <image type=\"source\" width=\"640\" height=\"480\">${_base}/${archivo}</image>\n"
           "    </screenshot>\n")
    set(_tipo "")
  endforeach()
  string(APPEND _capturas "  </screenshots>\n")
  string(REPLACE "  <releases>" "${_capturas}  <releases>" _metainfo "${_metainfo}")
endif()
file(CONFIGURE OUTPUT "${VORN_METAINFO_SALIDA}" CONTENT "${_metainfo}" @ONLY)
