#include "platform/realtime/sdl_library.hpp"

#include <dlfcn.h>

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
  const auto resolve = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
    if (function == nullptr && loaded.error.empty()) loaded.error = std::string("libSDL2 lacks ") + name;
  };
#define FLAMMIKORN_SDL_RESOLVE(name) resolve(loaded.table.name, "SDL_" #name);
  FLAMMIKORN_SDL_FUNCTIONS(FLAMMIKORN_SDL_RESOLVE)
#undef FLAMMIKORN_SDL_RESOLVE
  resolve(loaded.table.GetWindowWMInfo, "SDL_GetWindowWMInfo");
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
