// The terminal's answers about itself and the picture as sixel images.
#include <gtest/gtest.h>
#include <sixel/sixel.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/palette.hpp"
#include "platform/terminal/sixel_picture.hpp"
#include "platform/realtime/picture_enlargement.hpp"
#include "platform/terminal/sixel_changes.hpp"
#include "platform/terminal/sixel_palette.hpp"
#include "platform/terminal/terminal_replies.hpp"

namespace {

using platform::SixelPlacement;
using platform::SixelTile;
using platform::TerminalReplies;

struct RepliesCase {
  const char* name;
  std::string bytes;
  bool answered, sixel;
  int area_width, area_height, cell_width, cell_height, sixel_width, sixel_height;
  std::string typed;
  int colours = 0, colour_registers = 0;
};

TEST(TerminalRepliesTest, ReadsWhatTheTerminalSaysAndKeepsTypedKeys) {
  const RepliesCase cases[] = {
      {"xterm -ti vt340", "\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;16;22;28c", true, true, 0, 0, 0, 0, 1000, 1000,
       ""},
      {"foot", "\x1b[4;1040;1320t\x1b[6;13;6t\x1b[?2;0;1320;1040S\x1b[?62;4;22c", true, true, 1320, 1040, 6, 13, 1320,
       1040, ""},
      {"tmux: no sixel", "\x1b[?1;2c", true, false, 0, 0, 0, 0, 0, 0, ""},
      {"the first attribute is the class, not sixel", "\x1b[?4;2c", true, false, 0, 0, 0, 0, 0, 0, ""},
      {"no answer yet", "", false, false, 0, 0, 0, 0, 0, 0, ""},
      {"half an answer", "\x1b[4;1040;13", false, false, 0, 0, 0, 0, 0, 0, ""},
      {"a failed size query", "\x1b[?2;3;0S\x1b[?62;4c", true, true, 0, 0, 0, 0, 0, 0, ""},
      {"keys typed meanwhile", "J\x1b[A\x1b[?62;4c5", true, true, 0, 0, 0, 0, 0, 0, "J\x1b[A5"},
      {"Escape alone", "\x1b" "x\x1b[?62c", true, false, 0, 0, 0, 0, 0, 0, "\x1bx"},
      {"nonsense numbers", "\x1b[4;-3;xyt\x1b[6;99999999999;1t\x1b[?62c", true, false, 0, 0, 0, 0, 0, 0,
       "\x1b[4;-3;xyt\x1b[6;99999999999;1t"},
      {"Debian's xterm: 256 colours whatever TERM says, 256 registers",
       "\x1b[?1;0;256S\x1bP1+r436f=323536\x1b\\\x1b]4;130;rgb:afaf/5f5f/0000\x1b\\\x1b[?1;2c", true, false, 0, 0, 0,
       0, 0, 0, "", 256, 256},
      {"the colour query's failure and an OSC ended by BEL", "\x1bP0+r436f\x1b\\\x1b]4;130;rgb:af/5f/00\a\x1b[?1;2c",
       true, false, 0, 0, 0, 0, 0, 0, "", 256},
      {"only the palette's count: 16 colours", "\x1bP1+r636f6c6f7273=3136\x1b\\\x1b[?1;2c", true, false, 0, 0, 0, 0,
       0, 0, "", 16},
      {"bad hex and other strings are dropped", "\x1bP1+r436f=3x\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b]11;?\x1b\\\x1b[?1c",
       true, false, 0, 0, 0, 0, 0, 0, ""},
      {"Alt+P typed meanwhile stays a key", "\x1bPx\x1b[?1c", true, false, 0, 0, 0, 0, 0, 0, "\x1bPx"},
      {"half a string", "\x1bP1+r436f=32", false, false, 0, 0, 0, 0, 0, 0, ""},
  };
  for (const RepliesCase& c : cases) {
    const TerminalReplies r = platform::read_replies(c.bytes);
    EXPECT_EQ(r.answered, c.answered) << c.name;
    EXPECT_EQ(r.sixel, c.sixel) << c.name;
    EXPECT_EQ(r.area_width, c.area_width) << c.name;
    EXPECT_EQ(r.area_height, c.area_height) << c.name;
    EXPECT_EQ(r.cell_width, c.cell_width) << c.name;
    EXPECT_EQ(r.cell_height, c.cell_height) << c.name;
    EXPECT_EQ(r.sixel_width, c.sixel_width) << c.name;
    EXPECT_EQ(r.sixel_height, c.sixel_height) << c.name;
    EXPECT_EQ(r.typed, c.typed) << c.name;
    EXPECT_EQ(r.colours, c.colours) << c.name;
    EXPECT_EQ(r.colour_registers, c.colour_registers) << c.name;
  }
}

struct PlacementCase {
  const char* name;
  int rows, columns, cell_width, cell_height;
  SixelPlacement expected;
};

TEST(SixelPlacementTest, TheLargest43PictureAboveTheLastRowCentredToThePixel) {
  const PlacementCase cases[] = {
      {"220 x 80 of 6 x 13: width decides", 80, 220, 6, 13, {true, 1320, 990, 1, 0, 0, 5}},
      {"250 x 60 of 8 x 16: height decides", 60, 250, 8, 16, {true, 1258, 943, 0, 46, 3, 0}},
      {"80 x 24 of 9 x 18: smaller than the picture", 24, 80, 9, 18, {}},
      {"just the picture's width", 37, 80, 8, 14, {true, 640, 480, 0, 0, 0, 12}},
      {"no cell size", 80, 220, 0, 0, {}},
  };
  for (const PlacementCase& c : cases) {
    EXPECT_EQ(platform::sixel_placement(c.rows, c.columns, c.cell_width, c.cell_height), c.expected) << c.name;
  }
}

TEST(SixelPlacementTest, ImagesLargerThanTheTerminalTakesAreSentAsTilesOfWholeCells) {
  const SixelPlacement placement{true, 1320, 990, 1, 0};
  EXPECT_EQ(platform::sixel_tiles(placement, 6, 13, 0, 0), (std::vector<SixelTile>{{0, 0, 1320, 990, 1, 0}}));
  // xterm's 1000 x 1000: 996 pixels are 166 cells.
  EXPECT_EQ(platform::sixel_tiles(placement, 6, 13, 1000, 1000),
            (std::vector<SixelTile>{{0, 0, 996, 990, 1, 0}, {996, 0, 324, 990, 1, 166}}));
  // 500 pixels high at most: 494 are 38 rows.
  EXPECT_EQ(platform::sixel_tiles(placement, 6, 13, 0, 500),
            (std::vector<SixelTile>{{0, 0, 1320, 494, 1, 0}, {0, 494, 1320, 494, 39, 0}, {0, 988, 1320, 2, 77, 0}}));
}

TEST(SixelPictureTest, EnlargingTakesThePixelUnderEachCentre) {
  std::vector<std::uint8_t> picture(console::kScreenWidth * console::kScreenHeight, 0);
  picture[0] = 1;                                 // top-left
  picture[console::kScreenWidth - 1] = 2;         // top-right
  picture[picture.size() - 1] = 3;                // bottom-right
  std::vector<std::uint8_t> out;
  platform::enlarge(picture, 1280, 700, out);  // twice each way: every pixel a 2 x 2 square
  ASSERT_EQ(out.size(), 1280u * 700u);
  for (int y : {0, 1}) {
    for (int x : {0, 1}) EXPECT_EQ(out[static_cast<std::size_t>(y * 1280 + x)], 1);
    EXPECT_EQ(out[static_cast<std::size_t>(y * 1280 + 1278)], 2);
  }
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[out.size() - 1], 3);
  EXPECT_EQ(out[out.size() - 1282], 3);
}

// Decoded by libsixel, a tile gives back its pixels in the console's colours.
TEST(SixelPictureTest, ATileDecodesToItsOwnPixels) {
  constexpr int kWidth = 40, kHeight = 17;  // not a whole number of sixel bands
  std::vector<std::uint8_t> enlarged(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) enlarged[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i / 3 + i / kWidth) % 16);
  const SixelTile tile{8, 2, 25, 13, 0, 0};
  std::string encoded = "prefix";
  ASSERT_TRUE(platform::encode_sixel(enlarged, kWidth, tile, encoded));
  ASSERT_EQ(encoded.rfind("prefix\x1bP", 0), 0u) << "appended after what was there";
  std::string sixel = encoded.substr(6);
  unsigned char* pixels = nullptr;
  unsigned char* palette = nullptr;
  int width = 0, height = 0, colours = 0;
  ASSERT_TRUE(SIXEL_SUCCEEDED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),
                                               static_cast<int>(sixel.size()), &pixels, &width, &height, &palette,
                                               &colours, nullptr)));
  EXPECT_EQ(width, tile.width);
  EXPECT_EQ(height, tile.height);
  int differing = 0;
  for (int y = 0; y < tile.height; ++y) {
    for (int x = 0; x < tile.width; ++x) {
      const int want = enlarged[static_cast<std::size_t>((tile.y + y) * kWidth + tile.x + x)];
      const unsigned char* got = palette + 3 * pixels[y * width + x];
      const console::Rgb colour = console::kPalette[static_cast<std::size_t>(want)];
      // Sixel colours are whole percentages: 170 comes back as 171.
      differing += std::abs(got[0] - colour.r) > 3 || std::abs(got[1] - colour.g) > 3 || std::abs(got[2] - colour.b) > 3;
    }
  }
  EXPECT_EQ(differing, 0);
  std::free(pixels);
  std::free(palette);
}

struct ChangesCase {
  const char* name;
  std::vector<std::pair<int, int>> changed;  // pixels (x, y) that differ
  std::vector<platform::SixelArea> expected;
};

TEST(SixelChangesTest, OnlyTheCellsAroundChangedPixelsGoAgain) {
  // 100 x 100 pixels in cells of 10 x 14.
  constexpr int kSize = 100;
  const ChangesCase cases[] = {
      {"nothing changed", {}, {}},
      {"one pixel: its cell, whole bands", {{25, 30}}, {{20, 28, 10, 18}}},
      {"two in a row of cells: from the first cell to the last", {{5, 1}, {93, 10}}, {{0, 0, 100, 18}}},
      {"runs far apart: an area each", {{5, 1}, {5, 90}}, {{0, 0, 10, 18}, {0, 84, 10, 16}}},
      {"runs close together: one area", {{5, 1}, {45, 30}}, {{0, 0, 50, 42}}},
  };
  for (const ChangesCase& c : cases) {
    std::vector<std::uint32_t> shown(kSize * kSize, 0), next(kSize * kSize, 0);
    for (const auto& [x, y] : c.changed) next[static_cast<std::size_t>(y * kSize + x)] = 6;
    EXPECT_EQ(platform::changed_areas(shown, next, kSize, kSize, 10, 14), c.expected) << c.name;
  }
}

TEST(SixelChangesTest, AClearedScreenStartsANewOneAndAMoveDoesNot) {
  // A 100 x 40 terminal of 8 x 16 cells: the picture is 800 x 600.
  const platform::SixelPlacement placement = platform::sixel_placement(40, 100, 8, 16);
  const struct {
    const char* name;
    std::vector<platform::SixelArea> areas;
    bool expected;
  } cases[] = {
      // The intro's text cleared for the menu, as its first frame after J changes it: cheap in
      // pixels (all black), but the menu's text must not wait behind them.
      {"the intro's text cleared", {{184, 16, 192, 36}, {104, 160, 560, 372}, {248, 592, 272, 20}}, true},
      {"the whole picture", {{0, 0, placement.canvas_width(), placement.canvas_height()}}, true},
      {"a move: a few sticks", {{120, 240, 160, 96}}, false},
      {"the preset box", {{32, 336, 136, 48}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::starts_new_screen(c.areas, placement), c.expected) << c.name;
}

TEST(SmoothEnlargementTest, WholePixelsStayAndEdgesBlend) {
  // Columns alternate black and white; the rows do not matter.
  std::vector<std::uint8_t> picture(console::kScreenWidth * console::kScreenHeight);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = (i % console::kScreenWidth) % 2 == 0 ? 0 : 15;
  std::vector<platform::PackedRgb> out;
  platform::enlarge_smoothly(picture, console::kScreenWidth, console::kScreenHeight, out);
  EXPECT_EQ(out[0], 0x000000U);
  EXPECT_EQ(out[1], 0xFFFFFFU) << "its own size: the picture's colours exactly";
  platform::enlarge_smoothly(picture, 2 * console::kScreenWidth, 2 * console::kScreenHeight, out);
  EXPECT_EQ((std::vector<platform::PackedRgb>(out.begin(), out.begin() + 4)),
            (std::vector<platform::PackedRgb>{0, 0, 0xFFFFFF, 0xFFFFFF}))
      << "twice: each pixel twice";
  platform::enlarge_smoothly(picture, console::kScreenWidth * 3 / 2, console::kScreenHeight * 3 / 2, out);
  // One and a half: black, half black and half white, white, then again.
  EXPECT_EQ((std::vector<platform::PackedRgb>(out.begin(), out.begin() + 4)),
            (std::vector<platform::PackedRgb>{0, 0x808080, 0xFFFFFF, 0}));
}

TEST(SixelPaletteTest, TheConsolesColoursFirstThenTheCommonestBlends) {
  std::vector<platform::PackedRgb> picture = {0xAA5500, 0x123456, 0x123456, 0x123456,
                                              0x654321, 0x654321, 0x000000, 0x111111};
  platform::SixelColours colours;
  platform::assign_registers(picture, 18, colours);
  ASSERT_EQ(colours.registers.size(), 18U);
  EXPECT_EQ(platform::packed(colours.registers[6]), 0xAA5500U);  // brown where the console has it
  EXPECT_EQ(platform::packed(colours.registers[16]), 0x123456U);  // the commonest blend
  EXPECT_EQ((std::vector<std::uint8_t>(colours.indices.begin(), colours.indices.end())),
            (std::vector<std::uint8_t>{6, 16, 16, 16, 17, 17, 0, 0}))
      << "no register left for the last: the nearest, black";
  EXPECT_EQ(picture.back(), 0x000000U) << "the picture as its registers show it";
}

TEST(SixelPaletteTest, APixelShownInTheNearestColourGoesAgainOnceItsOwnHasARegister) {
  // The same colour wanted at the last pixel in both pictures; in the first
  // it had no register and was shown black.
  std::vector<platform::PackedRgb> first = {0x123456, 0x123456, 0x654321, 0x654321, 0x111111};
  std::vector<platform::PackedRgb> second = {0x123456, 0x123456, 0x000000, 0x000000, 0x111111};
  platform::SixelColours colours;
  platform::assign_registers(first, 18, colours);
  platform::assign_registers(second, 18, colours);
  EXPECT_EQ(second.back(), 0x111111U);
  EXPECT_EQ(platform::changed_areas(first, second, 5, 1, 1, 1), (std::vector<platform::SixelArea>{{2, 0, 3, 1}}))
      << "the last pixel is sent again";
}

}  // namespace
