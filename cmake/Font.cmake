# The 8 x 14 glyphs come from Debian's console-data package and are converted
# at build time; the font data itself is never committed.
set(FLAMMIKORN_FONT_DIR "/usr/share/consolefonts" CACHE PATH "Where console-data keeps its fonts")
set(_base_font "${FLAMMIKORN_FONT_DIR}/cp865-8x14.psf.gz")
set(_patch_font "${FLAMMIKORN_FONT_DIR}/cp850-8x14.psf.gz")
foreach(_font IN ITEMS "${_base_font}" "${_patch_font}")
  if(NOT EXISTS "${_font}")
    message(FATAL_ERROR "Font ${_font} is missing. Install Debian's console-data package "
                        "(make deps does it) or set FLAMMIKORN_FONT_DIR.")
  endif()
endforeach()

find_package(ZLIB REQUIRED)
add_executable(make_font_table "${PROJECT_SOURCE_DIR}/tools/make_font_table.cpp")
target_link_libraries(make_font_table PRIVATE ZLIB::ZLIB)

set(FLAMMIKORN_FONT_SOURCE "${CMAKE_BINARY_DIR}/generated/font_data.cpp")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
add_custom_command(
  OUTPUT "${FLAMMIKORN_FONT_SOURCE}"
  COMMAND make_font_table "${_base_font}" "${_patch_font}" "${FLAMMIKORN_FONT_SOURCE}"
  DEPENDS make_font_table "${_base_font}" "${_patch_font}"
  COMMENT "Converting the code page 437 glyphs from console-data"
  VERBATIM)
