#pragma once
// The picture at any size for a device that draws on the CPU (the window,
// sixel with registers for the blends): each pixel enlarged to a whole
// number of pixels, at least as large as wanted, then one smooth reduction
// to the size wanted. The edges stay crisp and every row of the picture is
// equally tall. Computed once per picture and size; the weights once per size.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

class PictureEnlargement {
 public:
  // The size of the enlarged picture; the weights are computed anew when it changes.
  void resize(int width, int height);
  int width() const { return static_cast<int>(columns_.size()); }
  int height() const { return static_cast<int>(rows_.size()); }

  // `indices` (the console's 640 x 350 colour indices) enlarged into `out`,
  // `pitch` pixels a row, each index drawn as `colours[index]`. The colours
  // are 32-bit pixels of 8-bit channels in any order: the reduction mixes
  // each byte on its own.
  void draw(std::span<const std::uint8_t> indices, const std::array<std::uint32_t, 16>& colours, std::uint32_t* out,
            int pitch);

 private:
  // An output pixel mixes two neighbouring source pixels: `second` has the
  // share `weight` of 256.
  struct Tap {
    int first = 0;
    int second = 0;
    std::uint32_t weight = 0;
    bool operator==(const Tap&) const = default;
  };
  static std::vector<Tap> taps(int source, int size);
  void scale_row(std::span<const std::uint8_t> indices, int source_row, const std::array<std::uint32_t, 16>& colours,
                 std::vector<std::uint32_t>& out) const;

  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::array<std::vector<std::uint32_t>, 2> scaled_;  // source rows scaled across, for the rows mixed down
  std::array<int, 2> scaled_row_{-1, -1};
};

// `a` and `b` mixed byte by byte, `weight` of 256 being b's share.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight);

// A colour as 0xRRGGBB.
using PackedRgb = std::uint32_t;

// `picture` (the console's 640 x 350 colour indices) enlarged as above to
// `width` x `height`, as the palette's colours, into `out`.
void enlarge_smoothly(std::span<const std::uint8_t> picture, int width, int height, std::vector<PackedRgb>& out);

}  // namespace platform
