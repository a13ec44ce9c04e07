#include "tools/icon_art.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace icon_art {
namespace {

// Three sticks drawn pixel by pixel for a small size: each head row's width
// (rounded at the top like the board's, narrowing into the body at the
// bottom), the body's width, the room between two heads and above the sticks.
struct PixelArt {
  int size;
  std::array<int, 8> head_rows;  // widths, from the top; 0 ends the head
  int body_width;
  int gap;
  int margin;
};

constexpr std::array kPixelArt = {
    PixelArt{16, {2, 4, 4}, 2, 2, 0},
    PixelArt{24, {4, 6, 6, 4}, 4, 3, 0},
    PixelArt{32, {6, 8, 8, 8, 6}, 6, 4, 1},
    PixelArt{48, {8, 10, 12, 12, 12, 12, 10}, 8, 4, 1},
};

void put(std::vector<std::uint8_t>& rgba, int size, int x, int y, Colour colour) {
  if (x < 0 || y < 0 || x >= size || y >= size) return;
  std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
  out[0] = colour.r;
  out[1] = colour.g;
  out[2] = colour.b;
  out[3] = 255;
}

// The largest drawn art no larger than `size`, centred in the square.
std::vector<std::uint8_t> pixel_art(const Drawing& drawing, int size) {
  const PixelArt* art = &kPixelArt.front();
  for (const PixelArt& candidate : kPixelArt) {
    if (candidate.size <= size) art = &candidate;
  }
  const int head_width = art->head_rows[0] == 0 ? 0 : *std::max_element(art->head_rows.begin(), art->head_rows.end());
  const int head_height = static_cast<int>(std::count_if(art->head_rows.begin(), art->head_rows.end(),
                                                         [](int width) { return width > 0; }));
  const int offset = (size - art->size) / 2;
  const int group_width = 3 * head_width + 2 * art->gap;
  const int top = offset + art->margin;
  const int bottom = offset + art->size - art->margin;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int stick = 0; stick < 3; ++stick) {
    const int left = offset + (art->size - group_width) / 2 + stick * (head_width + art->gap);
    for (int row = 0; row < head_height; ++row) {
      const int width = art->head_rows[static_cast<std::size_t>(row)];
      for (int x = 0; x < width; ++x) put(rgba, size, left + (head_width - width) / 2 + x, top + row, drawing.blocks.front().colour);
    }
    for (int y = top + head_height; y < bottom; ++y) {
      for (int x = 0; x < art->body_width; ++x) {
        put(rgba, size, left + (head_width - art->body_width) / 2 + x, y, drawing.blocks.back().colour);
      }
    }
  }
  return rgba;
}

// The square the drawing fills, with a little room around it: side and the drawing's offset in it.
struct Frame {
  double side, left, top;
};

Frame frame(const Drawing& drawing) {
  const double longest = std::max(drawing.width, drawing.height);
  const double side = longest * 32 / 30;
  return {side, (side - drawing.width) / 2, (side - drawing.height) / 2};
}

// The drawing sampled kSamples x kSamples times a pixel, within the square `f`;
// `opaque` keeps the background black instead of making it transparent.
std::vector<std::uint8_t> smoothed(const Drawing& drawing, int size, const Frame& f, bool opaque) {
  constexpr int kSamples = 8;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int v = 0; v < size; ++v) {
    for (int u = 0; u < size; ++u) {
      int lit = 0;
      std::array<int, 3> sum{};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (u + (sx + 0.5) / kSamples) * f.side / size - f.left;
          const double y = (v + (sy + 0.5) / kSamples) * f.side / size - f.top;
          const auto block = std::find_if(drawing.blocks.begin(), drawing.blocks.end(), [&](const Block& b) {
            return x >= b.left && x < b.left + b.width && y >= b.top && y < b.top + b.height;
          });
          if (block == drawing.blocks.end()) continue;
          sum[0] += block->colour.r;
          sum[1] += block->colour.g;
          sum[2] += block->colour.b;
          ++lit;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(v) * size + u) * 4];
      constexpr int kAll = kSamples * kSamples;
      for (std::size_t k = 0; k < 3; ++k) {
        out[k] = lit == 0 ? 0 : static_cast<std::uint8_t>(opaque ? sum[k] / kAll : sum[k] / lit);
      }
      out[3] = opaque ? std::uint8_t{255} : static_cast<std::uint8_t>(255 * lit / kAll);
    }
  }
  return rgba;
}

}  // namespace

Drawing trace(std::span<const std::uint8_t> pixels, int width, int left, int top, int columns, int rows,
              double pixel_aspect, std::span<const Colour> palette) {
  // Runs of one colour in each row; a run the row above had too grows that row's block.
  struct Run {
    int first, last;  // columns, inclusive
    std::uint8_t index;
    std::size_t block;
  };
  Drawing drawing;
  std::vector<Run> above;
  int lowest = -1, highest = rows, leftmost = columns, rightmost = -1;
  for (int y = 0; y < rows; ++y) {
    std::vector<Run> here;
    for (int x = 0; x < columns;) {
      const std::uint8_t index = pixels[static_cast<std::size_t>((top + y) * width + left + x)];
      int end = x;
      while (end + 1 < columns && pixels[static_cast<std::size_t>((top + y) * width + left + end + 1)] == index) ++end;
      if (index != 0) {
        const auto same = std::find_if(above.begin(), above.end(), [&](const Run& run) {
          return run.first == x && run.last == end && run.index == index;
        });
        std::size_t block = 0;
        if (same != above.end()) {
          block = same->block;
          drawing.blocks[block].height += 1;
        } else {
          block = drawing.blocks.size();
          drawing.blocks.push_back(Block{double(x), double(y), double(end - x + 1), 1, palette[index]});
        }
        here.push_back(Run{x, end, index, block});
        highest = std::min(highest, y);
        lowest = std::max(lowest, y);
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, end);
      }
      x = end + 1;
    }
    above = std::move(here);
  }
  // From the traced rows to the monitor's proportions, the sticks' corner at the origin.
  for (Block& block : drawing.blocks) {
    block.left -= leftmost;
    block.top = (block.top - highest) * pixel_aspect;
    block.height *= pixel_aspect;
  }
  drawing.width = rightmost - leftmost + 1;
  drawing.height = (lowest - highest + 1) * pixel_aspect;
  return drawing;
}

std::vector<std::uint8_t> icon(const Drawing& drawing, int size) {
  return size <= kLargestPixelArt ? pixel_art(drawing, size) : smoothed(drawing, size, frame(drawing), false);
}

std::vector<std::uint8_t> maskable_icon(const Drawing& drawing, int size) {
  const double side = std::hypot(drawing.width, drawing.height) / 0.8;
  return smoothed(drawing, size, {side, (side - drawing.width) / 2, (side - drawing.height) / 2}, true);
}

std::string svg(const Drawing& drawing) {
  const Frame f = frame(drawing);
  char line[160];
  std::snprintf(line, sizeof line,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 %.3f %.3f\">\n",
                f.side, f.side);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += line;
  // One path a colour: the rows of a head then join without the seams that
  // smoothing draws between shapes that merely touch.
  std::vector<Colour> colours;
  for (const Block& block : drawing.blocks) {
    if (std::find(colours.begin(), colours.end(), block.colour) == colours.end()) colours.push_back(block.colour);
  }
  for (const Colour& colour : colours) {
    std::snprintf(line, sizeof line, "  <path fill=\"#%02x%02x%02x\" d=\"", colour.r, colour.g, colour.b);
    text += line;
    for (const Block& block : drawing.blocks) {
      if (!(block.colour == colour)) continue;
      std::snprintf(line, sizeof line, "M%.3f %.3fh%.3fv%.3fh%.3fz", f.left + block.left, f.top + block.top, block.width,
                    block.height, -block.width);
      text += line;
    }
    text += "\"/>\n";
  }
  return text + "</svg>\n";
}

}  // namespace icon_art
