/*
 * Fills the table of libsixel functions through a static local, so the lookup by name happens on
 * the first call and later calls share its outcome.
 */
#include "platform/terminal/sixel_library.hpp"

#include "platform/loader/runtime_library.hpp"

namespace platform {

const SixelLibrary* load_sixel(std::string& error) {
  static const LoadedTable<SixelLibrary> once("libsixel.so.1", [](RuntimeLibrary& library, SixelLibrary& table) {
#define FLAMMIKORN_SIXEL_RESOLVE(name) library.resolve(table.name, "sixel_" #name);
    FLAMMIKORN_SIXEL_FUNCTIONS(FLAMMIKORN_SIXEL_RESOLVE)
#undef FLAMMIKORN_SIXEL_RESOLVE
  });
  return once.get(error);
}

}  // namespace platform
