// The window's enlargement drawn on the CPU: crisp at whole multiples, every
// row of the picture equally tall at any size, and the 4:3 place centred.
#include "platform/realtime/picture_enlargement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "console/screen.hpp"
#include "platform/sdl/window_surface_presenter.hpp"

namespace {

// Enlarges small test pictures of colour numbers 0 to 15 into a buffer in memory and looks at the
// resulting pixels, with no window involved. grey_colours supplies the palette and enlarged does
// the resize and the draw, in that order, for the tests that need a picture. Two further tests
// check the colour mixing and the placing of the picture with fixed numbers.
constexpr int kW = console::kScreenWidth;
constexpr int kH = console::kScreenHeight;

std::array<std::uint32_t, 16> grey_colours() {
  std::array<std::uint32_t, 16> colours{};
  // Colour 1 becomes 0x111111 and colour 15 becomes 0xFFFFFF; the top byte stays 0.
  for (std::uint32_t i = 0; i < 16; ++i) colours[i] = (i * 17) * 0x010101U;
  return colours;
}

std::vector<std::uint32_t> enlarged(const std::vector<std::uint8_t>& picture, int width, int height) {
  platform::PictureEnlargement enlargement;
  enlargement.resize(width, height);
  // The filler is no grey of the palette, so a pixel that draw leaves out shows up as a wrong
  // colour.
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width * height), 0xDEADBEEF);
  enlargement.draw(picture, grey_colours(), out.data(), width);
  return out;
}

TEST(PictureEnlargementTest, WholeMultiplesRepeatEachPixelExactly) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW * kH));
  // Neighbours in a row differ by 7 modulo 16, so a picture shifted sideways by one pixel cannot
  // pass.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>((i * 7 + i / kW) % 16);
  const auto colours = grey_colours();
  for (const int factor : {1, 2, 3}) {
    const auto out = enlarged(picture, kW * factor, kH * factor);
    for (int y = 0; y < kH * factor; y += 5) {
      for (int x = 0; x < kW * factor; ++x) {
        ASSERT_EQ(out[static_cast<std::size_t>(y * kW * factor + x)],
                  colours[picture[static_cast<std::size_t>(y / factor * kW + x / factor)]])
            << "factor " << factor << " at " << x << "," << y;
      }
    }
  }
}

// Stripes one pixel high, black and white: each output row that is all one
// colour belongs to one source row; their counts differ by at most one.
TEST(PictureEnlargementTest, EveryRowOfThePictureIsEquallyTall) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{960, 720}, Size{1440, 1080}, Size{2880, 2160}, Size{1005, 754}}) {
    {
      std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW * kH));
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) picture[static_cast<std::size_t>(y * kW + x)] = (y % 2) * 15;
      }
      const auto out = enlarged(picture, size.width, size.height);
      const int lines = size.height;
      std::vector<int> pure;
      int run = 0;
      // Neither black nor white, so the first output row starts a new run instead of extending
      // one.
      std::uint32_t last = 1;
      for (int i = 0; i < lines; ++i) {
        // The stripes do not change along a row, so the first column stands for the whole row.
        const std::uint32_t value = out[static_cast<std::size_t>(i * size.width)];
        const bool is_pure = value == 0 || value == 0xFFFFFF;
        if (is_pure && value == last) {
          ++run;
          continue;
        }
        if (run > 0) pure.push_back(run);
        // A mixed row ends the run and counts for neither neighbour; with run at 0 the next change
        // records nothing twice.
        run = is_pure ? 1 : 0;
        last = value;
      }
      if (run > 0) pure.push_back(run);
      // Stops here if the count is wrong, before the range below leaves out the first and last
      // entry.
      ASSERT_EQ(pure.size(), static_cast<std::size_t>(kH)) << size.width << "x" << size.height;
      const auto [fewest, most] = std::minmax_element(pure.begin() + 1, pure.end() - 1);  // the edges are clamped
      EXPECT_LE(*most - *fewest, 1) << size.width << "x" << size.height;
    }
  }
}

TEST(PictureEnlargementTest, MixesEachByteOnItsOwn) {
  EXPECT_EQ(platform::mix(0x00000000, 0xFFFFFFFF, 128), 0x80808080U);
  EXPECT_EQ(platform::mix(0x12345678, 0x9ABCDEF0, 0), 0x12345678U);
  // Weight 64 moves each byte a quarter of the way: 00 towards FF gives 40, FF towards 00 gives
  // BF, with no carry between them.
  EXPECT_EQ(platform::mix(0x00FF0000, 0xFF00FF00, 64), 0x40BF4000U);
}

TEST(PictureEnlargementTest, ThePictureKeepsTheMonitorsShapeCentred) {
  struct Case {
    int out_w, out_h;
    SDL_Rect expected;
  };
  // On 1920x1080 the height decides: 1080 * 4 / 3 = 1440 wide, leaving 240 on each side. On
  // 1280x1024 the width decides: 1280 * 3 / 4 = 960 high, leaving 32 above and below.
  for (const Case& c : {Case{960, 720, {0, 0, 960, 720}}, Case{1920, 1080, {240, 0, 1440, 1080}},
                        Case{1280, 1024, {0, 32, 1280, 960}}, Case{3840, 2160, {480, 0, 2880, 2160}}}) {
    const SDL_Rect got = platform::picture_rect(c.out_w, c.out_h);
    EXPECT_EQ(got.x, c.expected.x) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(got.y, c.expected.y) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(got.w, c.expected.w) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(got.h, c.expected.h) << c.out_w << "x" << c.out_h;
  }
}

}  // namespace
