#include "platform/realtime/picture_enlargement.hpp"

#include <algorithm>
#include <array>

#include "console/palette.hpp"

namespace platform {
namespace {

// The picture's pixels under output pixel `i` of `size` along an axis of
// `source` pixels: the first one and the share (of `source`) it covers;
// the next one covers the rest. The size is at least the source's, so no
// output pixel covers more than two.
struct Cover {
  int first = 0;
  int share = 0;  // 0..source
};

Cover cover(int i, int size, int source) {
  // Output pixel i spans [i * source, (i + 1) * source) in units of 1 / size of a source pixel.
  const int start = i * source;
  const int first = start / size;
  const int first_end = (first + 1) * size;
  return Cover{first, std::min(source, first_end - start)};
}

}  // namespace

void enlarge_smoothly(std::span<const std::uint8_t> picture, int width, int height, std::vector<PackedRgb>& out) {
  constexpr int kWidth = console::kScreenWidth;
  constexpr int kHeight = console::kScreenHeight;
  out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const auto index = [&picture](int x, int y) {
    return picture[static_cast<std::size_t>(std::min(y, kHeight - 1) * kWidth + std::min(x, kWidth - 1))];
  };
  for (int y = 0; y < height; ++y) {
    const Cover rows = cover(y, height, kHeight);
    for (int x = 0; x < width; ++x) {
      const Cover columns = cover(x, width, kWidth);
      const std::array<int, 2> wx = {columns.share, kWidth - columns.share};
      const std::array<int, 2> wy = {rows.share, kHeight - rows.share};
      std::array<long, 3> sum{};
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const long weight = static_cast<long>(wx[static_cast<std::size_t>(dx)]) * wy[static_cast<std::size_t>(dy)];
          if (weight == 0) continue;
          const console::Rgb c = console::kPalette[index(columns.first + dx, rows.first + dy) & 15];
          sum[0] += weight * c.r;
          sum[1] += weight * c.g;
          sum[2] += weight * c.b;
        }
      }
      constexpr long kTotal = static_cast<long>(kWidth) * kHeight;
      const auto channel = [](long s) { return static_cast<PackedRgb>((s + kTotal / 2) / kTotal); };
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          channel(sum[0]) << 16 | channel(sum[1]) << 8 | channel(sum[2]);
    }
  }
}

}  // namespace platform
