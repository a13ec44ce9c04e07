/*
 * Drives the console's screen calls and checks the picture they leave behind: characters, colours,
 * pixels and the cursor. A test sets a mode, moves the cursor or draws, then reads the result back
 * through picture() or cells(). Mode 0 is text; mode 9 is graphics on 640 by 350 pixels, where a
 * character cell covers 8 by 14. Boxes and points need mode 9, so tests that draw switch to it
 * first. Bad arguments must throw ProgrammingError, but a point plotted off the screen is ignored.
 */
#include "console/screen.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/text.hpp"
#include "console/tone.hpp"
#include "support/console_fixture.hpp"

namespace {

using namespace console;
using testing_support::ConsoleTest;

class ScreenTest : public ConsoleTest {};

struct NumberCase {
  std::string format;  // empty: print_number
  float value;
  std::string shown;
};

TEST_F(ScreenTest, NumbersAreWrittenAsTheirFieldsSay) {
  // Without a format a number keeps one place in front for its sign and a space behind, so 5 takes
  // three cells. A field aligns to the right and rounds halves away from zero: 2.5 gives 3 and
  // -2.5 gives -3. A number too wide for its field is printed whole, with a percent sign before it
  // and a space after it, as 12345 is in four places.
  const NumberCase cases[] = {
      {"", 5, " 5 "},         {"", 23, " 23 "},        {"", 0, " 0 "},
      {"", -7, "-7 "},        {"#", 5, "5"},           {"####", 12, "  12"},
      {"####", 0, "   0"},    {"####", 7, "   7"},     {"####", 12345, "%12345 "},
      {"####", 2.5F, "   3"}, {"####", -2.5F, "  -3"}, {"#", -5, "%-5 "},
      {"####", 9999, "9999"},
  };
  for (const NumberCase& c : cases) {
    move_cursor(3, 10);
    if (c.format.empty())
      print_number(c.value);
    else
      print_formatted(c.format, c.value);
    EXPECT_EQ(cells(3, 10, static_cast<int>(c.shown.size())), c.shown) << c.format << " " << c.value;
    // A blank cell looks the same as a printed space, so only the cursor shows that the trailing
    // space was really written.
    EXPECT_EQ(picture().cursor_column, 10 + static_cast<int>(c.shown.size())) << c.format << " " << c.value;
    move_cursor(3, 10);
    // Wipes the result, or a later case that printed too little could match characters left by
    // this one.
    print_text(std::string(10, ' '));
  }
}

struct WrapCase {
  int column;
  int length;
  int first_row, first_column;  // where the text's first character lands
  int end_row, end_column;      // the cursor afterwards
};

TEST_F(ScreenTest, TextThatDoesNotFitStartsOnTheNextRowAndColumn80Wraps) {
  // Text fits when column + length - 1 is at most 80. Ten characters from column 71 end exactly at
  // 80 and stay on row 5; from column 75 they would end at 84, so the whole text moves to row 6
  // and the cursor stops at column 11.
  const WrapCase cases[] = {
      {1, 80, 5, 1, 6, 1},    // a full row: the cursor goes on to the next row, nothing scrolls
      {80, 1, 5, 80, 6, 1},   // one character in column 80
      {75, 10, 6, 1, 6, 11},  // does not fit: starts on the next row
      {71, 10, 5, 71, 6, 1},
  };
  for (const WrapCase& c : cases) {
    // Asking for the mode already in force does not clear, so the detour through mode 9 makes the
    // call back to mode 0 a real change.
    set_screen_mode(9);
    set_screen_mode(0);
    move_cursor(5, c.column);
    print_text(std::string(static_cast<std::size_t>(c.length), 'X'));
    EXPECT_EQ(picture().cell(c.first_row, c.first_column).character, 'X') << c.column << "+" << c.length;
    EXPECT_EQ(picture().cursor_row, c.end_row);
    EXPECT_EQ(picture().cursor_column, c.end_column);
    // In the first case a scroll would carry the full row of X from row 5 up to row 4.
    EXPECT_EQ(picture().cell(4, 1).character, ' ') << "nothing may scroll";
  }
}

TEST_F(ScreenTest, NewLineOnTheLastRowsScrollsButKeepsRow25InTextMode) {
  move_cursor(2, 1);
  print_text("second");
  move_cursor(25, 1);
  print_text("bottom");
  move_cursor(24, 1);
  print_text("row24");
  // Rows 1 to 24 move up by one: "second" goes from row 2 to 1 and "row24" from 24 to 23, while
  // row 25 stays.
  new_line();
  EXPECT_EQ(cells(1, 1, 6), "second");
  EXPECT_EQ(cells(23, 1, 5), "row24");
  EXPECT_EQ(cells(24, 1, 5), "     ");
  EXPECT_EQ(cells(25, 1, 6), "bottom");
  EXPECT_EQ(picture().cursor_row, 24);
  move_cursor(25, 3);
  // From row 25 a new line scrolls the upper rows once more and brings the cursor back to row 24.
  new_line();
  EXPECT_EQ(picture().cursor_row, 24);
  EXPECT_EQ(cells(22, 1, 5), "row24");
}

TEST_F(ScreenTest, GraphicsModeScrollMovesPixelsUpAndClearsRow25) {
  set_screen_mode(9);
  fill_box(0, 14, 7, 27, 4);     // row 2, column 1
  fill_box(8, 336, 15, 349, 6);  // row 25, column 2
  move_cursor(25, 1);
  // The scroll is 14 pixels, one row, so y 14 goes to 0 and y 336 to 322. Here row 25 moves with
  // the rest and is left black.
  new_line();
  EXPECT_EQ(picture().pixel(0, 0), 4);
  EXPECT_EQ(picture().pixel(8, 322), 6);
  EXPECT_EQ(picture().pixel(8, 336), 0);
}

TEST_F(ScreenTest, SwitchingToGraphicsClearsHomesAndSetsColour15) {
  set_text_colour(4);
  move_cursor(10, 10);
  print_text("x");
  set_screen_mode(9);
  const ScreenPicture& p = picture();
  EXPECT_EQ(p.mode, 9);
  EXPECT_EQ(p.cursor_row, 1);
  EXPECT_EQ(p.cursor_column, 1);
  EXPECT_EQ(p.text_colour, 15);
  for (const std::uint8_t px : p.pixels) ASSERT_EQ(px, 0);
  set_screen_mode(9);  // the same mode again does not clear
  print_text("A");
  set_screen_mode(9);
  EXPECT_EQ(picture().cell(1, 1).character, 'A');
}

TEST_F(ScreenTest, ClearScreenInTextModeUsesTheColourInForceAndRow25) {
  set_text_colour(20);  // blinking red
  move_cursor(25, 80);
  clear_screen();
  // Colour 20 is 16 + 4: the 16 becomes the blink bit 0x80 and the 4 stays as the foreground,
  // which gives 0x84.
  EXPECT_EQ(picture().cell(25, 80).colour, 0x84);
  EXPECT_EQ(picture().cell(1, 1).character, ' ');
  EXPECT_EQ(picture().cursor_row, 1);
}

TEST_F(ScreenTest, PrintingInGraphicsModeRewritesTheWholeCell) {
  set_screen_mode(9);
  fill_box(16, 28, 23, 41, 6);  // all of row 3, column 3
  EXPECT_TRUE(picture().cell(3, 3).graphics);
  set_text_colour(14);
  move_cursor(3, 3);
  print_text(" ");
  for (int y = 28; y <= 41; ++y) {
    for (int x = 16; x <= 23; ++x) ASSERT_EQ(picture().pixel(x, y), 0) << x << "," << y;
  }
  EXPECT_FALSE(picture().cell(3, 3).graphics);
  move_cursor(3, 3);
  print_text("H");  // the glyph's lit pixels take the text colour, the others black
  int lit = 0;
  for (int y = 28; y <= 41; ++y) {
    for (int x = 16; x <= 23; ++x) {
      const auto px = picture().pixel(x, y);
      ASSERT_TRUE(px == 0 || px == 14);
      lit += px == 14;
    }
  }
  // The loop would also accept an all-black cell, so some of its 8 * 14 = 112 pixels must be lit.
  EXPECT_GT(lit, 10);
}

TEST_F(ScreenTest, BlocksCaptureExactlyAndXorTwiceRestores) {
  set_screen_mode(9);
  fill_box(52, 11, 59, 70, 6);
  fill_box(50, 1, 61, 10, 4);
  std::array<std::uint8_t, 578> buffer{};
  capture_block(61, 70, 50, 0, buffer);  // corners in either order
  EXPECT_EQ(buffer[0] | (buffer[1] << 8), 12);
  EXPECT_EQ(buffer[2] | (buffer[3] << 8), 71);
  // Width and height take two bytes each, low byte first. Each row then holds four planes, and 12
  // pixels need 2 bytes in each: 4 + 71 * 4 * 2 = 572.
  EXPECT_EQ(block_buffer_bytes(12, 71), 572U);

  fill_box(200, 100, 260, 200, 3);
  const auto before = picture().pixels;
  put_block_xor(210, 110, buffer);
  // Offset (2, 11) in the block was captured from (52, 11), colour 6, and is combined with the
  // background's 3 to give 5.
  EXPECT_EQ(picture().pixel(212, 121), 3 ^ 6);
  EXPECT_EQ(picture().pixel(210, 115), 3 ^ 4);
  EXPECT_EQ(picture().pixel(210, 110), 3);  // the block's black row leaves the screen alone
  put_block_xor(210, 110, buffer);
  EXPECT_EQ(picture().pixels, before);

  std::array<std::uint8_t, 572> exact{};
  EXPECT_NO_THROW(capture_block(50, 0, 61, 70, exact));
  // One byte less than the block needs must be refused, while exactly 572 is enough.
  std::array<std::uint8_t, 571> small{};
  EXPECT_THROW(capture_block(50, 0, 61, 70, small), ProgrammingError);
}

// Blocks of every width a byte's run can end at, with bits set past the
// width: drawn on black they give back the picture they were taken from,
// and nothing beside them changes.
TEST_F(ScreenTest, BlocksOfAnyWidthDrawBackTheirPictureAndNoMore) {
  for (const int width : {1, 3, 7, 8, 9, 15, 16, 17, 31, 33}) {
    set_screen_mode(9);
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < 5; ++y) plot_point(static_cast<float>(100 + x), static_cast<float>(50 + y), (x * 7 + y * 3) % 16);
    }
    const auto source = picture().pixels;
    std::array<std::uint8_t, 512> buffer{};
    capture_block(100, 50, static_cast<float>(100 + width - 1), 54, buffer);
    const std::size_t run = static_cast<std::size_t>((width + 7) / 8);
    if (width % 8 != 0) {
      for (std::size_t plane_run = 0; plane_run < 5 * 4; ++plane_run) {
        // Sets the unused low bits in the last byte of each run. For width 9 the run is 2 bytes
        // and 0xFF >> 1 = 0x7F leaves just the top bit to the picture.
        buffer[4 + plane_run * run + run - 1] |= static_cast<std::uint8_t>(0xFF >> (width % 8));
      }
    }
    clear_screen();
    put_block_xor(300, 200, buffer);
    const ScreenPicture drawn = picture();
    // The scan takes in 5 rows above and below the block, 10 columns to its left and 16 to its
    // right, to catch stray pixels.
    for (int y = 195; y < 210; ++y) {
      for (int x = 290; x < 300 + width + 16; ++x) {
        const bool inside = x >= 300 && x < 300 + width && y >= 200 && y < 205;
        // Maps a drawn pixel back to where it was plotted: (300, 200) is compared with (100, 50),
        // in the copy taken before the screen was cleared.
        const int expected = inside ? source[static_cast<std::size_t>((y - 150) * kScreenWidth + x - 200)] : 0;
        ASSERT_EQ(drawn.pixel(x, y), expected) << "width " << width << " at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST_F(ScreenTest, PointsOffTheScreenAreIgnored) {
  set_screen_mode(9);
  const auto before = picture().pixels;
  EXPECT_NO_THROW(plot_point(640, 10, 4));
  EXPECT_NO_THROW(plot_point(-1, 10, 4));
  EXPECT_EQ(picture().pixels, before);
  plot_point(639, 349, 4);
  EXPECT_EQ(picture().pixel(639, 349), 4);
}

TEST_F(ScreenTest, ArgumentsOutOfRangeAreProgrammingErrors) {
  std::array<std::uint8_t, 578> buffer{};
  const std::pair<const char*, std::function<void()>> text_mode_errors[] = {
      {"row 26", [] { move_cursor(26, 1); }},
      {"row 0", [] { move_cursor(0, 1); }},
      {"column 81", [] { move_cursor(1, 81); }},
      {"colour 32 in mode 0", [] { set_text_colour(32); }},
      {"fill_box in mode 0", [] { fill_box(0, 0, 1, 1, 1); }},
      {"plot_point in mode 0", [] { plot_point(0, 0, 1); }},
      {"code 256", [] { char_text(256); }},
      {"mode 2", [] { set_screen_mode(2); }},
      {"format", [] { print_formatted("#.#", 1); }},
  };
  for (const auto& [what, call] : text_mode_errors) EXPECT_THROW(call(), ProgrammingError) << what;
  // The first table relies on mode 0, where drawing itself is an error; the second needs mode 9 so
  // that only the arguments can be at fault.
  set_screen_mode(9);
  const std::pair<const char*, std::function<void()>> graphics_errors[] = {
      {"capture off screen", [&] { capture_block(0, 0, 640, 10, buffer); }},
      {"block leaves the screen",
       [&] {
         // The block is 12 pixels wide, so at x 629 its last column would be 640, one past the
         // edge.
         capture_block(0, 0, 11, 70, buffer);
         put_block_xor(629, 0, buffer);
       }},
      {"colour 16 box", [] { fill_box(0, 0, 1, 1, 16); }},
  };
  for (const auto& [what, call] : graphics_errors) EXPECT_THROW(call(), ProgrammingError) << what;
}

TEST_F(ScreenTest, TextModePictureUsesGlyphsAndBlinkPhase) {
  set_text_colour(20);
  move_cursor(1, 1);
  print_text("\xDB");  // a full block: every pixel of the cell is ink
  auto pixels = std::make_unique<std::array<std::uint8_t, kScreenWidth * kScreenHeight>>();
  // The flag is the blink phase: true shows the character in colour 4, false hides it and leaves
  // the black background.
  render_pixels(picture(), true, *pixels);
  EXPECT_EQ((*pixels)[0], 4);
  render_pixels(picture(), false, *pixels);
  EXPECT_EQ((*pixels)[0], 0);
}

}  // namespace
