#pragma once
// The picture as sixel graphics: placed in the terminal's pixel area in the
// PC monitor's 4:3 shape, enlarged by nearest pixels (the sixteen colours
// stay exact and edges stay crisp), and encoded by libsixel.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/palette.hpp"
#include "console/screen.hpp"

namespace platform {

struct SixelPlacement {
  bool fits = false;  // false: no room for the picture at its own size or more
  int width = 0;      // image size in pixels
  int height = 0;
  int row = 0;  // the top-left cell (0-based)
  int column = 0;
  // Black pixels before the picture in that cell, so that it stands in the
  // middle to the pixel: the image sent is the canvas, picture and margin.
  int pad_x = 0;
  int pad_y = 0;
  bool operator==(const SixelPlacement&) const = default;
  int canvas_width() const { return pad_x + width; }
  int canvas_height() const { return pad_y + height; }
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

// The tiles of `area` (the whole canvas when none is given), each at most
// `limit_width` x `limit_height` pixels (0: no limit) and, but for the last
// of a row or column, a whole number of cells.
std::vector<SixelTile> sixel_tiles(const SixelPlacement& placement, int cell_width, int cell_height, int limit_width,
                                   int limit_height, const SixelArea* area = nullptr);

// `picture` (colour indices, 640 x 350) enlarged to width x height in `out`.
void enlarge(std::span<const std::uint8_t> picture, int width, int height, std::vector<std::uint8_t>& out);

// `picture` (width x height) in the canvas of `placement`, its margin `margin`.
template <typename Pixel>
void place_on_canvas(const std::vector<Pixel>& picture, const SixelPlacement& placement, Pixel margin,
                     std::vector<Pixel>& canvas) {
  const auto canvas_width = static_cast<std::size_t>(placement.canvas_width());
  canvas.assign(canvas_width * static_cast<std::size_t>(placement.canvas_height()), margin);
  for (int y = 0; y < placement.height; ++y) {
    const auto from = picture.begin() + static_cast<std::ptrdiff_t>(y) * placement.width;
    std::copy(from, from + placement.width,
              canvas.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(placement.pad_y + y)) * canvas_width +
                                                           static_cast<std::size_t>(placement.pad_x)));
  }
}

// Encodes `tile` of `enlarged` (colour indices of the console's palette,
// `width` pixels a row) as one sixel image (DCS ... ST), appended to `out`;
// false when libsixel fails.
bool encode_sixel(std::span<const std::uint8_t> enlarged, int width, const SixelTile& tile, std::string& out);
// The same with colour registers of one's own (up to 256) for the indices.
bool encode_sixel(std::span<const std::uint8_t> enlarged, int width, const SixelTile& tile,
                  std::span<const console::Rgb> registers, std::string& out);

}  // namespace platform
