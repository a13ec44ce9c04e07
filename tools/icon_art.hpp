#pragma once
// The game's icon: three of the board's sticks. Traced once from the board
// as rectangles in the monitor's proportions, then drawn for each size: as
// pixel art where a pixel is a large part of a stick, smoothly above that,
// and as SVG.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace icon_art {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
};

// A rectangle of one colour, in units that are square on the monitor.
struct Block {
  double left = 0, top = 0, width = 0, height = 0;
  Colour colour;
};

struct Drawing {
  std::vector<Block> blocks;  // from the top; the first is a head's, the last a body's
  double width = 0, height = 0;
};

// The sticks of an indexed picture, `width` pixels a row, within the given
// rectangle; index 0 is the background. `pixel_aspect` is a pixel's height
// on the monitor over its width; `palette` gives the colour of each index.
Drawing trace(std::span<const std::uint8_t> pixels, int width, int left, int top, int columns, int rows,
              double pixel_aspect, std::span<const Colour> palette);

// The largest size drawn as pixel art.
constexpr int kLargestPixelArt = 48;
// A square RGBA icon: pixel art (whole opaque pixels) up to kLargestPixelArt,
// the drawing smoothed above, each filling the square.
std::vector<std::uint8_t> icon(const Drawing& drawing, int size);
// A square opaque icon on black for home screens that cut it to any shape:
// the drawing smoothed inside the middle circle of four fifths of the side.
std::vector<std::uint8_t> maskable_icon(const Drawing& drawing, int size);
// The drawing as a scalable SVG image.
std::string svg(const Drawing& drawing);

}  // namespace icon_art
