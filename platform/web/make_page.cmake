# Puts the compiled game (JavaScript with the WebAssembly inside) into the
# page twice: PAGE, one file that plays from disk or any web host, with its
# icon inside; and SITE/, the same page with its icons, web app manifest and
# a service worker that keeps the whole site for playing offline.
#   cmake -DSOURCE=platform/web -DSCRIPT=game.js -DICONS=icons -DPAGE=page.html -DSITE=site -P make_page.cmake
file(READ "${SOURCE}/shell.html" shell)
file(READ "${SCRIPT}" script)
string(FIND "${script}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${SCRIPT} contains </script and cannot stand inside the page")
endif()

function(fill_page links site_script output)
  string(REPLACE "@PAGE_LINKS@" "${links}" page "${shell}")
  string(REPLACE "@SITE_SCRIPT@" "${site_script}" page "${page}")
  # The game last: its text must not be searched for the other placeholders.
  string(REPLACE "@GAME_SCRIPT@" "${script}" page "${page}")
  file(WRITE "${output}" "${page}")
endfunction()

execute_process(COMMAND base64 -w 0 "${ICONS}/any/32.png" OUTPUT_VARIABLE favicon RESULT_VARIABLE encoded)
if(NOT encoded EQUAL 0)
  message(FATAL_ERROR "Could not encode ${ICONS}/any/32.png")
endif()
fill_page("<link rel=\"icon\" type=\"image/png\" sizes=\"32x32\" href=\"data:image/png;base64,${favicon}\">" "" "${PAGE}")

file(REMOVE_RECURSE "${SITE}")
file(MAKE_DIRECTORY "${SITE}")
file(READ "${SOURCE}/site/links.html" links)
file(READ "${SOURCE}/site/register.html" register)
fill_page("${links}" "${register}" "${SITE}/index.html")
file(COPY_FILE "${SOURCE}/site/manifest.json" "${SITE}/manifest.json")
foreach(icon IN ITEMS 32 192 512)
  file(COPY_FILE "${ICONS}/any/${icon}.png" "${SITE}/icon-${icon}.png")
endforeach()
foreach(icon IN ITEMS 192 512)
  file(COPY_FILE "${ICONS}/maskable/${icon}.png" "${SITE}/icon-maskable-${icon}.png")
endforeach()
file(COPY_FILE "${ICONS}/maskable/180.png" "${SITE}/apple-touch-icon.png")

# The worker's cache is named after the files it keeps, so every build that
# changes one of them arrives on the next visit.
set(kept "./" index.html manifest.json icon-32.png icon-192.png icon-512.png
    icon-maskable-192.png icon-maskable-512.png apple-touch-icon.png)
set(hashes "")
set(file_list "")
foreach(name IN LISTS kept)
  if(NOT name STREQUAL "./")
    file(SHA256 "${SITE}/${name}" hash)
    string(APPEND hashes "${hash}")
  endif()
  string(APPEND file_list "'${name}', ")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 version)
file(READ "${SOURCE}/site/sw.js" worker)
string(REPLACE "@CACHE_VERSION@" "${version}" worker "${worker}")
string(REPLACE "@SITE_FILES@" "${file_list}" worker "${worker}")
file(WRITE "${SITE}/sw.js" "${worker}")
