#pragma once
// The picture as sixel graphics: placed in the terminal's pixel area in the
// PC monitor's 4:3 shape, enlarged by nearest pixels (the sixteen colours
// stay exact and edges stay crisp), and encoded by libsixel.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/screen.hpp"

namespace platform {

struct SixelPlacement {
  bool fits = false;  // false: no room for the picture at its own size or more
  int width = 0;      // image size in pixels
  int height = 0;
  int row = 0;  // the top-left cell (0-based)
  int column = 0;
  bool operator==(const SixelPlacement&) const = default;
};

// Where the picture goes in a terminal of `rows` x `columns` cells, each
// `cell_width` x `cell_height` pixels. The last row stays free, so that the
// image never scrolls the screen.
SixelPlacement sixel_placement(int rows, int columns, int cell_width, int cell_height);

// One image of those the picture is sent as, where a terminal takes no
// image as large as the whole (xterm takes 1000 x 1000 at most): a
// rectangle of the enlarged picture and the cell its top-left goes to.
struct SixelTile {
  int x = 0, y = 0, width = 0, height = 0;
  int row = 0, column = 0;
  bool operator==(const SixelTile&) const = default;
};

// A rectangle of the enlarged picture, its top-left on a cell's.
struct SixelArea {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SixelArea&) const = default;
};

// The tiles of `area` (the whole picture when none is given), each at most
// `limit_width` x `limit_height` pixels (0: no limit) and, but for the last
// of a row or column, a whole number of cells.
std::vector<SixelTile> sixel_tiles(const SixelPlacement& placement, int cell_width, int cell_height, int limit_width,
                                   int limit_height, const SixelArea* area = nullptr);

// `picture` (colour indices, 640 x 350) enlarged to width x height in `out`.
void enlarge(std::span<const std::uint8_t> picture, int width, int height, std::vector<std::uint8_t>& out);

// Encodes `tile` of `enlarged` (colour indices of the console's palette,
// `width` pixels a row) as one sixel image (DCS ... ST), appended to `out`;
// false when libsixel fails.
bool encode_sixel(std::span<const std::uint8_t> enlarged, int width, const SixelTile& tile, std::string& out);

}  // namespace platform
