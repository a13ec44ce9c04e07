# Puts the compiled game (JavaScript with the WebAssembly inside) into the
# page twice: PAGE, one file that plays from disk or any web host, with its
# icon inside; and SITE/, the same page with its icons, web app manifest and
# a service worker that keeps the whole site for playing offline.
# WASM_HTML is the game's WebAssembly as scripts (inline_wasm.py), after it.
#   cmake -DSOURCE=platform/web -DSCRIPT=game.js -DWASM_HTML=wasm.html -DICONS=icons -DPAGE=page.html
#         -DSITE=site -P make_page.cmake
file(READ "${SOURCE}/shell.html" shell)
function(read_script path out)
  file(READ "${path}" text)
  string(FIND "${text}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${path} contains </script and cannot stand inside the page")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
read_script("${SCRIPT}" script)
file(READ "${WASM_HTML}" wasm_scripts)  # its strings escape every "<"
file(SHA256 "${WASM_HTML}" wasm_hash)

# The build's name in the page: a start of another build says so once.
string(SHA256 build "${shell}${script}${wasm_hash}")
string(SUBSTRING "${build}" 0 16 build)

function(fill_page links site_script output)
  string(REPLACE "@BUILD@" "${build}" page "${shell}")
  string(REPLACE "@PAGE_LINKS@" "${links}" page "${page}")
  string(REPLACE "@SITE_SCRIPT@" "${site_script}" page "${page}")
  # The game last: its text must not be searched for the other placeholders.
  string(REPLACE "@GAME_SCRIPT@" "${script}" page "${page}")
  string(REPLACE "@WASM_SCRIPTS@" "${wasm_scripts}" page "${page}")
  file(WRITE "${output}" "${page}")
endfunction()

execute_process(COMMAND base64 -w 0 "${ICONS}/any/32.png" OUTPUT_VARIABLE favicon RESULT_VARIABLE encoded)
if(NOT encoded EQUAL 0)
  message(FATAL_ERROR "Could not encode ${ICONS}/any/32.png")
endif()
fill_page("<link rel=\"icon\" type=\"image/png\" sizes=\"32x32\" href=\"data:image/png;base64,${favicon}\">" ""
          "${PAGE}")

file(REMOVE_RECURSE "${SITE}")
file(MAKE_DIRECTORY "${SITE}")
file(READ "${SOURCE}/site/links.html" links)
file(READ "${SOURCE}/site/register.html" register)
fill_page("${links}" "${register}" "${SITE}/index.html")
# The page under the name the one-file page has too, so that its links work on the site.
file(COPY_FILE "${SITE}/index.html" "${SITE}/flammikorn.html")
file(COPY_FILE "${SOURCE}/site/manifest.json" "${SITE}/manifest.json")
foreach(icon IN ITEMS 32 192 512)
  file(COPY_FILE "${ICONS}/any/${icon}.png" "${SITE}/icon-${icon}.png")
endforeach()
foreach(icon IN ITEMS 192 512)
  file(COPY_FILE "${ICONS}/maskable/${icon}.png" "${SITE}/icon-maskable-${icon}.png")
endforeach()
file(COPY_FILE "${ICONS}/maskable/180.png" "${SITE}/apple-touch-icon.png")

# The worker's cache is named after the files it keeps, so every build that
# changes one of them arrives on the next visit. The page is kept once, as
# "./", and answers for index.html and flammikorn.html as well; the worker
# keeps it apart from the files it lists.
set(kept "./" manifest.json icon-32.png icon-192.png icon-512.png
    icon-maskable-192.png icon-maskable-512.png apple-touch-icon.png)
set(hashes "")
set(file_list "")
foreach(name IN LISTS kept)
  if(name STREQUAL "./")
    file(SHA256 "${SITE}/index.html" hash)
  else()
    file(SHA256 "${SITE}/${name}" hash)
    string(APPEND file_list "'${name}', ")
  endif()
  string(APPEND hashes "${hash}")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 version)
file(READ "${SOURCE}/site/sw.js" worker)
string(REPLACE "@CACHE_VERSION@" "${version}" worker "${worker}")
string(REPLACE "@SITE_FILES@" "${file_list}" worker "${worker}")
file(WRITE "${SITE}/sw.js" "${worker}")

# Each text file once more compressed beside it, for hosts that serve
# precompressed files (nginx's gzip_static and brotli_static, Caddy's
# precompressed, and the like); the icons are compressed already.
foreach(name IN ITEMS index.html flammikorn.html sw.js manifest.json)
  execute_process(COMMAND gzip -9 -n -k -f "${SITE}/${name}" RESULT_VARIABLE gzipped)
  execute_process(COMMAND brotli -q 11 -k -f "${SITE}/${name}" RESULT_VARIABLE brotlied)
  if(NOT gzipped EQUAL 0 OR NOT brotlied EQUAL 0)
    message(FATAL_ERROR "Could not compress ${SITE}/${name} (gzip and brotli are needed)")
  endif()
endforeach()
