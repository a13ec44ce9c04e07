# Puts the compiled game (JavaScript with the WebAssembly inside) into the
# page, so that the page is one file that plays from disk or any web host.
#   cmake -DSHELL=shell.html -DSCRIPT=game.js -DOUTPUT=page.html -P make_page.cmake
file(READ "${SHELL}" page)
file(READ "${SCRIPT}" script)
string(FIND "${script}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${SCRIPT} contains </script and cannot stand inside the page")
endif()
string(REPLACE "@GAME_SCRIPT@" "${script}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
