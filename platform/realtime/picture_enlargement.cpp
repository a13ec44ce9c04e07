/*
 * Scales a picture of colour indices to an output size on the CPU. resize() works out for each
 * output column and row which two source pixels it mixes and in what share; draw() then scales
 * source rows across by the column taps and mixes them down by the row taps. Two scaled rows are
 * kept during a draw, since an output row needs no more. enlarge_smoothly() does both steps with
 * the console's palette.
 */
#include "platform/realtime/picture_enlargement.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "console/exact_float.hpp"
#include "console/palette.hpp"
#include "console/screen.hpp"

namespace platform {

// Two bytes share each multiplication, with an empty byte above each for its product, and adding
// 0x80 rounds. Bytes 0 and 100 at weight 64 give (0 * 192 + 100 * 64 + 128) >> 8 = 25. `weight`
// must not exceed 256, or `keep` would wrap.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  if (weight == 0 || a == b) return a;
  const std::uint32_t keep = 256 - weight;
  const std::uint32_t odd = (((a & 0x00FF00FFU) * keep + (b & 0x00FF00FFU) * weight + 0x00800080U) >> 8) & 0x00FF00FFU;
  // These bytes are shifted down before multiplying so that the products fit 32 bits; the results
  // already lie in the upper bytes and need only the mask.
  const std::uint32_t even =
      ((((a >> 8) & 0x00FF00FFU) * keep + ((b >> 8) & 0x00FF00FFU) * weight + 0x00800080U)) & 0xFF00FF00U;
  return odd | even;
}

// As a graphics card samples a texture linearly: output pixel i looks at the
// point (i + 0.5) * enlarged / size of the enlarged picture, between the
// centres of two of its pixels.
std::vector<PictureEnlargement::Tap> PictureEnlargement::taps(int source, int size) {
  // Rounded up: 640 to 1000 gives factor 2 and 1280 enlarged pixels. Output pixel 1 then looks at
  // 1.5 * 1.28 - 0.5 = 1.42, between enlarged pixels 1 and 2, which are source pixels 0 and 1,
  // with weight 108.
  const int factor = std::max(1, (size + source - 1) / source);
  const int enlarged = source * factor;
  std::vector<Tap> taps(static_cast<std::size_t>(std::max(0, size)));
  for (int i = 0; i < size; ++i) {
    const double at = std::clamp((i + 0.5) * enlarged / size - 0.5, 0.0, static_cast<double>(enlarged - 1));
    const int left = static_cast<int>(at);
    const int right = std::min(left + 1, enlarged - 1);
    Tap& tap = taps[static_cast<std::size_t>(i)];
    tap.first = left / factor;
    tap.second = right / factor;
    tap.weight = tap.first == tap.second ? 0 : static_cast<std::uint32_t>(console::nearest_away((at - left) * 256));
    // A share that rounds to nothing or to the whole becomes a tap on one pixel, which draw() can
    // copy without mixing.
    if (tap.weight == 0) tap.second = tap.first;
    if (tap.weight == 256) tap = Tap{tap.second, tap.second, 0};
  }
  return taps;
}

void PictureEnlargement::resize(int width, int height) {
  if (width == this->width() && height == this->height()) return;
  columns_ = taps(console::kScreenWidth, width);
  rows_ = taps(console::kScreenHeight, height);
  // scale_row() writes by index, so these buffers must be as long as columns_.
  for (auto& row : scaled_) row.assign(columns_.size(), 0);
  scaled_row_ = {-1, -1};
}

void PictureEnlargement::scale_row(std::span<const std::uint8_t> indices, int source_row,
                                   const std::array<std::uint32_t, 16>& colours,
                                   std::vector<std::uint32_t>& out) const {
  const std::uint8_t* row = indices.data() + static_cast<std::ptrdiff_t>(source_row) * console::kScreenWidth;
  for (std::size_t x = 0; x < columns_.size(); ++x) {
    const Tap& tap = columns_[x];
    out[x] = mix(colours[row[tap.first] & 15], colours[row[tap.second] & 15], tap.weight);
  }
}

void PictureEnlargement::draw(std::span<const std::uint8_t> indices, const std::array<std::uint32_t, 16>& colours,
                              std::uint32_t* out, int pitch) {
  // Rows left from the last draw may belong to another picture or other colours.
  scaled_row_ = {-1, -1};
  const auto scaled = [&](int source_row) -> const std::vector<std::uint32_t>& {
    for (std::size_t i = 0; i < 2; ++i) {
      if (scaled_row_[i] == source_row) return scaled_[i];
    }
    // Rows come in order: the older of the two is the one no longer needed.
    const std::size_t slot = scaled_row_[0] < scaled_row_[1] ? 0 : 1;
    scale_row(indices, source_row, colours, scaled_[slot]);
    scaled_row_[slot] = source_row;
    return scaled_[slot];
  };
  const std::size_t bytes = columns_.size() * sizeof(std::uint32_t);
  for (std::size_t y = 0; y < rows_.size(); ++y) {
    std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * pitch;
    const Tap& tap = rows_[y];
    if (y > 0 && tap == rows_[y - 1]) {
      std::memcpy(line, line - pitch, bytes);  // most rows repeat the one above
    } else if (tap.weight == 0) {
      std::memcpy(line, scaled(tap.first).data(), bytes);
    } else {
      const auto& top = scaled(tap.first);
      // `top` stays intact: source rows ascend, so a slot overwritten here holds a row before
      // tap.first, or none yet.
      const auto& bottom = scaled(tap.second);
      for (std::size_t x = 0; x < columns_.size(); ++x) line[x] = mix(top[x], bottom[x], tap.weight);
    }
  }
}

void enlarge_smoothly(std::span<const std::uint8_t> picture, int width, int height, std::vector<PackedRgb>& out) {
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const console::Rgb c = console::kPalette[i];
    colours[i] = PackedRgb{c.r} << 16 | PackedRgb{c.g} << 8 | c.b;
  }
  PictureEnlargement enlargement;
  enlargement.resize(width, height);
  out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  enlargement.draw(picture, colours, out.data(), width);
}

}  // namespace platform
