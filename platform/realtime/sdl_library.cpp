/*
 * Fills one table of SDL functions from the shared library on first use; both accessors then read
 * that table.
 */
#include "platform/realtime/sdl_library.hpp"

#include "platform/loader/runtime_library.hpp"

namespace platform {
namespace {

const LoadedTable<SdlLibrary>& loaded() {
  // Threads racing here construct the static once; the others wait until that is done.
  static const LoadedTable<SdlLibrary> once("libSDL2-2.0.so.0", [](RuntimeLibrary& library, SdlLibrary& table) {
#define FLAMMIKORN_SDL_RESOLVE(name) library.resolve(table.name, "SDL_" #name);
    FLAMMIKORN_SDL_FUNCTIONS(FLAMMIKORN_SDL_RESOLVE)
#undef FLAMMIKORN_SDL_RESOLVE
    library.resolve(table.GetWindowWMInfo, "SDL_GetWindowWMInfo");
  });
  return once;
}

}  // namespace

const SdlLibrary* load_sdl(std::string& error) {
  return loaded().get(error);
}

const SdlLibrary& sdl() {
  return loaded().table();
}

}  // namespace platform
