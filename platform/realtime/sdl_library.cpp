#include "platform/realtime/sdl_library.hpp"

#include <dlfcn.h>

#include "platform/realtime/library_symbols.hpp"

namespace platform {
namespace {

struct Loaded {
  SdlLibrary table;
  bool complete = false;
  std::string error;
};

Loaded load() {
  Loaded loaded;
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    loaded.error = dlerror();
    return loaded;
  }
#define FLAMMIKORN_SDL_RESOLVE(name) resolve_symbol(library, loaded.table.name, "SDL_" #name, loaded.error);
  FLAMMIKORN_SDL_FUNCTIONS(FLAMMIKORN_SDL_RESOLVE)
#undef FLAMMIKORN_SDL_RESOLVE
  resolve_symbol(library, loaded.table.GetWindowWMInfo, "SDL_GetWindowWMInfo", loaded.error);
  loaded.complete = loaded.error.empty();
  return loaded;  // the library stays loaded for the rest of the run
}

const Loaded& loaded() {
  static const Loaded once = load();
  return once;
}

}  // namespace

const SdlLibrary* load_sdl(std::string& error) {
  if (!loaded().complete) {
    error = loaded().error;
    return nullptr;
  }
  return &loaded().table;
}

const SdlLibrary& sdl() {
  return loaded().table;
}

}  // namespace platform
