#pragma once
// The picture enlarged as the window shows it: each pixel repeated a whole
// number of times, then one smooth reduction to the size wanted, so that
// every row and column of the picture takes the same area however the
// sizes divide (a nearest-pixel enlargement by 1.56 makes some rows one
// pixel tall and others two). For devices that draw pixels on the CPU.
#include <cstdint>
#include <span>
#include <vector>

#include "console/screen.hpp"

namespace platform {

// A colour as 0xRRGGBB.
using PackedRgb = std::uint32_t;

// `picture` (colour indices of the console's palette, 640 x 350) at
// `width` x `height` (at least the picture's own size), into `out`. Each
// pixel takes the colours of the picture's pixels under it by the area
// they cover there: the reduction of the whole-number enlargement by area.
void enlarge_smoothly(std::span<const std::uint8_t> picture, int width, int height, std::vector<PackedRgb>& out);

}  // namespace platform
