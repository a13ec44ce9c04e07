/*
 * Places the console's picture on the terminal, cuts it into tiles and turns a tile into sixel
 * data. sixel_placement() finds the size and the starting cell, sixel_tiles() divides the whole
 * canvas or one changed area, enlarge() scales the colour indices, and encode_sixel() runs
 * libsixel over one tile and appends the result to the caller's string.
 */
#include "platform/terminal/sixel_picture.hpp"

#include <sixel/sixel.h>

#include <algorithm>
#include <array>
#include <memory>

#include "console/palette.hpp"
#include "platform/terminal/sixel_library.hpp"

namespace platform {
namespace {

// Carries the table because the unref function is known only once libsixel is loaded.
struct DitherUnref {
  const SixelLibrary* library;
  void operator()(sixel_dither_t* p) const { library->dither_unref(p); }
};
struct OutputUnref {
  const SixelLibrary* library;
  void operator()(sixel_output_t* p) const { library->output_unref(p); }
};
using Dither = std::unique_ptr<sixel_dither_t, DitherUnref>;
using Output = std::unique_ptr<sixel_output_t, OutputUnref>;

// The write callback for libsixel: `priv` is the string given to output_new(), and each piece goes
// to its end.
int append(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return 0;
}

}  // namespace

SixelPlacement sixel_placement(int rows, int columns, int cell_width, int cell_height) {
  SixelPlacement placement;
  if (rows < 2 || columns < 1 || cell_width < 1 || cell_height < 1) return placement;
  const int room_width = columns * cell_width;
  const int room_height = (rows - 1) * cell_height;
  // The tighter side decides: 101 columns and 25 rows of 10 x 20 cells leave 1010 x 480, so the
  // width is min(1010, 640) = 640 and the height 480.
  const int width = std::min(room_width, room_height * 4 / 3);
  const int height = width * 3 / 4;
  // Smaller than the picture itself would drop pixel columns: the block picture reads better.
  if (width < console::kScreenWidth) return placement;
  placement.fits = true;
  placement.width = width;
  placement.height = height;
  const int left = (room_width - width) / 2;
  const int top = (room_height - height) / 2;
  // The offset is split into whole cells and a rest in pixels: 640 centred in 1010 leaves 185 on
  // the left, which with cells of 10 is column 18 and a pad of 5.
  placement.column = left / cell_width;
  placement.row = top / cell_height;
  placement.pad_x = left - placement.column * cell_width;
  placement.pad_y = top - placement.row * cell_height;
  return placement;
}

std::vector<SixelTile> sixel_tiles(const SixelPlacement& placement, int cell_width, int cell_height, int limit_width,
                                   int limit_height, const SixelArea* area) {
  const SixelArea whole{0, 0, placement.canvas_width(), placement.canvas_height()};
  const SixelArea& a = area != nullptr ? *area : whole;
  // A side within its limit, or without one (0 or less), stays whole. Otherwise tiles take whole
  // cells, so that they start on cell borders if the area does: limit 256 with cells of 10 gives
  // 250, and a side of 640 becomes 250, 250 and 140. A limit below one cell still gives one cell.
  const auto step = [](int size, int limit, int cell) {
    return limit <= 0 || size <= limit ? size : std::max(cell, limit / cell * cell);
  };
  const int tile_width = step(a.width, limit_width, cell_width);
  const int tile_height = step(a.height, limit_height, cell_height);
  std::vector<SixelTile> tiles;
  for (int y = a.y; y < a.y + a.height; y += tile_height) {
    for (int x = a.x; x < a.x + a.width; x += tile_width) {
      tiles.push_back(SixelTile{x, y, std::min(tile_width, a.x + a.width - x), std::min(tile_height, a.y + a.height - y),
                                placement.row + y / cell_height, placement.column + x / cell_width});
    }
  }
  return tiles;
}

void enlarge(std::span<const std::uint8_t> picture, int width, int height, std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // Each pixel takes the picture's pixel under its centre.
  for (int y = 0; y < height; ++y) {
    // The centre, (y + 1/2) * kScreenHeight / height, in whole numbers: at twice the size, rows 0
    // and 1 take source row 0, rows 2 and 3 source row 1. The result stays below kScreenHeight.
    const int source_y = (2 * y + 1) * console::kScreenHeight / (2 * height);
    const std::uint8_t* source = picture.data() + static_cast<std::ptrdiff_t>(source_y) * console::kScreenWidth;
    std::uint8_t* target = out.data() + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) target[x] = source[(2 * x + 1) * console::kScreenWidth / (2 * width)];
  }
}

bool encode_sixel(std::span<const std::uint8_t> enlarged, int width, const SixelTile& tile, std::string& out) {
  return encode_sixel(enlarged, width, tile, console::kPalette, out);
}

// False when libsixel is missing or reports a failure. `out` is added to and not cleared, so
// several tiles can follow one another in it. The tile must lie inside `enlarged`, and its indices
// below the number of registers.
bool encode_sixel(std::span<const std::uint8_t> enlarged, int width, const SixelTile& tile,
                  std::span<const console::Rgb> registers, std::string& out) {
  std::string no_library;
  const SixelLibrary* sixel = load_sixel(no_library);
  if (sixel == nullptr) return false;
  const std::size_t count = std::min<std::size_t>(registers.size(), 256);
  sixel_dither_t* raw_dither = nullptr;
  if (SIXEL_FAILED(sixel->dither_new(&raw_dither, static_cast<int>(count), nullptr))) return false;
  const Dither dither(raw_dither, DitherUnref{sixel});
  std::array<unsigned char, 256 * 3> palette{};
  for (std::size_t i = 0; i < count; ++i) {
    palette[i * 3] = registers[i].r;
    palette[i * 3 + 1] = registers[i].g;
    palette[i * 3 + 2] = registers[i].b;
  }
  sixel->dither_set_palette(dither.get(), palette.data());
  sixel->dither_set_pixelformat(dither.get(), SIXEL_PIXELFORMAT_PAL8);
  sixel->dither_set_optimize_palette(dither.get(), 1);  // only the registers the tile uses
  sixel_output_t* raw_output = nullptr;
  if (SIXEL_FAILED(sixel->output_new(&raw_output, append, &out, nullptr))) return false;
  const Output output(raw_output, OutputUnref{sixel});
  // libsixel reads the pixels only, whatever its signature says; a row's
  // stride is the image's width, so a tile narrower than that is copied out.
  const unsigned char* first = enlarged.data() + static_cast<std::ptrdiff_t>(tile.y) * width + tile.x;
  // Declared out here because `first` may point into it until the encode call is done.
  std::vector<unsigned char> copied;
  if (tile.width != width) {
    copied.resize(static_cast<std::size_t>(tile.width) * static_cast<std::size_t>(tile.height));
    for (int y = 0; y < tile.height; ++y) {
      std::copy_n(first + static_cast<std::ptrdiff_t>(y) * width, tile.width,
                  copied.begin() + static_cast<std::ptrdiff_t>(y) * tile.width);
    }
    first = copied.data();
  }
  return SIXEL_SUCCEEDED(
      sixel->encode(const_cast<unsigned char*>(first), tile.width, tile.height, 0, dither.get(), output.get()));
}

}  // namespace platform
