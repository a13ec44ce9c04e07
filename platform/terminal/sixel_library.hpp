#pragma once
// libsixel, loaded when the terminal first draws pixels: a terminal without
// sixel graphics never maps it.
#include <sixel/sixel.h>

#include <string>

namespace platform {

// clang-format off
#define FLAMMIKORN_SIXEL_FUNCTIONS(X)                                                       \
  X(dither_new) X(dither_unref) X(dither_set_palette) X(dither_set_pixelformat)             \
  X(dither_set_optimize_palette) X(output_new) X(output_unref) X(encode)
// clang-format on

struct SixelLibrary {
#define FLAMMIKORN_SIXEL_POINTER(name) decltype(&::sixel_##name) name = nullptr;
  FLAMMIKORN_SIXEL_FUNCTIONS(FLAMMIKORN_SIXEL_POINTER)
#undef FLAMMIKORN_SIXEL_POINTER
};

// The table, loaded on the first call; null when libsixel is missing, with the reason in `error`.
const SixelLibrary* load_sixel(std::string& error);

}  // namespace platform
