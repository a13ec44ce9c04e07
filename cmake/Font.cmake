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

if(CMAKE_CROSSCOMPILING)
  # The converter runs on the build machine: build it there, with its own compiler.
  set(_host_tools "${CMAKE_BINARY_DIR}/host-tools")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=CC --unset=CXX
            "${CMAKE_COMMAND}" -S "${PROJECT_SOURCE_DIR}/tools" -B "${_host_tools}" -DCMAKE_BUILD_TYPE=Release
    RESULT_VARIABLE _configured OUTPUT_QUIET)
  if(_configured EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${_host_tools}" RESULT_VARIABLE _built OUTPUT_QUIET)
  endif()
  if(NOT _configured EQUAL 0 OR NOT _built EQUAL 0)
    message(FATAL_ERROR "Could not build the glyph converter for the build machine in ${_host_tools}")
  endif()
  add_executable(make_font_table IMPORTED)
  set_target_properties(make_font_table PROPERTIES IMPORTED_LOCATION "${_host_tools}/make_font_table")
else()
  add_subdirectory("${PROJECT_SOURCE_DIR}/tools" "${CMAKE_BINARY_DIR}/tools")
endif()

set(FLAMMIKORN_FONT_SOURCE "${CMAKE_BINARY_DIR}/generated/font_data.cpp")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
add_custom_command(
  OUTPUT "${FLAMMIKORN_FONT_SOURCE}"
  COMMAND make_font_table "${_base_font}" "${_patch_font}" "${FLAMMIKORN_FONT_SOURCE}"
  DEPENDS make_font_table "${_base_font}" "${_patch_font}"
  COMMENT "Converting the code page 437 glyphs from console-data"
  VERBATIM)
