#include "platform/terminal/sixel_library.hpp"

#include "platform/realtime/library_symbols.hpp"

namespace platform {
namespace {

struct Loaded {
  SixelLibrary table;
  bool complete = false;
  std::string error;
};

Loaded load() {
  Loaded loaded;
  void* library = dlopen("libsixel.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    loaded.error = dlerror();
    return loaded;
  }
#define FLAMMIKORN_SIXEL_RESOLVE(name) resolve_symbol(library, loaded.table.name, "sixel_" #name, loaded.error);
  FLAMMIKORN_SIXEL_FUNCTIONS(FLAMMIKORN_SIXEL_RESOLVE)
#undef FLAMMIKORN_SIXEL_RESOLVE
  loaded.complete = loaded.error.empty();
  return loaded;  // loaded for the rest of the run
}

}  // namespace

const SixelLibrary* load_sixel(std::string& error) {
  static const Loaded once = load();
  if (!once.complete) {
    error = once.error;
    return nullptr;
  }
  return &once.table;
}

}  // namespace platform
