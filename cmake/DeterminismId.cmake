# The determinism id of a network game: a hash of the sources of console/ and
# game/ and of the floating-point settings they are built with. Two games
# with the same id compute the same game from the same keys; a game with
# another id is refused, naming both. Reconfigures when a source changes.
file(GLOB _determinism_sources "${PROJECT_SOURCE_DIR}/console/*.cpp" "${PROJECT_SOURCE_DIR}/console/*.hpp"
     "${PROJECT_SOURCE_DIR}/game/*.cpp" "${PROJECT_SOURCE_DIR}/game/*.hpp")
list(SORT _determinism_sources)
set(_determinism "fp-contract=off")
foreach(_source IN LISTS _determinism_sources)
  file(SHA256 "${_source}" _hash)
  file(RELATIVE_PATH _name "${PROJECT_SOURCE_DIR}" "${_source}")
  string(APPEND _determinism " ${_name}=${_hash}")
endforeach()
string(SHA256 _determinism_hash "${_determinism}")
# As people read it: the version and eight digits of the hash.
string(SUBSTRING "${_determinism_hash}" 0 8 _determinism_hash8)
set(FLAMMIKORN_DETERMINISM_ID "${PROJECT_VERSION}-${_determinism_hash8}")
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_determinism_sources})
endif()
