/*
 * Looks up libpng's functions by name for one shared table; the static local in load_png is
 * initialized once, even when threads race to the first call.
 */
#include "platform/headless/png_library.hpp"

#include "platform/loader/runtime_library.hpp"

namespace platform {

static_assert(PNG_LIBPNG_VER_SONUM == 16, "the library's file name below is that of the headers built against");

const PngLibrary* load_png(std::string& error) {
  static const LoadedTable<PngLibrary> once("libpng16.so.16", [](RuntimeLibrary& library, PngLibrary& table) {
// The fields drop the prefix: write_row is looked up as png_write_row.
#define FLAMMIKORN_PNG_RESOLVE(name) library.resolve(table.name, "png_" #name);
    FLAMMIKORN_PNG_FUNCTIONS(FLAMMIKORN_PNG_RESOLVE)
#undef FLAMMIKORN_PNG_RESOLVE
  });
  return once.get(error);
}

}  // namespace platform
