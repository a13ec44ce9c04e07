#pragma once
// libpng, loaded when the first PNG is written: a game that takes no
// screenshot maps neither it nor zlib.
#include <png.h>

#include <string>

namespace platform {

// clang-format off
#define FLAMMIKORN_PNG_FUNCTIONS(X)                                                             \
  X(create_write_struct) X(create_info_struct) X(destroy_write_struct) X(set_longjmp_fn)        \
  X(set_write_fn) X(get_io_ptr) X(set_IHDR) X(set_PLTE) X(write_info) X(write_row) X(write_end)
// clang-format on

struct PngLibrary {
#define FLAMMIKORN_PNG_POINTER(name) decltype(&::png_##name) name = nullptr;
  FLAMMIKORN_PNG_FUNCTIONS(FLAMMIKORN_PNG_POINTER)
#undef FLAMMIKORN_PNG_POINTER
};

// The table, loaded on the first call; null when libpng is missing, with the reason in `error`.
const PngLibrary* load_png(std::string& error);

}  // namespace platform
