#pragma once
// What of the sixel picture to send again: the areas of whole cells around
// the pixels that changed since the picture the terminal was sent last, so
// that a move sends a stick's worth of bytes rather than the whole screen.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/terminal/sixel_picture.hpp"

namespace platform {

// For each run of cell rows with changed pixels (runs closer than two rows
// are one), the area from the leftmost to the rightmost changed cell.
// Heights are whole sixel bands of six pixels where the picture has them,
// so that a terminal that draws whole bands draws only the picture's own
// pixels. `shown` and `next` are `width` x `height` pixels.
std::vector<SixelArea> changed_areas(std::span<const std::uint32_t> shown, std::span<const std::uint32_t> next,
                                     int width, int height, int cell_width, int cell_height);

// Whether `areas` change enough of `placement`'s picture to start a new
// screen (the intro's text, cleared, is some 45% of it; a move a few per
// cent), whose rest is still to come.
bool starts_new_screen(const std::vector<SixelArea>& areas, const SixelPlacement& placement);

}  // namespace platform
